// The condition variable over the runtime's recursive mutex: ownership is
// required, the mutex is free for others during the sleep, and the caller's
// recursion comes back whole.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "runtime/Synchronization/SystemCondVariable.h"
#include "runtime/Synchronization/SystemMutex.h"
#include "support/assert_capture.h"

namespace {

using Synchronization::SystemCondVariable;
using Synchronization::SystemMutex;

// The tests pair a condition variable with a recursive mutex and check what the wait does to the
// mutex as well as who wakes. Flags such as ready and go are plain bools guarded by that mutex,
// and waiters test them in a loop, so a signal sent before the wait or a spurious wake-up does no
// harm. Ownership errors are caught with raised(), and freeForOthers() shows from a second thread
// whether recursion is left over.
typedef std::vector<std::pair<std::string, std::string> > Args;

// Needs a thread of its own: the mutex is recursive, so a tryLock by the owner would succeed and
// prove nothing.
bool freeForOthers(SystemMutex& m)
{
    bool got = false;
    std::thread([&] {
        got = m.tryLock();
        if (got)
            m.unlock();
    }).join();
    return got;
}

// Compared character for character with the reported condition, so rewording the check in the wait
// means changing this too.
const char kOwnership[] = "mutex.m_lockCount != 0 && mutex.m_pOwner == ((void*) pthread_self())";

TEST(SystemCondVariable, WaitRequiresTheCallerToHoldTheMutex)
{
    SystemCondVariable cv;
    SystemMutex m;
    const RaisedAssert unheld = raised([&] { cv.wait(m); });
    EXPECT_EQ(1000000, unheld.number);
    EXPECT_EQ(std::string("Assertion failed: ") + kOwnership, unheld.message);
    EXPECT_EQ((Args{{"condition", kOwnership}}), unheld.args);

    const RaisedAssert timed = raised([&] { cv.timedWait(m, 0); });
    EXPECT_EQ((Args{{"condition", kOwnership}}), timed.args);

    // Held by another thread is not held by the caller.
    std::atomic<int> step(0);
    // step 1 says that the mutex is held, step 2 that it may be released. The holder must do both
    // itself, since only the owner may unlock.
    std::thread holder([&] {
        m.lock();
        step = 1;
        while (step != 2)
            std::this_thread::yield();
        m.unlock();
    });
    while (step != 1)
        std::this_thread::yield();
    const RaisedAssert other = raised([&] { cv.timedWait(m, 1000); });
    step = 2;
    holder.join();
    EXPECT_EQ((Args{{"condition", kOwnership}}), other.args);
}

TEST(SystemCondVariable, RecursionSurvivesTheWait)
{
    SystemCondVariable cv;
    SystemMutex m;
    m.lock();
    m.lock();
    // Nobody signals, so the wait runs out after 20 ms and answers true. It must come back with
    // both levels: one unlock leaves the mutex held, the second frees it.
    EXPECT_TRUE(cv.timedWait(m, 20000));
    m.unlock();
    EXPECT_FALSE(freeForOthers(m));
    m.unlock();
    EXPECT_TRUE(freeForOthers(m));
}

TEST(SystemCondVariable, MutexIsFreeWhileTheCallerSleeps)
{
    SystemCondVariable cv;
    SystemMutex m;
    bool ready = false;
    // If the main thread locks first, this thread gets in only when the wait gives up both levels;
    // releasing just one would hang the test. If this thread is first, ready is already true and
    // the wait is skipped.
    std::thread signaller([&] {
        m.lock();
        ready = true;
        cv.signal();
        m.unlock();
    });
    m.lock();
    m.lock();
    while (!ready)
        cv.wait(m);
    m.unlock();
    m.unlock();
    signaller.join();
    EXPECT_TRUE(freeForOthers(m));
}

TEST(SystemCondVariable, BroadcastWakesEveryWaiter)
{
    SystemCondVariable cv;
    SystemMutex m;
    bool go = false;
    std::atomic<int> waiting(0), woken(0);
    std::thread waiters[3];
    for (std::thread& t : waiters) {
        t = std::thread([&] {
            m.lock();
            // Counted while holding m, which is then given up only by going to sleep in timedWait.
            ++waiting;
            while (!go)
                cv.timedWait(m, 30000000);
            ++woken;
            m.unlock();
        });
    }
    while (waiting != 3)
        std::this_thread::yield();
    // Once the count is 3, getting m means that the last waiter has entered its wait too, so the
    // broadcast can't come too early.
    m.lock();
    go = true;
    cv.broadcast();
    m.unlock();
    for (std::thread& t : waiters)
        t.join();
    EXPECT_EQ(3, woken);
}

TEST(SystemCondVariable, TimedWaitAnswersWhetherTimeRanOut)
{
    SystemCondVariable cv;
    SystemMutex m;
    m.lock();
    const auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(cv.timedWait(m, 200000));
    // 200 ms were asked for; 1 ms of slack is allowed.
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(199));
    m.unlock();

    bool ready = false;
    std::thread signaller([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        m.lock();
        ready = true;
        cv.signal();
        m.unlock();
    });
    m.lock();
    bool timedOut = false;
    // Ends on either outcome, so a lost signal shows up as a timeout after 30 s and not as a hang.
    while (!ready && !timedOut)
        timedOut = cv.timedWait(m, 30000000);
    m.unlock();
    signaller.join();
    EXPECT_FALSE(timedOut);
}

}  // namespace
