// Events: what a wait leaves behind for each kind, how many waiters a set
// wakes, the changed-or-not answers, and timed waits.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "runtime/Synchronization/SystemEvent.h"

namespace {

using Synchronization::SimpleSystemEvent;
using Synchronization::SystemEvent;

template <class E>
class Events : public ::testing::Test {};
typedef ::testing::Types<SimpleSystemEvent, SystemEvent> EventTypes;
TYPED_TEST_SUITE(Events, EventTypes);

// Whether a short timed wait finds the event set (and consumes it).
template <class E>
bool isSetNow(E& e)
{
    return !e.timedWait(1000);
}

TYPED_TEST(Events, WaitLeavesAutoResetClearAndManualResetSet)
{
    struct Row {
        bool autoReset;
        bool setAfterWait;
    };
    const Row rows[] = {{true, false}, {false, true}};
    for (const Row& r : rows) {
        TypeParam e(r.autoReset, true);
        e.wait();
        EXPECT_EQ(r.setAfterWait, isSetNow(e)) << r.autoReset;
        TypeParam timed(r.autoReset, true);
        EXPECT_FALSE(timed.timedWait(0));
        EXPECT_EQ(r.setAfterWait, isSetNow(timed)) << r.autoReset;
    }
}

TYPED_TEST(Events, ResetClearsAndInitialStateHolds)
{
    TypeParam e(false, false);
    EXPECT_FALSE(isSetNow(e));
    e.set();
    EXPECT_TRUE(isSetNow(e));
    e.reset();
    EXPECT_FALSE(isSetNow(e));
}

// Waiters that each wait once; answers how many got through within a while.
template <class E>
int wokenBySingleSet(bool autoReset)
{
    E e(autoReset, false);
    std::atomic<int> started(0), woken(0);
    std::vector<std::thread> waiters;
    for (int i = 0; i < 3; ++i) {
        waiters.emplace_back([&] {
            ++started;
            if (!e.timedWait(1500000))
                ++woken;
        });
    }
    while (started != 3)
        std::this_thread::yield();
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    e.set();
    for (std::thread& t : waiters)
        t.join();
    return woken;
}

TYPED_TEST(Events, SetWakesOneAutoResetWaiterAndEveryManualResetWaiter)
{
    EXPECT_EQ(1, wokenBySingleSet<TypeParam>(true));
    EXPECT_EQ(3, wokenBySingleSet<TypeParam>(false));
}

TYPED_TEST(Events, TimedWaitRunsOutAndLeavesTheEventAlone)
{
    TypeParam e(true, false);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(e.timedWait(200000));
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(199));

    std::thread setter([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        e.set();
    });
    EXPECT_FALSE(e.timedWait(30000000));
    setter.join();
    EXPECT_FALSE(isSetNow(e));
}

TEST(SystemEvent, SetAndResetAnswerWhetherTheyChangedIt)
{
    SystemEvent e(true, false);
    EXPECT_FALSE(e.isSet());
    EXPECT_FALSE(e.reset());
    EXPECT_TRUE(e.set());
    EXPECT_FALSE(e.set());
    EXPECT_TRUE(e.isSet());
    EXPECT_TRUE(e.reset());
    EXPECT_FALSE(e.reset());
}

TEST(SystemEvent, WaitResetLeavesEvenAManualResetEventClear)
{
    SystemEvent e(false, true);
    e.waitReset();
    EXPECT_FALSE(e.isSet());
    e.set();
    EXPECT_FALSE(e.timedWaitReset(1000));
    EXPECT_FALSE(e.isSet());
    EXPECT_TRUE(e.timedWaitReset(1000));

    std::thread setter([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        e.set();
    });
    e.waitReset();
    setter.join();
    EXPECT_FALSE(e.isSet());
}

}  // namespace
