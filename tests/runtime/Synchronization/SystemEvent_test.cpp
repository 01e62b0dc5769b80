// Events: what a wait leaves behind for each kind, how many waiters a set
// wakes, the changed-or-not answers, timed waits, and hand-overs between
// threads that would hang on a lost wake-up.
#include <gtest/gtest.h>

#include <stdint.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "runtime/Synchronization/SystemEvent.h"
#include "support/fork_child.h"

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

TYPED_TEST(Events, TimedWaitAtTheTopOfTheRangeStillTakesASet)
{
    TypeParam e(true, false);
    std::thread setter([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        e.set();
    });
    EXPECT_FALSE(e.timedWait(UINT64_MAX));
    setter.join();
    EXPECT_FALSE(isSetNow(e));
}

// Only SystemEvent tells whether a set found the event clear.
bool setFoundItClear(SystemEvent& e) { return e.set(); }
bool setFoundItClear(SimpleSystemEvent& e)
{
    e.set();
    return true;
}

// One producer hands `rounds` sets of an auto-reset event to `consumers`
// threads and waits for each to be acknowledged on a second one; then one set
// per consumer tells it to stop. Waits are untimed, or timed at 10 s and
// counted when they run out. Answers the sets taken, the sets that found the
// event already set, the timeouts, and whether both events end clear.
template <class E>
std::vector<long> handOver(int consumers, bool timed, int rounds)
{
    E work(true, false), ack(true, false);
    std::atomic<bool> stop(false);
    std::atomic<long> taken(0), merged(0), timeouts(0);
    auto waitOn = [&](E& e) {
        if (!timed)
            e.wait();
        else
            while (e.timedWait(10000000))
                ++timeouts;
    };
    auto post = [&](E& e) {
        if (!setFoundItClear(e))
            ++merged;
    };
    std::vector<std::thread> threads;
    for (int c = 0; c < consumers; ++c) {
        threads.emplace_back([&] {
            for (;;) {
                waitOn(work);
                if (stop) {
                    post(ack);
                    return;
                }
                ++taken;
                post(ack);
            }
        });
    }
    for (int i = 0; i < rounds; ++i) {
        post(work);
        waitOn(ack);
    }
    stop = true;
    for (int c = 0; c < consumers; ++c) {
        post(work);
        waitOn(ack);
    }
    for (std::thread& t : threads)
        t.join();
    const bool bothClear = work.timedWait(1) && ack.timedWait(1);
    return {taken, merged, timeouts, bothClear ? 1 : 0};
}

TYPED_TEST(Events, AutoResetHandOverLosesNoWakeUp)
{
    struct Row {
        int consumers;
        bool timed;
    };
    const Row rows[] = {{1, false}, {1, true}, {3, false}, {3, true}};
    const int rounds = 500;
    for (const Row& r : rows) {
        const ChildRun run = RunInChild([&] { return handOver<TypeParam>(r.consumers, r.timed, rounds); }, 30);
        ASSERT_TRUE(run.completed) << run.how << " (a lost wake-up hangs): " << r.consumers << " " << r.timed;
        EXPECT_EQ((std::vector<long>{rounds, 0, 0, 1}), run.values) << r.consumers << " " << r.timed;
    }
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
