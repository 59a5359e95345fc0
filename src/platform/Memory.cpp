#include "platform/Memory.h"

#include "platform/Queues.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QTimer>

#include <cerrno>
#include <cstdint>
#include <memory>

#if defined(__GLIBC__)
#include <malloc.h>
#endif
#if defined(PELLIS_WITH_MIMALLOC)
#include <mimalloc.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>

namespace {

// The heap's reserved range, once mimalloc manages it (both 0 before).
std::atomic<std::uintptr_t> gHeapStart = 0;
std::atomic<std::uintptr_t> gHeapEnd = 0;

} // namespace

// mimalloc makes pages of its range usable by giving them read and write access: a thread's
// first segment (32 MB) a megabyte at a time as it fills, each further one whole at once, as
// does a block too large for a segment. What is made usable whole is written whole soon
// after (a thread that filled one segment goes on allocating; a large block is written by
// its owner), and its pages taken one fault at a time cost many times what one call that
// takes them all costs (a fifth of a large library's launch went to those faults). So such
// a range is populated as it is opened; smaller ones are left to fault in as they are used,
// which keeps barely used segments small. Other callers, and kernels without the call, get
// mprotect as it was.
extern "C" int mprotect(void* address, size_t length, int protection) noexcept
{
    const long result = ::syscall(SYS_mprotect, address, length, protection);
#if defined(MADV_POPULATE_WRITE)
    constexpr std::size_t kSegment = std::size_t(32) << 20;
    const auto start = reinterpret_cast<std::uintptr_t>(address);
    if (result == 0 && (protection & PROT_WRITE) && length >= kSegment && start >= gHeapStart.load(std::memory_order_relaxed)
        && start + length <= gHeapEnd.load(std::memory_order_relaxed)) {
        const int error = errno;
        (void)madvise(address, length, MADV_POPULATE_WRITE);
        errno = error;
    }
#endif
    return int(result);
}
#endif

namespace platform {

void prepareAllocator()
{
#if defined(PELLIS_WITH_MIMALLOC)
    // One range of address space for the heap. Nothing is resident until it is used; past
    // it, memory comes from the system as usual.
    //
    // The range is kept in ordinary 4 KB pages, also where the system would hand out
    // transparent huge pages: on a desktop whose memory is mostly page cache, every 2 MB
    // fault makes the kernel reclaim and compact before it clears the page, which cost a
    // large library's launch more than half of its time. Small pages are cleared as they are
    // touched, and only those that are.
    constexpr std::size_t kHeapRange = std::size_t(1) << 30;
    // mimalloc finds a block's segment by masking its address, so the range starts on a
    // multiple of its segment size (32 MB; 64 MB leaves room for a larger one): map more,
    // then give back the unaligned head and the tail.
    constexpr std::size_t kAlignment = std::size_t(64) << 20;
    void* mapped = mmap(nullptr, kHeapRange + kAlignment, PROT_READ | PROT_WRITE,
                        MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (mapped == MAP_FAILED)
        return;
    const auto start = reinterpret_cast<std::uintptr_t>(mapped);
    const std::uintptr_t aligned = (start + kAlignment - 1) & ~std::uintptr_t(kAlignment - 1);
    if (aligned > start)
        munmap(mapped, aligned - start);
    if (const std::size_t tail = (start + kHeapRange + kAlignment) - (aligned + kHeapRange))
        munmap(reinterpret_cast<void*>(aligned + kHeapRange), tail);
    void* range = reinterpret_cast<void*>(aligned);
    (void)madvise(range, kHeapRange, MADV_NOHUGEPAGE);
    // Handed over as not yet committed, so that the allocator gives freed pages back
    // (MADV_DONTNEED, which keeps the range's advice): taken as committed, the range only
    // ever grew, and the few hundred megabytes a huge picture took to decode stayed resident
    // for the rest of the session.
    if (!mi_manage_os_memory(range, kHeapRange, false, false, true, -1)) {
        munmap(range, kHeapRange);
        return;
    }
    gHeapEnd.store(aligned + kHeapRange, std::memory_order_relaxed);
    gHeapStart.store(aligned, std::memory_order_relaxed);
#endif
}

void releaseFreeMemory()
{
#if defined(PELLIS_WITH_MIMALLOC)
    mi_collect(true);
#elif defined(__GLIBC__)
    malloc_trim(0);
#endif
}

void releaseValuesInSlices(std::vector<Value>&& values, int afterMilliseconds)
{
    constexpr std::size_t kPerTurn = 4096;
    if (values.empty())
        return;
    auto held = std::make_shared<std::vector<Value>>(std::move(values));
    auto release = [held] {
        dispatchSlicesOnMain(held->size(), kPerTurn, [held](std::size_t begin, std::size_t end) {
            held->erase(held->end() - std::ptrdiff_t(end - begin), held->end());
        });
    };
    if (afterMilliseconds <= 0 || !QCoreApplication::instance())
        release();
    else
        QTimer::singleShot(afterMilliseconds, QCoreApplication::instance(), std::move(release));
}

} // namespace platform
