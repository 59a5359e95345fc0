/*
 * Writes a zero into each page of a large block from several threads, so that a thread filling the
 * block later finds its pages already there.
 */
#include "platform/WorkerTouchedAllocator.h"

#include "platform/ConcurrentApply.h"

#include <unistd.h>

#include <algorithm>
#include <cstdint>

namespace platform {

void touchNewPagesOnWorkers(void* block, std::size_t bytes)
{
    constexpr std::size_t kSmallest = std::size_t(1) << 20;
    if (!block || bytes < kSmallest)
        return;
    static const std::size_t page = [] {
        const long size = sysconf(_SC_PAGESIZE);
        return size > 0 ? std::size_t(size) : std::size_t(4096);
    }();
    // The block's first byte, then the first byte of every page that starts inside it.
    const auto start = reinterpret_cast<std::uintptr_t>(block);
    const std::uintptr_t end = start + bytes;
    // Rounds up to a page boundary, which needs a power-of-two page size: with 4096-byte pages a
    // start of 5000 gives 8192.
    const std::uintptr_t firstWhole = (start + page - 1) & ~std::uintptr_t(page - 1);
    const std::size_t pages = 1 + (end - firstWhole + page - 1) / page;
    constexpr std::size_t kPagesPerRun = 64;
    concurrentApply((pages + kPagesPerRun - 1) / kPagesPerRun, [&](std::size_t run) {
        const std::size_t last = std::min(pages, (run + 1) * kPagesPerRun);
        for (std::size_t i = run * kPagesPerRun; i < last; ++i) {
            // A block that begins on a page boundary gets its first byte twice, for i 0 and 1,
            // both in run 0.
            const std::uintptr_t at = i == 0 ? start : firstWhole + (i - 1) * page;
            if (at < end)
                *reinterpret_cast<volatile unsigned char*>(at) = 0;
        }
    });
}

} // namespace platform
