/*
 * Checks clock differences that wrap, elapsed times, tick rates, clock choice and delays against
 * fixed values. Reads of gettimeofday pass through a wrapper that forwards to libc or, while a
 * SteppedClock lives, hands out prepared times, so a delay of more than an hour ends at once. The
 * chosen clocks, the calibration values and the clock maximum belong to the whole process, and
 * what one test sets stays for the next. Cases that need a first use therefore reset that state in
 * a child process, whose exit status tells which check failed.
 */
#include "kernel/krn/perf/pfclock.h"

#include "support/stderr_child.h"

#include <gtest/gtest.h>

#include <stdlib.h>
#include <time.h>
#include <unistd.h>

// The linker's --wrap option binds this name to libc's function and sends calls of gettimeofday to
// the wrapper below.
extern "C" int __real_gettimeofday(struct timeval* tv, void* tz);

namespace {

// Shared by the wrapper and SteppedClock without a lock, so stepped tests must read the clock from
// one thread.
struct timeval steppedNow;
long steppedSeconds = 0;
bool stepped = false;

}  // namespace

extern "C" int __wrap_gettimeofday(struct timeval* tv, void* tz)
{
    if (!stepped)
        return __real_gettimeofday(tv, tz);
    *tv = steppedNow;
    // Moved on after the copy, so the first read returns the start time itself.
    steppedNow.tv_sec += steppedSeconds;
    return 0;
}

