/*
 * Supplies 32-bit microsecond time stamps from a POSIX clock (pfclock1) or gettimeofday
 * (pfclock2), with a calibration that estimates clock ticks per microsecond and the cost of a
 * clock call. Three function pointers, for general, statistic and runtime use, are set by the
 * setters or filled from the environment at first use. The POSIX source is chosen once, at its
 * first read. The first pfclock1 call calibrates unless pfset_adjust has already supplied values,
 * so it can take far longer than later ones. Differences between stamps allow for one wrap, using
 * max_pfclock_val. This state is global and changed without locking.
 */
#include "kernel/krn/perf/pfclock.h"

#include "kernel/flat/nlsui1.h"

#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

// Null means not chosen yet; the first reader then asks the environment. A setter called earlier
// wins, and the variable is not consulted.
PFCLOCK_FUNC pf_act_clock = nullptr;
PFCLOCK_FUNC pf_act_stat_clock = nullptr;
PFCLOCK_FUNC pf_act_runtime_clock = nullptr;
int posix_clock_source = -1;
// Names ending in 10 hold tenths, so 10 here is one tick per microsecond; the plain names hold the
// rounded whole value.
QOR_UINT pfclks_per_mu10 = 10;
QOR_UINT pfclks_per_mu = 1;
QOR_UINT pfclk_null_time10 = 0;
QOR_UINT pfclk_null_time = 0;
QOR_UINT pfset_called = 0;
// Largest stamp before the wrap. At 0xFFFFFFFF the expression max_pfclock_val + 1 becomes 0, and
// the wrap formula turns into ordinary modular subtraction.
QOR_UINT max_pfclock_val = 0xFFFFFFFFu;
QOR_UINT max_interval_sec = 4294;
const std::uint64_t max_pfnanoclock_val = ~std::uint64_t(0);

