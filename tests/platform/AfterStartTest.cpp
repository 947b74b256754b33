/*
 * Checks that work handed to afterStart runs at once when no start is held, waits in order while
 * one is held, and is let go by endStart or by the hold's own time limit.
 */
#include "platform/AfterStart.h"

#include <QCoreApplication>
#include <QDeadlineTimer>

#include <gtest/gtest.h>

#include <thread>
#include <vector>

using namespace Pemrox;

TEST(AfterStart, HeldWorkRunsInOrderWhenTheStartEnds)
{
    std::vector<int> ran;
    afterStart([&] { ran.push_back(0); }); // no start held: at once
    EXPECT_EQ(ran, std::vector<int>{0});

    holdStart(60'000);
    afterStart([&] { ran.push_back(1); });
    std::thread worker([&] { afterStart([&] { ran.push_back(2); }); });
    worker.join();
    // The join puts the worker's call before this check, so 1 is queued ahead of 2 and neither has
    // run.
    EXPECT_EQ(ran, std::vector<int>{0});

    endStart();
    EXPECT_EQ(ran, (std::vector<int>{0, 1, 2}));
    afterStart([&] { ran.push_back(3); });
    EXPECT_EQ(ran, (std::vector<int>{0, 1, 2, 3}));
}

TEST(AfterStart, AHoldEndsByItself)
{
    bool ran = false;
    holdStart(20);
    afterStart([&] { ran = true; });
    EXPECT_FALSE(ran);
    const QDeadlineTimer deadline(10'000);
    while (!ran && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    EXPECT_TRUE(ran);
}
