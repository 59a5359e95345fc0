#include "platform/WaitingWork.h"

#include <gtest/gtest.h>

#include <QtCore/QStringList>

#include <thread>

using namespace platform;

// Jobs run in the order queued, one at a time, only while the wait lasts; one queued by a
// job waits its turn; what no wait ran is dropped; other threads neither queue nor run.
TEST(WaitingWork, JobsRunInOrderOnlyWhileTheWaitLasts)
{
    QStringList ran;
    queueWorkForWaits([&] { ran << QStringLiteral("a"); });
    queueWorkForWaits([&] {
        ran << QStringLiteral("b");
        queueWorkForWaits([&] { ran << QStringLiteral("d"); });
    });
    queueWorkForWaits([&] { ran << QStringLiteral("c"); });

    doWorkWhileWaiting([] { return false; });
    EXPECT_TRUE(ran.isEmpty()) << "a wait that is over runs nothing";

    int asked = 0;
    doWorkWhileWaiting([&] { return ++asked <= 2; });
    EXPECT_EQ(ran, (QStringList{QStringLiteral("a"), QStringLiteral("b")}));
    EXPECT_TRUE(hasWorkForWaits());

    std::thread([&] {
        queueWorkForWaits([&] { ran << QStringLiteral("other thread's"); });
        doWorkWhileWaiting([] { return true; });
    }).join();
    EXPECT_EQ(ran.size(), 2);

    doWorkWhileWaiting([] { return true; });
    EXPECT_EQ(ran, (QStringList{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c"), QStringLiteral("d")}));
    EXPECT_FALSE(hasWorkForWaits());

    queueWorkForWaits([&] { ran << QStringLiteral("dropped"); });
    dropWorkForWaits();
    doWorkWhileWaiting([] { return true; });
    EXPECT_EQ(ran.size(), 4);
}
