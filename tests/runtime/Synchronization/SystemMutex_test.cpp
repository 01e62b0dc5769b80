// The recursive system mutexes: counting by owner, exclusion, the errors of
// a wrong unlock and of detach and attach, the hand-over between threads,
// timed waits and the scope guard.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>

#include "runtime/Synchronization/LockedScope.h"
#include "runtime/Synchronization/SystemMutex.h"
#include "support/assert_capture.h"

namespace {

using Synchronization::SystemMutex;
using Synchronization::TimedSystemMutex;

// Most tests run for both the plain and the timed mutex and follow the two things it keeps, an
// owner and a lock count. A second thread probes from outside through freeForOthers(), since the
// owner's own tryLock just adds a level. Wrong calls are caught with raised(), and the locks are
// then undone one by one to show that the failed call changed nothing. Timed waits and the scope
// guard, which build on the same counting, come last.
typedef std::vector<std::pair<std::string, std::string> > Args;
typedef std::chrono::steady_clock Clock;

// The report prints the owning thread as a pointer with 16 hex digits, so the expected text is
// made the same way.
std::string pointerText(pthread_t p)
{
    char text[32];
    std::snprintf(text, sizeof text, "0x%016llx", static_cast<unsigned long long>(uintptr_t(p)));
    return text;
}

// True when another thread's tryLock gets the mutex (it unlocks at once).
template <class M>
bool freeForOthers(M& m)
{
    bool got = false;
    std::thread([&] {
        got = m.tryLock();
        if (got)
            m.unlock();
    }).join();
    return got;
}

template <class M>
class Mutexes : public ::testing::Test {};
// Each TYPED_TEST below runs once per type listed here, with TypeParam as the mutex.
typedef ::testing::Types<SystemMutex, TimedSystemMutex> MutexTypes;
TYPED_TEST_SUITE(Mutexes, MutexTypes);

TYPED_TEST(Mutexes, OwnerMustUnlockAsOftenAsItLocked)
{
    TypeParam m;
    m.lock();
    m.lock();
    // A successful tryLock counts as well, so the level is now 3 and three unlocks are due.
    EXPECT_TRUE(m.tryLock());
    EXPECT_FALSE(freeForOthers(m));

    std::atomic<bool> acquired(false);
    std::thread waiter([&] {
        m.lock();
        acquired = true;
        m.unlock();
    });
    m.unlock();
    m.unlock();
    // Two of three levels are gone; the pause gives the waiter time to get in if the mutex were
    // freed too early.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_FALSE(acquired);
    m.unlock();
    waiter.join();
    EXPECT_TRUE(acquired);
    EXPECT_TRUE(freeForOthers(m));
}

TYPED_TEST(Mutexes, UnlockOfAFreeMutexIsRaised)
{
    TypeParam m;
    const RaisedAssert r = raised([&] { m.unlock(); });
    EXPECT_EQ(2010005, r.number);
    // A free mutex has a null owner and count 0, and the report shows both.
    EXPECT_EQ((Args{{"m_pOwner", "0x0000000000000000"}, {"m_lockCount", "0"}}), r.args);
    EXPECT_EQ("Error in SystemMutex locked by other thread/task 0x0000000000000000 0", r.message);
}

TYPED_TEST(Mutexes, UnlockByAnotherThreadIsRaised)
{
    TypeParam m;
    m.lock();
    m.lock();
    RaisedAssert r;
    std::thread([&] { r = raised([&] { m.unlock(); }); }).join();
    EXPECT_EQ(2010005, r.number);
    // Evaluated on the main thread, so this is the owner's id, not that of the thread whose unlock
    // failed.
    EXPECT_EQ((Args{{"m_pOwner", pointerText(pthread_self())}, {"m_lockCount", "2"}}), r.args);
    // The refused unlock must leave the count at 2: exactly two unlocks free the mutex.
    m.unlock();
    m.unlock();
    EXPECT_TRUE(freeForOthers(m));
}

TYPED_TEST(Mutexes, DetachedMutexIsTakenOverByAnotherThread)
{
    TypeParam m;
    m.lock();
    // Gives up ownership but not the lock: others still can't take it until a thread attaches.
    m.detachFromCurrentContext();
    EXPECT_FALSE(freeForOthers(m));
    // The detaching thread no longer owns it.
    EXPECT_EQ(2010005, raised([&] { m.unlock(); }).number);
    std::thread([&] {
        // Attaching makes this thread the owner at count 1, the lock below raises it to 2, hence
        // two unlocks.
        m.attachToCurrentContext();
        m.lock();
        m.unlock();
        m.unlock();
    }).join();
    EXPECT_TRUE(freeForOthers(m));
    m.lock();
    m.unlock();
}

TYPED_TEST(Mutexes, DetachNeedsTheOwnerHoldingOnce)
{
    TypeParam m;
    const char* const condition = "m_pOwner == current && m_lockCount == 1";
    RaisedAssert r = raised([&] { m.detachFromCurrentContext(); });
    EXPECT_EQ(1000000, r.number);
    EXPECT_EQ((Args{{"condition", condition}}), r.args);
    m.lock();
    m.lock();
    // Held twice, so the count part of the condition fails although the caller is the owner. Both
    // levels survive the refusal.
    EXPECT_EQ((Args{{"condition", condition}}), raised([&] { m.detachFromCurrentContext(); }).args);
    m.unlock();
    m.unlock();
}

TEST(SystemMutex, AttachNeedsADetachedMutex)
{
    SystemMutex m;
    // While detached, the owner is -1 and the count stays 1. A free mutex fails on both parts, a
    // locked one on the owner alone.
    EXPECT_EQ((Args{{"condition", "m_pOwner == (void*) -1 && m_lockCount == 1"}}),
              raised([&] { m.attachToCurrentContext(); }).args);
    m.lock();
    EXPECT_EQ((Args{{"condition", "m_pOwner == (void*) -1 && m_lockCount == 1"}}),
              raised([&] { m.attachToCurrentContext(); }).args);
    m.unlock();
}

TEST(TimedSystemMutex, AttachNeedsADetachedMutex)
{
    TimedSystemMutex m;
    // The timed mutex words its condition differently, which is why this test isn't a typed one.
    EXPECT_EQ((Args{{"condition", "old == (void*) -1 && m_lockCount == 1"}}),
              raised([&] { m.attachToCurrentContext(); }).args);
}

TEST(TimedSystemMutex, TimedWaits)
{
    TimedSystemMutex m;
    // false means that the lock was taken, true that time ran out.
    EXPECT_FALSE(m.timedWaitLock(0));
    EXPECT_FALSE(m.timedWaitLock(1500000)) << "held by the caller: counted at once";

    bool timedOut = false;
    long waitedMs = 0;
    // Must be another thread, as the owner would only be counted once more.
    std::thread([&] {
        const Clock::time_point start = Clock::now();
        timedOut = m.timedWaitLock(1500000);
        waitedMs = long(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count());
    }).join();
    EXPECT_TRUE(timedOut);
    // 1500 ms were asked for; 50 ms of slack below, and a wide margin above for a busy machine.
    EXPECT_GE(waitedMs, 1450);
    EXPECT_LT(waitedMs, 5000);

    m.unlock();
    EXPECT_FALSE(freeForOthers(m)) << "two timed locks need two unlocks";
    m.unlock();

    bool gotIt = true;
    std::thread([&] {
        // The answer is negated because true stands for a timeout. Only a thread that got the lock
        // may unlock it.
        gotIt = !m.timedWaitLock(200000);
        if (gotIt)
            m.unlock();
    }).join();
    EXPECT_TRUE(gotIt);

    // A deadline past the clock's range still takes the lock once it is free.
    m.lock();
    std::thread waiter([&] {
        gotIt = !m.timedWaitLock(UINT64_MAX);
        if (gotIt)
            m.unlock();
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    m.unlock();
    waiter.join();
    EXPECT_TRUE(gotIt);
}

TEST(LockedScope, HoldsForTheScopeOrUntilReleased)
{
    SystemMutex m;
    {
        Synchronization::SystemMutexScope scope(m);
        EXPECT_FALSE(freeForOthers(m));
        {
            // Adds a second level on the same thread; its end must take back that level only,
            // leaving the outer scope's lock in place.
            Synchronization::LockedScope<SystemMutex, false> inner(m);
            EXPECT_FALSE(freeForOthers(m));
        }
        EXPECT_FALSE(freeForOthers(m));
    }
    EXPECT_TRUE(freeForOthers(m));
    {
        Synchronization::LockedScope<SystemMutex, false> scope(m);
        scope.unlock();
        EXPECT_TRUE(freeForOthers(m));
        // Neither this second call nor the end of the scope may reach the mutex again, since
        // unlocking a free mutex is raised as an error.
        scope.unlock();
    }
    EXPECT_TRUE(freeForOthers(m));
}

TEST(LockedScope, UnlocksWhenAnExceptionLeaves)
{
    SystemMutex m;
    try {
        Synchronization::LockedScope<SystemMutex, false> scope(m);
        // Leaves the scope by unwinding, so only the guard's destructor can release the mutex.
        throw 1;
    } catch (int) {
    }
    EXPECT_TRUE(freeForOthers(m));
}

}  // namespace