namespace {

struct PfPosixClock {
    int id;
    const char* description;
};

// Descriptions are data only; the order is the order of preference.
const PfPosixClock clocks[4] = {
    {CLOCK_PROCESS_CPUTIME_ID, "POSIX FAST PROCESS CPUTIME CLOCK (CLOCK_PROCESS_CPUTIME_ID)"},
    {CLOCK_MONOTONIC, "POSIX MONOTONIC CLOCK (CLOCK_MONOTONIC)"},
    {CLOCK_REALTIME, "POSIX REALTIME CLOCK (CLOCK_REALTIME)"},
    {-1, "ERROR: NO POSIX CLOCK AVAILABLE !!!"},
};

const int kPosixAttempts = 50;
const QOR_UINT kCalibrationSampleUs = 150000;
const QOR_UINT kGoodDeviation = 500;
// 2^32 microseconds in whole seconds: what a 32-bit microsecond clock spans.
const QOR_UINT kInterval32 = 4294;

QOR_UINT pfclock1_first_call = 1;
// Previous stamp for callers that pass no counter of their own to PfTime2. It is one variable for
// all clock types; 0 means no stamp yet.
QOR_UINT last_stamp = 0;

// Tries the table in order and keeps the first clock that can actually be read. The process CPU
// clock takes part only if the system accepts it and PFCLOCK asks for it; otherwise the search
// begins at CLOCK_MONOTONIC. If no clock works, the process exits.
void find_best_posix_clock()
{
    clockid_t cpu_id;
    bool cpu_allowed = false;
    if (clock_getcpuclockid(0, &cpu_id) != 0) {
        std::fprintf(stderr,
                     "POSIX_CLOCK: System tells us not to use the fastest CPU clock (%d) - it "
                     "will probably be unreliable!\n",
                     static_cast<int>(CLOCK_PROCESS_CPUTIME_ID));
    } else {
        const char* env = std::getenv("PFCLOCK");
        if (env != nullptr && strcasecmpR(env, "qor_clock") == 0) {
            cpu_allowed = true;
            std::fprintf(stderr,
                         "POSIX_CLOCK: I will try to use the fast internal CPU clock (%d) due to "
                         "environment variable PFCLOCK=qor_clock\n",
                         static_cast<int>(CLOCK_PROCESS_CPUTIME_ID));
        }
    }
    for (const PfPosixClock& c : clocks) {
        // The -1 entry ends the table and must stay last, as entries after it are not tried.
        if (c.id == -1)
            break;
        if (c.id == CLOCK_PROCESS_CPUTIME_ID && !cpu_allowed)
            continue;
        struct timespec ts;
        if (clock_gettime(c.id, &ts) == 0) {
            posix_clock_source = c.id;
            return;
        }
    }
    std::fprintf(stderr, "POSIX_CLOCK: NO POSIX CLOCK FOUND. Exitting...\n");
    std::exit(-1);
}

// Both readers report each failing attempt; after the last one the result is 0,
// which callers see as a clock standing at its start.
template <class Call>
std::uint64_t posix_read(Call call, const char* what)
{
    // Makes every POSIX read safe to call first, with no separate initialisation.
    if (posix_clock_source == -1)
        find_best_posix_clock();
    for (int attempt = 0; attempt < kPosixAttempts; ++attempt) {
        struct timespec ts;
        int ret = call(posix_clock_source, &ts);
        if (ret == 0)
            return std::uint64_t(ts.tv_sec) * 1000000000u + std::uint64_t(ts.tv_nsec);
        std::fprintf(stderr, "POSIX_CLOCK: ERROR in %s() !!!!! (ret = %d)\n", what, ret);
    }
    return 0;
}

std::uint64_t get_posix_nanoseconds()
{
    return posix_read(clock_gettime, "get_posix_nanoseconds");
}

// Average cost of one call in whole microseconds. Division drops the fraction, so 1000 calls
// taking under a millisecond give 0.
QOR_UINT gettimeofday_cost_us()
{
    struct timeval t0, t1, scratch;
    gettimeofday(&t0, nullptr);
    for (int i = 0; i < 1000; ++i)
        gettimeofday(&scratch, nullptr);
    gettimeofday(&t1, nullptr);
    return static_cast<QOR_UINT>(timeval_diff(&t0, &t1)) / 1000;
}

// td2 - td1 in 64 bits: 32-bit seconds times 10^6 leave a 32-bit long after
// 35.8 minutes.
std::int64_t usec_between(const struct timeval& td1, const struct timeval& td2)
{
    return (std::int64_t(td2.tv_sec) - td1.tv_sec) * 1000000 + (std::int64_t(td2.tv_usec) - td1.tv_usec);
}

struct PfSample {
    QOR_UINT ticks;
    QOR_UINT elapsed_us;
};

PfSample calibration_sample()
{
    struct timeval t0, t1;
    // The clock is read just before gettimeofday at both ends, so the two intervals are offset by
    // about the same amount and stay comparable.
    QOR_UINT c0 = pfclock();
    gettimeofday(&t0, nullptr);
    delay_usec(kCalibrationSampleUs);
    QOR_UINT c1 = pfclock();
    gettimeofday(&t1, nullptr);
    QOR_UINT ticks = c1 >= c0 ? c1 - c0 : c1 + max_pfclock_val + 1 - c0;
    return {ticks, static_cast<QOR_UINT>(timeval_diff(&t0, &t1))};
}

// Rounds to the nearest whole ratio, so 27 tenths become 3. The floor of 1 is needed because
// pfclock1 divides by pfclks_per_mu; 4 tenths would otherwise round to 0.
void store_ratio(QOR_UINT ratio)
{
    pfclks_per_mu10 = ratio;
    pfclks_per_mu = (ratio + 5) / 10;
    if (pfclks_per_mu == 0)
        pfclks_per_mu = 1;
}

// An unknown type leaves the current choice alone. PF_DEFAULT_CLOCK selects pfclock1 only where
// zero_is_posix is set, which is the case for the runtime clock alone.
PFCLOCK_FUNC select_by_type(int clock_type, PFCLOCK_FUNC current, bool zero_is_posix)
{
    if (clock_type == PF_GETTIMEOFDAY)
        return pfclock2;
    if (clock_type == PF_QOR_CLOCK || (zero_is_posix && clock_type == PF_DEFAULT_CLOCK))
        return pfclock1;
    return current;
}

}  // namespace