namespace {

// From 4294967290 to 5 is 5 ticks up to the maximum, one to 0 and 5 more: 11. A wrapped difference
// of 2^32 - 1000000 = 4293967296 or more counts as a small step back and becomes 0.
TEST(PfClockDiff, WrapsAtTheClockMaximumAndCutsSmallBackwardSteps)
{
    const QOR_UINT saved = max_pfclock_val;
    max_pfclock_val = 0xFFFFFFFFu;
    struct Row {
        QOR_UINT t1, t2, want;
    } rows[] = {
        {4294967290u, 5, 11},
        {100, 50, 0},                       // backwards by 50 microseconds
        {5, 10, 5},
        {0, 4293967295u, 4293967295u},      // just below the one-second cut
        {0, 4293967296u, 0},
        {1000001, 0, 4293967295u},          // backwards by more than a second
    };
    for (const Row& r : rows)
        EXPECT_EQ(r.want, pfclock_diff(r.t1, r.t2)) << r.t1 << " -> " << r.t2;
    max_pfclock_val = 0x80000000u;   // during calibration: 0 .. 2^31 inclusive
    // The values 0 to 2^31 make a cycle of 2^31 + 1 ticks: 5 up to the maximum, one to 0 and 5
    // more give 11. A plain 32-bit subtraction would be wrong here.
    EXPECT_EQ(11u, pfclock_diff(0x7FFFFFFBu, 5));
    max_pfclock_val = saved;
}

TEST(PfTime, FirstCallIsZeroThenTheElapsedMicroseconds)
{
    QOR_UINT d = 12345;
    // The start time is kept between calls, so the zero depends on no earlier test having called
    // PfTime.
    ASSERT_EQ(0, PfTime(PF_GETTIMEOFDAY, &d));
    EXPECT_EQ(0u, d);
    usleep(20000);
    ASSERT_EQ(0, PfTime(PF_GETTIMEOFDAY, &d));
    EXPECT_GE(d, 20000u);
    EXPECT_LT(d, 5000000u);

    QOR_UINT own = 0;
    // PfTime2 keeps its start in the caller's variable: 0 means not started, and the call stores
    // the current reading there.
    PfTime2(PF_GETTIMEOFDAY, &own, &d);
    EXPECT_EQ(0u, d);
    EXPECT_NE(0u, own);
    // Moving the start back by 1000 microseconds gives a known lower bound without sleeping.
    own -= 1000;
    PfTime2(PF_GETTIMEOFDAY, &own, &d);
    EXPECT_GE(d, 1000u);

    PfTime2(7, &own, &d);   // unknown type reads 0: a backwards step with wrap
    EXPECT_EQ(0u, own);
}

TEST(PfClockIntervals, FixedForGettimeofdayZeroForUnknownTypes)
{
    // The intervals are whole seconds before a wrap: 2^32 microseconds are 4294.97 s, and 2^64
    // nanoseconds are 18446744073.7 s, both cut down.
    EXPECT_EQ(4294u, PfIntervalSize(PF_GETTIMEOFDAY));
    EXPECT_EQ(0u, PfIntervalSize(PF_DEFAULT_CLOCK));
    EXPECT_EQ(0u, PfIntervalSize(3));
    EXPECT_EQ(4294u, PfClock2Interval());
    EXPECT_EQ(18446744073ull, PfNanoClockInterval());
    EXPECT_EQ(0u, PfRuntimeClock(9));
}

TEST(PfClockValues, AdjustRoundsTenthsAndKeepsAtLeastOneTick)
{
    QOR_UINT per_mu10 = 0, null10 = 0, per_mu = 0, null1 = 0;
    struct Row {
        // Arguments are tenths, rounded by adding 5 and dividing by 10: 24 gives 2, 25 gives 3. A
        // rate of 3 rounds to 0 and is raised to 1, while a null time of 4 may stay 0.
        QOR_UINT per_mu10, null10, want_per_mu, want_null;
    } rows[] = {{10, 0, 1, 0}, {24, 14, 2, 1}, {25, 15, 3, 2}, {3, 4, 1, 0}};
    for (const Row& r : rows) {
        ASSERT_EQ(0, pfset_adjust(r.per_mu10, r.null10));
        EXPECT_EQ(r.want_per_mu, pfclks_per_mu);
        EXPECT_EQ(r.want_null, pfclk_null_time);
        pfget6_adjust10(&per_mu10, &null10);
        EXPECT_EQ(r.per_mu10, per_mu10);
        EXPECT_EQ(r.null10, null10);
        pfget5_adjust(&per_mu, &null1);
        // This getter reports the rounded rate without the minimum: for 3 it gives 0 although
        // pfclks_per_mu is 1.
        EXPECT_EQ((r.per_mu10 + 5) / 10, per_mu);
        EXPECT_EQ(r.want_null, null1);
    }
    pfset_adjust(10, 0);
}

TEST(PfClockSelection, SetAndGetFollowTheTypes)
{
    PfSetRuntimeClock(PF_GETTIMEOFDAY);
    EXPECT_EQ(PF_GETTIMEOFDAY, PfGetRuntimeClock());
    // For the runtime clock the default type selects the QOR clock, unlike the statistic clock
    // below, which keeps its choice.
    PfSetRuntimeClock(PF_DEFAULT_CLOCK);
    EXPECT_EQ(PF_QOR_CLOCK, PfGetRuntimeClock());
    PfSetRuntimeClock(5);
    EXPECT_EQ(PF_QOR_CLOCK, PfGetRuntimeClock());

    PfSetStatisticClock(PF_GETTIMEOFDAY);
    EXPECT_EQ(PF_GETTIMEOFDAY, PfGetStatisticClock());
    PfSetStatisticClock(PF_DEFAULT_CLOCK);   // 0 changes nothing here
    EXPECT_EQ(PF_GETTIMEOFDAY, PfGetStatisticClock());
    PfSetStatisticClock(PF_QOR_CLOCK);
    EXPECT_EQ(PF_QOR_CLOCK, PfGetStatisticClock());

    PfSetClock(PF_GETTIMEOFDAY);
    EXPECT_EQ(pfclock2, pf_act_clock);
}

TEST(PfClockSelection, TimevalDiffBorrowsASecond)
{
    struct timeval a = {10, 900000}, b = {12, 100000};
    EXPECT_EQ(1200000, timeval_diff(&a, &b));
    EXPECT_EQ(-1200000, timeval_diff(&b, &a));
    // The result is the time that really passed, and it must exceed the request, not just reach
    // it.
    EXPECT_GT(delay_usec(2000), 2000u);
}

TEST(TimevalDiff, LongIntervalsDoNotOverflowAndSaturate)
{
    // Results are held within 32 signed bits even where long is wider. With a borrow, 2148 s less
    // 516353 microseconds is exactly 2147483647; one microsecond more is held at the same value.
    struct Row {
        time_t sec1;
        suseconds_t usec1;
        time_t sec2;
        suseconds_t usec2;
        long want;
    } rows[] = {
        {0, 0, 2147, 483647, 2147483647L},               // 2^31 - 1 microseconds
        {0, 0, 2147, 483648, 2147483647L},               // 2^31: held
        {0, 0, 2148, 0, 2147483647L},                    // 35.8 minutes
        {100, 999999, 2248, 483646, 2147483647L},        // with a second borrowed
        {100, 999999, 2248, 483647, 2147483647L},
        {1000, 0, 3147, 483646, 2147483646L},
        {2147, 483648, 0, 0, -2147483647L - 1},          // -2^31 fits
        {2147, 483649, 0, 0, -2147483647L - 1},          // held
        {5000, 0, 0, 0, -2147483647L - 1},
        {2147483647, 999999, -2147483647 - 1, 0, -2147483647L - 1},
        {-2147483647 - 1, 0, 2147483647, 999999, 2147483647L},
        {1700000000, 5, 1700000000, 5, 0},
    };
    for (const Row& r : rows) {
        const struct timeval t1 = {r.sec1, r.usec1}, t2 = {r.sec2, r.usec2};
        EXPECT_EQ(r.want, timeval_diff(&t1, &t2)) << r.sec1 << "." << r.usec1 << " -> " << r.sec2 << "." << r.usec2;
    }
}

// gettimeofday, stepped by hand while a SteppedClock lives: each call reads
// the clock and then moves it on by the step.
struct SteppedClock {
    SteppedClock(time_t start, long stepSeconds)
    {
        steppedNow = {start, 0};
        steppedSeconds = stepSeconds;
        stepped = true;
    }
    ~SteppedClock() { stepped = false; }
};

// With reads at 1000, 2000 and 3000 s, a delay of 1999999999 ends at the third, 2000000000
// microseconds after the first. A delay of 2000000000 is not yet exceeded there and ends at
// 3000000000.
TEST(DelayUsec, DelaysBeyond2To31MicrosecondsWaitTheirTime)
{
    struct Row {
        time_t start;
        long step;  // seconds per clock read
        QOR_UINT delay;
        QOR_UINT want;
    } rows[] = {
        {1000, 1000, 1999999999u, 2000000000u},
        {1000, 1000, 2000000000u, 3000000000u},     // exactly the delay waits one more read
        {1000, 1000, 3000000000u, 4000000000u},     // above 2^31 microseconds
        {1000, 1000, 4294967295u, 4294967295u},     // 5000 s passed: held
        {1000, 3000, 4294967295u, 4294967295u},
        {-10000, 1000, 2147483648u, 3000000000u},   // before 1970
    };
    for (const Row& r : rows) {
        const SteppedClock clock(r.start, r.step);
        EXPECT_EQ(r.want, delay_usec(r.delay)) << r.delay << " stepping " << r.step;
    }
}

// Selection and the POSIX clock are fixed on first use, so each case runs in
// a child, with what earlier tests chose forgotten. Calibration is skipped
// (values set) except where it is tested.
void forget_choices()
{
    // Null pointers and the source -1 mean not chosen yet, and pfset_called 0 means not
    // calibrated, so the next read decides again.
    pf_act_clock = pf_act_stat_clock = pf_act_runtime_clock = nullptr;
    posix_clock_source = -1;
    pfset_called = 0;
    max_pfclock_val = 0xFFFFFFFFu;
}

struct EnvCase {
    const char* pfclock;   // null: unset
    PFCLOCK_FUNC want_func;
    int want_source;
    const char* want_err;
};

TEST(PfClockSelection, ChosenFromTheEnvironmentOnFirstUse)
{
    const EnvCase cases[] = {
        {nullptr, pfclock1, CLOCK_MONOTONIC, ""},
        {"gettimeofday", pfclock2, CLOCK_MONOTONIC, ""},
        {"QOR_CLOCK", pfclock1, CLOCK_PROCESS_CPUTIME_ID,
         "*** ERROR => bad PFCLOCK variable >QOR_CLOCK<\n"
         "POSIX_CLOCK: I will try to use the fast internal CPU clock (2) due to environment "
         "variable PFCLOCK=qor_clock\n"},
        {"qor_clock", pfclock1, CLOCK_PROCESS_CPUTIME_ID,
         "POSIX_CLOCK: I will try to use the fast internal CPU clock (2) due to environment "
         "variable PFCLOCK=qor_clock\n"},
        {"Gettimeofday", pfclock1, CLOCK_MONOTONIC,
         "*** ERROR => bad PFCLOCK variable >Gettimeofday<\n"},
    };
    for (const EnvCase& c : cases) {
        StderrRun run = RunCapturingStderr([&c] {
            forget_choices();
            if (c.pfclock != nullptr)
                setenv("PFCLOCK", c.pfclock, 1);
            else
                unsetenv("PFCLOCK");
            // Setting the rate first keeps pfclock from calibrating.
            pfset_adjust(10, 0);
            pfclock();
            pfnanoclock();   // chooses the POSIX clock when pfclock did not
            if (pf_act_clock != c.want_func)
                return 1;
            if (posix_clock_source != c.want_source)
                return 2;
            return 0;
        });
        const char* name = c.pfclock ? c.pfclock : "(unset)";
        EXPECT_TRUE(run.exited) << name;
        EXPECT_EQ(0, run.status) << name;
        EXPECT_EQ(c.want_err, run.err) << name;
    }
}

TEST(PfClockSelection, StatisticClockReadsItsOwnVariable)
{
    StderrRun run = RunCapturingStderr([] {
        forget_choices();
        // With PFCLOCK unset, gettimeofday can come from PFSTATCLOCK alone.
        unsetenv("PFCLOCK");
        setenv("PFSTATCLOCK", "gettimeofday", 1);
        PfStatisticClock();
        return PfGetStatisticClock() == PF_GETTIMEOFDAY ? 0 : 1;
    });
    EXPECT_EQ(0, run.status);
    EXPECT_EQ("", run.err);
}

TEST(PfClockCalibration, FirstReadCalibratesAgainstGettimeofday)
{
    // A preemption between the paired clock reads of the calibration skews the
    // ratio; on a loaded machine that happens now and then, so a bad ratio
    // (status 2) gets two more tries.
    StderrRun run;
    // The status is looked at from the second round on, when run has been filled.
    for (int attempt = 0; attempt < 3 && (attempt == 0 || run.status == 2); ++attempt)
        run = RunCapturingStderr([] {
        forget_choices();
        unsetenv("PFCLOCK");
        QOR_UINT a = pfclock1();
        if (pfset_called != 1)
            return 1;
        // One tick per microsecond, give or take what emulation costs.
        if (pfclks_per_mu10 < 8 || pfclks_per_mu10 > 12 || pfclks_per_mu != 1)
            return 2;
        // Calibration works with a lower maximum, so the full 32-bit range must be back
        // afterwards.
        if (max_pfclock_val != 0xFFFFFFFFu || max_interval_sec != 4294)
            return 3;
        if (PfIntervalSize(PF_QOR_CLOCK) != 4294)
            return 4;
        usleep(10000);
        QOR_UINT d = pfclock_diff(a, pfclock1());
        if (d < 10000 || d > 2000000)
            return 5;
        if (PfNanoClockResolution() == 0)
            return 6;
        return 0;
    });
    EXPECT_TRUE(run.exited);
    EXPECT_EQ(0, run.status);
    EXPECT_EQ("", run.err);
}

}  // namespace
