#include "platform/Memory.h"

#include <QtCore/QDeadlineTimer>
#include <QtCore/QFile>
#include <QtCore/QString>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include <sys/mman.h>
#include <unistd.h>

#if defined(PELLIS_WITH_MIMALLOC)
#include <mimalloc.h>
#endif

namespace {

#if defined(PELLIS_WITH_MIMALLOC)
// The "AnonHugePages" figure of the mapping that holds `address`, in kB (-1 when not found).
qint64 hugePagesOfMappingAt(const void* address)
{
    QFile smaps(QStringLiteral("/proc/self/smaps"));
    if (!smaps.open(QIODevice::ReadOnly))
        return -1;
    const auto at = reinterpret_cast<std::uintptr_t>(address);
    bool inside = false;
    for (const QByteArray& line : smaps.readAll().split('\n')) {
        // A mapping's line starts "start-end perms ..."; its figures follow as "Name: value".
        const int dash = line.indexOf('-');
        const int space = line.indexOf(' ');
        if (dash > 0 && space > dash && !line.left(space).contains(':')) {
            bool okStart = false, okEnd = false;
            const auto start = line.left(dash).toULongLong(&okStart, 16);
            const auto end = line.mid(dash + 1, space - dash - 1).toULongLong(&okEnd, 16);
            inside = okStart && okEnd && start <= at && at < end;
        } else if (inside && line.startsWith("AnonHugePages:")) {
            return line.mid(14).trimmed().split(' ').first().toLongLong();
        }
    }
    return -1;
}

// How many of the `pages` pages from `first` (on a page boundary) are resident; -1 when
// the system does not say.
std::size_t residentPages(char* first, std::size_t pages)
{
    std::vector<unsigned char> in(pages);
    if (mincore(first, pages * std::size_t(sysconf(_SC_PAGESIZE)), in.data()) != 0)
        return std::size_t(-1);
    std::size_t count = 0;
    for (unsigned char bit : in)
        count += bit & 1;
    return count;
}

std::size_t pageSize()
{
    return std::size_t(sysconf(_SC_PAGESIZE));
}

// The whole pages inside a block: the first one and how many.
struct WholePages {
    char* first = nullptr;
    std::size_t count = 0;
};
WholePages wholePagesIn(char* block, std::size_t size)
{
    auto* first = reinterpret_cast<char*>((reinterpret_cast<std::uintptr_t>(block) + pageSize() - 1) & ~std::uintptr_t(pageSize() - 1));
    return {first, std::size_t(block + size - first) / pageSize()};
}

// Waits until all the pages are resident; false if they are not within a minute.
bool becomeResident(char* first, std::size_t pages)
{
    const QDeadlineTimer deadline(60000);
    while (residentPages(first, pages) < pages) {
        if (deadline.hasExpired())
            return false;
        std::this_thread::yield();
    }
    return true;
}

// Whether the kernel takes a range's pages in one call (Linux 5.14 on).
bool kernelPopulatesInOneCall()
{
#if defined(MADV_POPULATE_WRITE)
    const std::size_t page = pageSize();
    void* probe = mmap(nullptr, page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (probe == MAP_FAILED)
        return false;
    const bool taken = madvise(probe, page, MADV_POPULATE_WRITE) == 0;
    munmap(probe, page);
    return taken;
#else
    return false;
#endif
}
#endif

} // namespace

// A large library is built in the allocator's reserved range: on a machine whose memory is
// mostly page cache, a 2 MB page costs a reclaim and a compaction when first touched, so the
// range must stay in ordinary pages even where the system hands out huge ones on request.
TEST(Memory, TheHeapIsBuiltInOrdinaryPages)
{
#if !defined(PELLIS_WITH_MIMALLOC)
    GTEST_SKIP() << "built with the system allocator";
#else
    platform::prepareAllocator();
    constexpr std::size_t kSize = std::size_t(48) << 20;
    std::unique_ptr<char, decltype(&mi_free)> block(static_cast<char*>(mi_malloc(kSize)), &mi_free);
    ASSERT_TRUE(block);
    std::memset(block.get(), 1, kSize);
    const qint64 huge = hugePagesOfMappingAt(block.get() + kSize / 2);
    ASSERT_GE(huge, 0) << "the block's mapping is not listed in /proc/self/smaps";
    EXPECT_EQ(huge, 0);
#endif
}

// On any thread but the window's, a block made usable whole is taken from the system in one
// call, not a fault per page as it is first written: it is resident before anything writes
// it. A thread that fills its heap fast (an index's reader, the records' makers) has all
// that the allocator opens for it taken so, also what is smaller than a segment.
TEST(Memory, WhatIsOpenedWholeOnOtherThreadsIsResidentBeforeItIsWritten)
{
#if !defined(PELLIS_WITH_MIMALLOC)
    GTEST_SKIP() << "built with the system allocator";
#else
    if (!kernelPopulatesInOneCall())
        GTEST_SKIP() << "the kernel takes no range's pages in one call";
    platform::prepareAllocator();
    struct Case {
        std::size_t megabytes;
        bool fillsItsHeapFast;
    };
    for (const Case& c : {Case{48, false}, Case{8, true}}) {
        std::size_t resident = 0, pages = 0;
        std::thread([&] {
            if (c.fillsItsHeapFast)
                platform::populateNewHeapMemoryOnThisThread();
            const std::size_t size = c.megabytes << 20;
            std::unique_ptr<char, decltype(&mi_free)> block(static_cast<char*>(mi_malloc(size)), &mi_free);
            if (!block)
                return;
            const WholePages whole = wholePagesIn(block.get(), size);
            pages = whole.count;
            resident = residentPages(whole.first, pages);
        }).join();
        ASSERT_GT(pages, 0u) << c.megabytes << " MB";
        EXPECT_EQ(resident, pages) << c.megabytes << " MB";
    }
#endif
}

// On the thread that set the allocator up (the window's), what the allocator makes usable is
// made resident ahead of it by another thread, without changing what was written there.
TEST(Memory, TheWindowsThreadsNewMemoryIsPrefaultedAheadOfIt)
{
#if !defined(PELLIS_WITH_MIMALLOC)
    GTEST_SKIP() << "built with the system allocator";
#else
    if (!kernelPopulatesInOneCall())
        GTEST_SKIP() << "the kernel takes no range's pages in one call";
    platform::prepareAllocator();
    constexpr std::size_t kSize = std::size_t(48) << 20;
    std::unique_ptr<char, decltype(&mi_free)> block(static_cast<char*>(mi_malloc(kSize)), &mi_free);
    ASSERT_TRUE(block);
    const auto [first, pages] = wholePagesIn(block.get(), kSize);
    const char written[] = "written before the prefault";
    std::memcpy(first + 100, written, sizeof written);
    ASSERT_TRUE(becomeResident(first, pages));
    EXPECT_STREQ(first + 100, written);
#endif
}

// A block freed before the prefaulting thread reached it is not made resident again after
// the allocator gave its pages back.
TEST(Memory, ABlockFreedBeforeItsPrefaultStaysGivenBack)
{
#if !defined(PELLIS_WITH_MIMALLOC)
    GTEST_SKIP() << "built with the system allocator";
#else
    if (!kernelPopulatesInOneCall())
        GTEST_SKIP() << "the kernel takes no range's pages in one call";
    platform::prepareAllocator();
    constexpr std::size_t kFreed = std::size_t(192) << 20, kKept = std::size_t(48) << 20;
    char* freed = static_cast<char*>(mi_malloc(kFreed));
    ASSERT_TRUE(freed);
    // Queued after the freed block: once it is resident, the prefaulting thread went past
    // the freed block's place.
    std::unique_ptr<char, decltype(&mi_free)> kept(static_cast<char*>(mi_malloc(kKept)), &mi_free);
    ASSERT_TRUE(kept);
    const WholePages freedWhole = wholePagesIn(freed, kFreed);
    char* freedFirst = freedWhole.first;
    const std::size_t freedPages = freedWhole.count - 1;
    mi_free(freed);
    platform::releaseFreeMemory();
    const auto [keptFirst, keptPages] = wholePagesIn(kept.get(), kKept);
    ASSERT_TRUE(becomeResident(keptFirst, keptPages));
    EXPECT_LT(residentPages(freedFirst, freedPages), freedPages / 20) << "of " << freedPages << " pages";
#endif
}

// What a huge picture took while it was decoded goes back to the system once it is freed:
// the range kept every page it had ever used.
TEST(Memory, AFreedLargeBlockLeavesNothingResident)
{
#if !defined(PELLIS_WITH_MIMALLOC)
    GTEST_SKIP() << "built with the system allocator";
#else
    platform::prepareAllocator();
    constexpr std::size_t kSize = std::size_t(96) << 20;
    char* block = static_cast<char*>(mi_malloc(kSize));
    ASSERT_TRUE(block);
    std::memset(block, 1, kSize);
    const WholePages whole = wholePagesIn(block, kSize);
    char* first = whole.first;
    const std::size_t pages = whole.count - 1;
    ASSERT_EQ(residentPages(first, pages), pages);
    mi_free(block);
    platform::releaseFreeMemory();
    EXPECT_LT(residentPages(first, pages), pages / 20) << "of " << pages << " pages";
#endif
}
