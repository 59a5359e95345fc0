#include "platform/WorkerTouchedAllocator.h"

#include <QtCore/QString>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <vector>

#include <sys/mman.h>
#include <unistd.h>

// The pages of a new block are written inside the block only, whatever its size and where
// it starts: a byte written before or after it would belong to somebody else's block.
TEST(WorkerTouchedAllocator, TouchesEveryPageOfTheBlockAndNothingAroundIt)
{
    const std::size_t page = std::size_t(sysconf(_SC_PAGESIZE));
    const std::size_t megabyte = std::size_t(1) << 20;
    const struct {
        std::size_t offset;
        std::size_t bytes;
    } cases[] = {
        {0, megabyte},                // page-aligned, whole pages
        {1, megabyte},                // starts and ends inside a page
        {page - 1, megabyte + 2},     // one byte before a page, ends one byte into the next
        {3, 3 * megabyte + 4095},     // several runs of pages
        {0, megabyte - 1},            // too small to be touched: left as it is
    };
    for (const auto& c : cases) {
        const std::size_t guard = 2 * page;
        std::vector<unsigned char> memory(guard + page + c.bytes + guard, 0xAA);
        unsigned char* aligned = memory.data() + (page - reinterpret_cast<std::uintptr_t>(memory.data()) % page) % page;
        unsigned char* block = aligned + guard + c.offset;
        platform::touchNewPagesOnWorkers(block, c.bytes);
        const std::size_t before = std::size_t(block - memory.data());
        for (std::size_t i = 0; i < before; ++i)
            ASSERT_EQ(memory[i], 0xAA) << c.offset << " " << c.bytes << ": byte " << i << " before the block";
        for (std::size_t i = before + c.bytes; i < memory.size(); ++i)
            ASSERT_EQ(memory[i], 0xAA) << c.offset << " " << c.bytes << ": byte " << i - before - c.bytes << " after the block";
        if (c.bytes < megabyte) {
            EXPECT_EQ(std::memchr(block, 0, c.bytes), nullptr) << c.bytes;
            continue;
        }
        // Every page that the block reaches into had a byte written.
        for (std::size_t at = 0; at < c.bytes; at += page) {
            const unsigned char* pageStart = block + at - (reinterpret_cast<std::uintptr_t>(block + at) % page);
            const unsigned char* from = std::max<const unsigned char*>(pageStart, block);
            const unsigned char* to = std::min<const unsigned char*>(pageStart + page, block + c.bytes);
            EXPECT_NE(std::memchr(from, 0, std::size_t(to - from)), nullptr) << c.offset << " " << c.bytes << ": page at " << at;
        }
    }
}

// A table built with it is an ordinary vector: entries kept through growth and copies.
TEST(WorkerTouchedAllocator, ATableGrowsAndCopiesAsAnyOther)
{
    std::vector<QString, platform::WorkerTouchedAllocator<QString>> table;
    table.resize(100000);
    for (std::size_t i = 0; i < table.size(); i += 997)
        table[i] = QString::number(i);
    table.resize(200000);
    const auto copy = table;
    for (std::size_t i = 0; i < 100000; i += 997)
        ASSERT_EQ(copy[i], QString::number(i));
    EXPECT_TRUE(copy.back().isNull());
}

// Room made in an ordinary vector: the entries there are kept, the new block's pages past
// them are resident before anything is put there, and room already there is left alone.
TEST(WorkerTouchedAllocator, RoomMadeInAVectorIsResidentAndKeepsItsEntries)
{
    std::vector<QString> values{QStringLiteral("first"), QStringLiteral("second")};
    platform::reserveTouchedOnWorkers(values, 200000);
    ASSERT_GE(values.capacity(), 200000u);
    EXPECT_EQ(values, (std::vector<QString>{QStringLiteral("first"), QStringLiteral("second")}));

    const std::size_t page = std::size_t(sysconf(_SC_PAGESIZE));
    const auto from = reinterpret_cast<std::uintptr_t>(values.data() + values.size());
    const std::uintptr_t start = (from + page - 1) / page * page;
    const std::uintptr_t end = reinterpret_cast<std::uintptr_t>(values.data() + values.capacity()) / page * page;
    std::vector<unsigned char> resident((end - start) / page);
    ASSERT_EQ(mincore(reinterpret_cast<void*>(start), end - start, resident.data()), 0);
    EXPECT_EQ(std::count_if(resident.begin(), resident.end(), [](unsigned char r) { return (r & 1) == 0; }), 0);

    const QString* block = values.data();
    platform::reserveTouchedOnWorkers(values, 1000);
    EXPECT_EQ(values.data(), block);
    values.resize(200000);
    EXPECT_EQ(values[1], QStringLiteral("second"));
    EXPECT_TRUE(values.back().isNull());
}