// An unset variable and a bad value both lead to pfclock1; only the bad value is reported. The
// comparison is case-sensitive.
PFCLOCK_FUNC PfGetDefClockOrEnv(const char* p_strEnv, int /*p_clockUsage*/)
{
    const char* value = std::getenv(p_strEnv);
    if (value == nullptr)
        return pfclock1;
    if (std::strcmp(value, "gettimeofday") == 0)
        return pfclock2;
    if (std::strcmp(value, "qor_clock") != 0)
        std::fprintf(stderr, "*** ERROR => bad %s variable >%s<\n", p_strEnv, value);
    return pfclock1;
}

QOR_UINT pfclock()
{
    if (pf_act_clock == nullptr)
        pf_act_clock = PfGetDefClockOrEnv("PFCLOCK", 0);
    return pf_act_clock();
}

QOR_UINT PfStatisticClock()
{
    if (pf_act_stat_clock == nullptr)
        pf_act_stat_clock = PfGetDefClockOrEnv("PFSTATCLOCK", 1);
    return pf_act_stat_clock();
}

QOR_UINT PfRuntimeClock(int clock_type)
{
    // Done before the switch, so even a call naming an explicit clock type settles the default for
    // later calls.
    if (pf_act_runtime_clock == nullptr)
        pf_act_runtime_clock = PfGetDefClockOrEnv("PFCLOCK", 2);
    switch (clock_type) {
    case PF_GETTIMEOFDAY:
        return pfclock2();
    case PF_QOR_CLOCK:
        return pfclock1();
    case PF_DEFAULT_CLOCK:
        return pf_act_runtime_clock();
    default:
        return 0;
    }
}

QOR_UINT pfclock1()
{
    if (pfclock1_first_call) {
        // Must be cleared before calibrating: the calibration reads pfclock, which may lead back
        // here and would otherwise recurse without end.
        pfclock1_first_call = 0;
        if (!pfset_called) {
            init_globals();
            // Replaces the 0x80000000 that adjust_clock leaves behind; with a ratio of 1 the
            // result is 0xFFFFFFFF.
            max_pfclock_val = static_cast<QOR_UINT>(~std::uint64_t(0) / pfclks_per_mu);
        }
        pfset_adjust(pfclks_per_mu10, pfclk_null_time10);
        std::uint64_t secs = 18446744073709ull / pfclks_per_mu;
        // Capped because the stamp returned below is only 32 bits wide: a ratio of 1 would allow
        // 18446744073709 seconds, but the stamp wraps after about 4294.
        max_interval_sec = secs > kInterval32 ? kInterval32 : static_cast<QOR_UINT>(secs);
    }
    return static_cast<QOR_UINT>(get_posix_nanoseconds() / 1000);
}

QOR_UINT pfclock2()
{
    struct timeval tv;
    gettimeofday(&tv, nullptr);
    // The product is meant to wrap modulo 2^32, which unsigned arithmetic allows; only differences
    // between stamps have meaning.
    return static_cast<QOR_UINT>(tv.tv_sec) * 1000000u + static_cast<QOR_UINT>(tv.tv_usec);
}

void pfclock3(QOR_UINT* sec, QOR_UINT* usec)
{
    struct timeval tv;
    gettimeofday(&tv, nullptr);
    *sec = static_cast<QOR_UINT>(tv.tv_sec);
    *usec = static_cast<QOR_UINT>(tv.tv_usec);
}

std::uint64_t pfnanoclock()
{
    return get_posix_nanoseconds();
}

std::uint64_t PfNanoClockResolution()
{
    return posix_read(clock_getres, "get_posix_nanosecond_resolution");
}

// Whole seconds a 64-bit nanosecond count can span, 18446744073.
std::uint64_t PfNanoClockInterval()
{
    return max_pfnanoclock_val / 1000000000u;
}

// The result is 0 even for a type that is not recognised, so it does not tell whether the clock
// changed.
int PfSetClock(int clock_type)
{
    pf_act_clock = select_by_type(clock_type, pf_act_clock, false);
    return 0;
}

int PfSetStatisticClock(int clock_type)
{
    pf_act_stat_clock = select_by_type(clock_type, pf_act_stat_clock, false);
    return 0;
}

