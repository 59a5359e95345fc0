#include "platform/WholeFileRead.h"

#include "platform/ConcurrentApply.h"

#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <limits>

namespace platform {

namespace {

constexpr std::size_t kPartBytes = std::size_t(8) << 20;

// Reads `length` bytes at `offset` into `into`; false when the file ends before them or a read fails.
bool readExactly(int fd, char* into, std::size_t length, off_t offset)
{
    while (length > 0) {
        const ssize_t n = ::pread(fd, into, length, offset);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        into += n;
        length -= std::size_t(n);
        offset += off_t(n);
    }
    return true;
}

} // namespace

bool readRegularFileWhole(int fd, WholeFileBytes* out)
{
    struct stat status {};
    if (fstat(fd, &status) != 0 || !S_ISREG(status.st_mode) || status.st_size <= 0 ||
        quint64(status.st_size) >= quint64(std::numeric_limits<qsizetype>::max()))
        return false;
    const std::size_t size = std::size_t(status.st_size);
    // One byte more than the file holds tells a file that grew meanwhile from one read whole.
    const std::size_t room = size + 1;
    void* mapped = mmap(nullptr, room, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED)
        return false;
    std::shared_ptr<const void> pages(mapped, [room](const void* p) { munmap(const_cast<void*>(p), room); });
    char* const at = static_cast<char*>(mapped);

    const std::size_t parts = (size + kPartBytes - 1) / kPartBytes;
    std::atomic<bool> failed = false;
    concurrentApply(parts, [&](std::size_t part) {
        // Once a part has failed, the whole is read again as any file: the rest is not read.
        if (failed.load(std::memory_order_relaxed))
            return;
        const std::size_t start = part * kPartBytes;
        const std::size_t length = std::min(kPartBytes, size - start);
#ifdef MADV_POPULATE_WRITE
        // Pages taken in one call cost a fraction of the faults the copy would take one by
        // one; a kernel without the call leaves them to the copy.
        (void)madvise(at + start, length, MADV_POPULATE_WRITE);
#endif
        if (!readExactly(fd, at + start, length, off_t(start)))
            failed.store(true, std::memory_order_relaxed);
    });
    if (failed.load())
        return false;
    // Nothing past the size read at the start: the file did not grow meanwhile.
    ssize_t past = 0;
    do
        past = ::pread(fd, at + size, 1, off_t(size));
    while (past < 0 && errno == EINTR);
    if (past != 0)
        return false;
    out->pages = std::move(pages);
    out->bytes = QByteArray::fromRawData(at, qsizetype(size));
    return true;
}

} // namespace platform
