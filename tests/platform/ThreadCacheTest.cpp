#include "platform/ThreadCache.h"

#include <gtest/gtest.h>

#include "HeldLoading.h"

#include <QtCore/QString>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>

#include <dlfcn.h>

using platform::ThreadCache;

namespace {

struct Counted {
    static inline std::atomic<int> alive{0};
    Counted() { ++alive; }
    ~Counted() { --alive; }
    QString text;
};

} // namespace

TEST(ThreadCache, EachThreadHasItsOwnObjectUntilItEnds)
{
    static ThreadCache<Counted> cache;
    Counted& mine = cache.get();
    mine.text = QStringLiteral("main");
    EXPECT_EQ(&cache.get(), &mine) << "made once per thread";
    const int before = Counted::alive;
    std::promise<void> used, release;
    std::thread other([&] {
        Counted& theirs = cache.get();
        EXPECT_NE(&theirs, &mine);
        EXPECT_TRUE(theirs.text.isEmpty());
        theirs.text = QStringLiteral("other");
        used.set_value();
        release.get_future().wait();
    });
    used.get_future().wait();
    EXPECT_EQ(Counted::alive, before + 1);
    release.set_value();
    other.join();
    EXPECT_EQ(Counted::alive, before) << "deleted when its thread ended";
    EXPECT_EQ(cache.get().text, QStringLiteral("main"));
}

#if defined(PELLIS_TEST_HELD_LOADING_LIBRARY) && defined(__x86_64__)
TEST(ThreadCache, AThreadsFirstUseDoesNotWaitForALibraryLoading)
{
    // While a library loads (the movie engine's, at launch), the system loader holds its
    // lock, which a `thread_local` object with a destructor takes on each thread's first use.
    HeldLoading held;
    ASSERT_TRUE(held.ready());
    static ThreadCache<Counted> cache;
    std::mutex mutex;
    std::condition_variable changed;
    bool useNow = false, used = false;
    // Made before the load: no thread can be made during it.
    std::thread user([&] {
        {
            std::unique_lock lock(mutex);
            changed.wait(lock, [&] { return useNow; });
        }
        cache.get().text = QStringLiteral("first use");
        std::lock_guard lock(mutex);
        used = true;
        changed.notify_all();
    });
    ASSERT_TRUE(held.begin(PELLIS_TEST_HELD_LOADING_LIBRARY)); // the loader holds its lock from here on
    bool usedDuringTheLoad;
    {
        std::unique_lock lock(mutex);
        useNow = true;
        changed.notify_all();
        usedDuringTheLoad = changed.wait_for(lock, std::chrono::seconds(30), [&] { return used; });
    }
    ASSERT_TRUE(held.letGo());
    user.join();
    ASSERT_NE(held.library(), nullptr) << ::dlerror();
    EXPECT_TRUE(usedDuringTheLoad);
}
#endif