int PfSetRuntimeClock(int clock_type)
{
    pf_act_runtime_clock = select_by_type(clock_type, pf_act_runtime_clock, true);
    return 0;
}

int PfGetStatisticClock()
{
    return pf_act_stat_clock == pfclock1 ? PF_QOR_CLOCK : PF_GETTIMEOFDAY;
}

int PfGetRuntimeClock()
{
    return pf_act_runtime_clock == pfclock1 ? PF_QOR_CLOCK : PF_GETTIMEOFDAY;
}

QOR_UINT PfIntervalSize(int clock_type)
{
    if (clock_type == PF_GETTIMEOFDAY)
        return kInterval32;
    if (clock_type == PF_QOR_CLOCK)
        return PfClock1Interval();
    return 0;
}

QOR_UINT PfClock1Interval()
{
    // Called for its side effect: the first call sets max_interval_sec, and may run the whole
    // calibration to do so.
    pfclock1();
    return max_interval_sec;
}

QOR_UINT PfClock2Interval()
{
    return kInterval32;
}

QOR_UINT pfclock_diff(QOR_UINT t1, QOR_UINT t2)
{
    // Assumes at most one wrap between the stamps. A small step back looks like almost a full
    // wrap: from 1000 to 900 with the 32-bit maximum gives 4294967196, which the next step turns
    // into 0.
    QOR_UINT d = t2 >= t1 ? t2 - t1 : t2 + max_pfclock_val + 1 - t1;
    // Within a second below a full wrap: the clock went backwards a little.
    return d >= 4293967296u ? 0 : d;
}

// Gives the time since the previous stamp and stores the new one. A previous stamp of 0 counts as
// a first call and yields 0, so callers start with a zeroed counter. Keep one counter per clock
// type, as stamps of different clocks have no common origin.
int PfTime2(int clock_type, QOR_UINT* last_counter, QOR_UINT* time_counter)
{
    QOR_UINT now = PfRuntimeClock(clock_type);
    QOR_UINT* prev = last_counter != nullptr ? last_counter : &last_stamp;
    QOR_UINT p = *prev;
    QOR_UINT d = 0;
    if (p != 0)
        d = now >= p ? now - p : now + max_pfclock_val + 1 - p;
    *time_counter = d;
    *prev = now;
    return 0;
}

int PfTime(int clock_type, QOR_UINT* time_counter)
{
    return PfTime2(clock_type, nullptr, time_counter);
}

long timeval_diff(const struct timeval* td1, const struct timeval* td2)
{
    // The difference is taken in 64 bits and then clamped, which has an effect only where long has
    // 32 bits.
    const std::int64_t d = usec_between(*td1, *td2);
    if (d > LONG_MAX)
        return LONG_MAX;
    if (d < LONG_MIN)
        return LONG_MIN;
    return static_cast<long>(d);
}

// Busy-waits, keeping the processor occupied throughout. The loop runs until more than tusec_delay
// has passed, so a delay of 0 still waits for the next microsecond; the result is the time really
// spent.
QOR_UINT delay_usec(QOR_UINT tusec_delay)
{
    struct timeval start, now;
    gettimeofday(&start, nullptr);
    std::int64_t passed;
    do {
        gettimeofday(&now, nullptr);
        passed = usec_between(start, now);
    } while (passed <= static_cast<std::int64_t>(tusec_delay));
    return passed > UINT32_MAX ? UINT32_MAX : static_cast<QOR_UINT>(passed);
}

