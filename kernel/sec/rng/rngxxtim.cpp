// Timer sources of the random generator: the choice among the CPU-time
// clock, the nanosecond clock and the performance clock, the timer word, and
// one jitter sample.
#include "kernel/sec/rng/rngxxi.h"

#include <time.h>

#include "kernel/krn/perf/pfclock.h"

unsigned char bUsePfnanoclockTimer = 0;
// Consulted only when bUsePfnanoclockTimer is 0. With both flags at 0, iRng_HighResTimer reads the
// CPU-time clock.
unsigned char bUseDefaultHrTimer = 1;

static const char dashes[] = "-----------------------------------------------------------\n";

uint32_t iRng_InitHighResTimer()
{
    uint32_t cpu_freq = 0;
    uint32_t result = 0;
    struct timespec res;
    // Accepts only a clock that ticks at least a million times per second: 1000 ns gives 1000000,
    // 1 ns gives 1000000000. The lower bound also rules out a division by zero.
    if (clock_getres(CLOCK_PROCESS_CPUTIME_ID, &res) == 0 && res.tv_sec == 0 && res.tv_nsec >= 1 &&
        res.tv_nsec <= 1000) {
        cpu_freq = static_cast<uint32_t>(1000000000L / res.tv_nsec);
        bUseDefaultHrTimer = 0;
        result = cpu_freq;
    }

    pfclock1();
    const uint64_t nano_res = PfNanoClockResolution();
    // A resolution of 0 becomes frequency 0, which can never win the comparison below.
    const uint32_t nano_freq = nano_res ? static_cast<uint32_t>(1000000000ULL / nano_res) : 0;
    // Used for the trace line only; the decision below is made without this rounding.
    const uint32_t threshold = static_cast<uint32_t>(uint64_t(nano_freq) * 99 / 100);
    iRng_Trace(2, false, nullptr, 0,
               "%.64s() :          Resolution of pfnanoclock-timer: %u  (threshold: %u)\n",
               "iRng_InitHighResTimer", nano_freq, threshold);
    // 0.99 x n > c, exactly, in integers.
    if (uint64_t(nano_freq) * 99 > uint64_t(cpu_freq) * 100) {
        bUsePfnanoclockTimer = 1;
        result = nano_freq;
        if (nano_freq > 1000000)
            bUseDefaultHrTimer = 0;
    }

    if (bUseDefaultHrTimer) {
        PfSetClock(PF_QOR_CLOCK);
        pfclock();
        uint32_t interval = PfIntervalSize(PF_QOR_CLOCK);
        // A zero interval would divide by zero, so the gettimeofday clock is tried instead. If
        // that also gives zero, result keeps its earlier value.
        if (interval != 0) {
            result = 4294967295u / interval;
            // The reported resolution is capped: an interval of 429 gives 10011578, which is
            // traced as a warning and returned as 1000000.
            if (result > 1000000) {
                iRng_Trace(1, true, __FILE__, __LINE__,
                           "%.64s() : A better high-resolution timer (res=%u) is available but not "
                           "implemented.\n",
                           "iRng_InitHighResTimer", result);
                result = 1000000;
            }
        } else {
            PfSetClock(PF_GETTIMEOFDAY);
            pfclock();
            interval = PfIntervalSize(PF_GETTIMEOFDAY);
            if (interval != 0)
                result = 4294967295u / interval;
        }
    }
    iRng_Trace(2, false, nullptr, 0,
               "%.64s() : Use pfnanoclock timer = %d;   Use default timer = %d;   Resolution of "
               "timer: %u\n",
               "iRng_InitHighResTimer", bUsePfnanoclockTimer, bUseDefaultHrTimer, result);
    iRng_Trace(2, false, nullptr, 0, "%s", dashes);
    return result;
}

uint32_t iRng_HighResTimer()
{
    uint32_t word;
    if (bUsePfnanoclockTimer) {
        // The divisor is 2^32 - 1: a word that mixes both halves, kept as it is.
        const uint64_t v = pfnanoclock();
        // For v = 4294967300 the quotient is 1 and the remainder 5, so the word is 4.
        word = static_cast<uint32_t>(v / 4294967295u) ^ static_cast<uint32_t>(v % 4294967295u);
    } else if (bUseDefaultHrTimer) {
        word = pfclock();
    } else {
        // Zeroed first, so that a failing clock_gettime yields word 0 and the pfclock fallback
        // below takes over.
        struct timespec ts = {};
        clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
        word = static_cast<uint32_t>(ts.tv_nsec) ^ static_cast<uint32_t>(ts.tv_sec);
    }
    return word ? word : pfclock();
}

// Counts how many clock() calls fit before processor time crosses the next multiple of 10000
// ticks, which is 10 ms at the POSIX rate of a million per second. From t0 = 123456 it spins until
// 130000. The count varies with execution timing, and the timer is read right after the boundary.
void iRng_GetRealRandom(uint32_t* pnCounterValue, uint32_t* pnHrTimerValue)
{
    const clock_t t0 = clock();
    uint32_t count = 0;
    clock_t t;
    // The body runs before the test, so the count is at least 1 even when clock() fails at once.
    do {
        ++count;
        t = clock();
        // Without a processor-time clock the boundary would never come.
    } while (t / 10000 == t0 / 10000 && t != static_cast<clock_t>(-1));
    *pnCounterValue = count;
    *pnHrTimerValue = iRng_HighResTimer();
}
