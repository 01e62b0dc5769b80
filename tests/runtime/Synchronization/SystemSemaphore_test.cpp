// Counting semaphores: all-or-nothing multi-unit takes, timed waits in
// microseconds with their give-back, the absolute deadline, and the fatal
// reports of failing POSIX calls.
#include <gtest/gtest.h>

#include <sys/time.h>

#include <chrono>
#include <new>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "runtime/Synchronization/Deadline.h"
#include "runtime/Synchronization/SystemSemaphore.h"
#include "support/assert_capture.h"

namespace {

using Synchronization::SystemSemaphore;
using Synchronization::SystemTimedSemaphore;

// Semaphores are checked by their effect on the number of free units: a test builds one with a
// known count, takes or adds units, and lets unitsOf() count what is left. The basic takes run for
// both semaphore types, the timeouts only for the timed one, where true means that time ran out.
// The last tests cover the reports of failing calls and the deadline arithmetic on its own.
typedef std::vector<std::pair<std::string, std::string> > Args;
typedef std::chrono::steady_clock Clock;

// Units free now, found by taking them all and giving them back.
template <class S>
unsigned unitsOf(S& s)
{
    // Takes and returns units one at a time, so the answer holds only while no other thread uses
    // the semaphore, and it suits small counts.
    unsigned n = 0;
    while (s.tryWait())
        ++n;
    for (unsigned i = 0; i < n; ++i)
        s.signal();
    return n;
}

double secondsSince(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

template <class S>
class Semaphores : public ::testing::Test {};
typedef ::testing::Types<SystemSemaphore, SystemTimedSemaphore> SemaphoreTypes;
TYPED_TEST_SUITE(Semaphores, SemaphoreTypes);

TYPED_TEST(Semaphores, MultiUnitTryWaitTakesAllOrNothing)
{
    struct Row {
        unsigned held;
        unsigned asked;
        bool taken;
        unsigned left;
    };
    // For {2, 3} the take must fail with both units still there, not with 0 left. Asking for 0
    // units succeeds even on an empty semaphore.
    const Row rows[] = {{2, 3, false, 2}, {2, 2, true, 0}, {2, 1, true, 1}, {0, 0, true, 0}, {2, 0, true, 2},
                        {0, 1, false, 0}};
    for (const Row& r : rows) {
        TypeParam s(r.held);
        EXPECT_EQ(r.taken, s.tryWait(r.asked)) << r.held << " " << r.asked;
        EXPECT_EQ(r.left, unitsOf(s)) << r.held << " " << r.asked;
    }
}

TYPED_TEST(Semaphores, StartsWithTheLow32BitsOfTheCount)
{
    // 0x100000002 is 2^32 + 2, of which the low 32 bits are 2.
    TypeParam s(0x100000002ull);
    EXPECT_EQ(2u, unitsOf(s));
}

TYPED_TEST(Semaphores, WaitSleepsUntilSignalled)
{
    TypeParam s(0);
    EXPECT_FALSE(s.tryWait());
    std::thread signaller([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        s.signal();
    });
    s.wait();
    signaller.join();
    EXPECT_EQ(0u, unitsOf(s));
}

TEST(TimedSemaphore, TimedWaitRunsOutInMicroseconds)
{
    SystemTimedSemaphore s(0);
    const Clock::time_point start = Clock::now();
    // 1500000 microseconds are 1.5 s. Read as milliseconds the wait would last about 25 minutes,
    // as nanoseconds 1.5 ms, and the bounds below rule out both.
    EXPECT_TRUE(s.timedWait(1500000));
    const double took = secondsSince(start);
    EXPECT_GE(took, 1.49);
    EXPECT_LT(took, 10.0);
}

TEST(TimedSemaphore, ZeroTimeoutWaitsWithoutLimit)
{
    SystemTimedSemaphore s(0);
    std::thread signaller([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        s.signal();
    });
    // 0 doesn't mean a mere try: the call has to last until the signal after 100 ms and answer
    // false.
    EXPECT_FALSE(s.timedWait(0));
    signaller.join();

    std::thread twice([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        // Adds both units in one call; the two-unit wait below needs both before it may return.
        s.signal(2);
    });
    EXPECT_FALSE(s.timedWait(0, 2));
    twice.join();
    EXPECT_EQ(0u, unitsOf(s));
}

TEST(TimedSemaphore, MultiUnitTimedWaitGivesBackOnTimeout)
{
    struct Row {
        unsigned held;
        unsigned asked;
        bool timedOut;
        unsigned left;
    };
    // With 2 held and 3 asked, the wait runs out after 100 ms and must leave 2, so units collected
    // on the way are given back. With 3 held and 2 asked, it succeeds and leaves 1.
    const Row rows[] = {{2, 3, true, 2}, {3, 3, false, 0}, {3, 2, false, 1}, {0, 0, false, 0}, {1, 1, false, 0}};
    for (const Row& r : rows) {
        SystemTimedSemaphore s(r.held);
        EXPECT_EQ(r.timedOut, s.timedWait(100000, r.asked)) << r.held << " " << r.asked;
        EXPECT_EQ(r.left, unitsOf(s)) << r.held << " " << r.asked;
    }
}

TEST(TimedSemaphore, TimedWaitTakesAUnitThatArrives)
{
    SystemTimedSemaphore s(0);
    std::thread signaller([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        s.signal();
    });
    EXPECT_FALSE(s.timedWait(20000000));
    signaller.join();
}

TEST(TimedSemaphore, SignalCountAndInUse)
{
    SystemTimedSemaphore s(0);
    // In use means that no unit is free: true at 0, false once three are added.
    EXPECT_TRUE(s.isInUse());
    s.signal(3);
    EXPECT_FALSE(s.isInUse());
    EXPECT_EQ(3u, unitsOf(s));
    EXPECT_TRUE(s.tryWait(3));
    // Adding 0 units must not wake or free anything, so the count stays 0.
    s.signal(0);
    EXPECT_TRUE(s.isInUse());
}

TEST(TimedSemaphore, OneMayBeBuiltOverTheOther)
{
    // Execution contexts re-initialise their semaphore in place.
    SystemTimedSemaphore s(2);
    EXPECT_TRUE(s.tryWait(2));
    // No destructor runs for the old semaphore. The new count replaces the old one and isn't added
    // to it.
    new (&s) SystemTimedSemaphore(1);
    EXPECT_EQ(1u, unitsOf(s));
}

TEST(SemaphoreErrors, FailingCallsRaiseWithTheSystemError)
{
    // Above SEM_VALUE_MAX (INT_MAX) the initial count is refused.
    const RaisedAssert init = raised([] { SystemTimedSemaphore s(0x80000000u); });
    EXPECT_EQ(2010012, init.number);
    EXPECT_EQ("Error in SystemSemaphore init: rc=22: Invalid argument", init.message);
    EXPECT_EQ((Args{{"sysrc", "22"}, {"sysmsg", "Invalid argument"}}), init.args);

    // The highest count allowed, so construction succeeds and a single further signal overflows,
    // with rc 75, EOVERFLOW on Linux.
    SystemSemaphore full(0x7fffffffu);
    const RaisedAssert post = raised([&] { full.signal(); });
    EXPECT_EQ(2010015, post.number);
    EXPECT_EQ("Error in SystemSemaphore signal: rc=75: Value too large for defined data type", post.message);
    EXPECT_EQ((Args{{"sysrc", "75"}, {"sysmsg", "Value too large for defined data type"}}), post.args);
}

TEST(Deadline, AddsMicrosecondsToTheWallClock)
{
    struct Row {
        uint64_t timeout;
    };
    const Row rows[] = {{0}, {1}, {999999}, {1000000}, {1500000}, {3999999}, {86400000000ull}};
    for (const Row& r : rows) {
        // The clock is read before and after the call, so the deadline must lie between the two
        // readings, each plus the timeout. For example, 10.9 s plus 1500000 microseconds gives
        // 12.4 s, where the fraction has to carry into the seconds.
        timeval before;
        ::gettimeofday(&before, nullptr);
        const timespec d = Synchronization::impl::absoluteDeadline(r.timeout);
        timeval after;
        ::gettimeofday(&after, nullptr);
        EXPECT_GE(d.tv_nsec, 0);
        EXPECT_LE(d.tv_nsec, 999999999);
        const long long at = (long long)d.tv_sec * 1000000 + d.tv_nsec / 1000;
        const long long lo = (long long)before.tv_sec * 1000000 + before.tv_usec + (long long)r.timeout;
        const long long hi = (long long)after.tv_sec * 1000000 + after.tv_usec + (long long)r.timeout;
        EXPECT_GE(at, lo) << r.timeout;
        EXPECT_LE(at, hi) << r.timeout;
        // Clock and timeout both count whole microseconds, so the nanoseconds are a multiple of
        // 1000.
        EXPECT_EQ(0, d.tv_nsec % 1000) << r.timeout;
    }
}

TEST(Deadline, PastTheLastTimeValueItStaysThere)
{
    // The largest timeout is about 1.8e13 seconds, far past a 32-bit time value. The result must
    // stop at the last one, INT32_MAX seconds and 999999999 ns, and not wrap into the past.
    const timespec d = Synchronization::impl::absoluteDeadline(~uint64_t(0));
    EXPECT_EQ(INT32_MAX, (long long)d.tv_sec);
    EXPECT_EQ(999999999, d.tv_nsec);
}

}  // namespace