// Makes up to 20 attempts, each taking the smallest of three sampled ratios and checking it with a
// fourth sample. At 150 ms a sample, a good first attempt costs about 0.6 s and the worst case
// about 12 s.
QOR_UINT adjust_clock()
{
    max_pfclock_val = 0x80000000u;
    const QOR_UINT cost = gettimeofday_cost_us();
    bool have_best = false;
    QOR_UINT best_ratio = 1;
    QOR_UINT best_deviation = 0;
    for (int attempt = 0; attempt < 20; ++attempt) {
        pfclks_per_mu = 1;
        pfclks_per_mu10 = 10;
        QOR_UINT ratio = 0x80000000u;
        for (int s = 0; s < 3; ++s) {
            PfSample smp = calibration_sample();
            // Works in hundredths so the next step can round to tenths: 150000 ticks in 150010
            // microseconds at cost 0 give 99, then (99 + 5) / 10 = 10, one tick per microsecond.
            std::uint64_t q = 100ull * smp.ticks / (std::uint64_t(smp.elapsed_us) + cost);
            QOR_UINT r = static_cast<QOR_UINT>((q + 5) / 10);
            if (r < ratio)
                ratio = r;
        }
        store_ratio(ratio);
        PfSample check = calibration_sample();
        // Ticks and microseconds are compared directly, which suits pfclock1 and pfclock2 as both
        // count microseconds.
        QOR_UINT deviation = check.ticks > check.elapsed_us ? check.ticks - check.elapsed_us
                                                            : check.elapsed_us - check.ticks;
        if (deviation < kGoodDeviation)
            return ratio;
        if (!have_best || deviation < best_deviation) {
            have_best = true;
            best_ratio = ratio;
            best_deviation = deviation;
        }
    }
    // The globals still hold the last attempt's ratio here, so the best one has to be stored
    // again.
    store_ratio(best_ratio);
    return best_ratio;
}

// Returns the cost of one clock call in tenths of a tick. A round spans 20 calls, so half the
// smallest difference is the cost of ten: 6 ticks give 3. Rounds of 160 ticks or more are ignored
// as disturbed, and 0 is returned if none remains.
QOR_UINT clock_null_time()
{
    bool counted = false;
    QOR_UINT smallest = 0;
    for (int round = 0; round < 200; ++round) {
        QOR_UINT first = pfclock();
        QOR_UINT last = first;
        for (int i = 0; i < 20; ++i)
            last = pfclock();
        QOR_UINT d = pfclock_diff(first, last);
        if (d < 160 && (!counted || d < smallest)) {
            counted = true;
            smallest = d;
        }
    }
    return counted ? smallest / 2 : 0;
}

int pfinit_clock(QOR_UINT* clks_per_mu10, QOR_UINT* clk_null_time10)
{
    if (posix_clock_source == -1)
        find_best_posix_clock();
    *clks_per_mu10 = adjust_clock();
    *clk_null_time10 = clock_null_time();
    return 0;
}

// Measures, then passes the results through pfset_adjust, which also sets pfset_called and so
// keeps the getters from measuring again.
void init_globals()
{
    QOR_UINT per_mu10 = 0;
    QOR_UINT null10 = 0;
    pfinit_clock(&per_mu10, &null10);
    pfset_adjust(per_mu10, null10);
}

// Calling this before the first clock read avoids the calibration altogether. Unlike the ratio,
// the null time may round to 0, as 4 tenths do.
int pfset_adjust(QOR_UINT clks_per_mu10, QOR_UINT clk_null_time10)
{
    pfclk_null_time10 = clk_null_time10;
    pfclk_null_time = (clk_null_time10 + 5) / 10;
    store_ratio(clks_per_mu10);
    pfset_called = 1;
    return 0;
}

QOR_UINT pfget1_clks_per_mu()
{
    return (pfget2_clks_per_mu10() + 5) / 10;
}

// Calibrates on demand, so the first call can block for the length of adjust_clock.
QOR_UINT pfget2_clks_per_mu10()
{
    if (!pfset_called)
        init_globals();
    return pfclks_per_mu10;
}

QOR_UINT pfget3_clk_null_time()
{
    return (pfget4_clk_null_time10() + 5) / 10;
}

QOR_UINT pfget4_clk_null_time10()
{
    if (!pfset_called)
        init_globals();
    return pfclk_null_time10;
}

int pfget5_adjust(QOR_UINT* clks_per_mu, QOR_UINT* clk_null_time)
{
    *clks_per_mu = pfget1_clks_per_mu();
    *clk_null_time = pfget3_clk_null_time();
    return 0;
}

// Reports the current values without calibrating, unlike pfget5_adjust, whose getters do; before
// any setup it returns the initial 10 and 0.
int pfget6_adjust10(QOR_UINT* clks_per_mu10, QOR_UINT* clk_null_time10)
{
    *clks_per_mu10 = pfclks_per_mu10;
    *clk_null_time10 = pfclk_null_time10;
    return 0;
}
