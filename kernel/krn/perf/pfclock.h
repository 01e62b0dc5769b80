// Performance clock: 32-bit microsecond clocks that wrap, a 64-bit nanosecond
// clock, and the choice among them.
//
// Contract:
// - `pfclock1` reads the best POSIX clock (nanoseconds / 1000, cut to 32 bits);
//   its first call chooses the clock and calibrates against gettimeofday, which
//   busy-waits for at least 0.6 s. `pfclock2` is gettimeofday in microseconds.
// - `pfclock`, `PfStatisticClock` and `PfRuntimeClock` choose their function on
//   first use from PFCLOCK / PFSTATCLOCK: "gettimeofday" -> pfclock2, unset or
//   "qor_clock" -> pfclock1; any other value -> pfclock1 and an error line on
//   standard error. The CPU-time clock is used only with PFCLOCK=qor_clock (any
//   case).
// - No usable POSIX clock ends the process with exit(-1).
// - No locks: first-use selection and calibration are not guarded, and PfTime
//   (without a caller's counter) keeps a static previous reading.
#pragma once

#include "kernel/flat/qortypes.h"

#include <cstdint>
#include <sys/time.h>

enum PF_CLOCK_TYPE { PF_DEFAULT_CLOCK = 0, PF_GETTIMEOFDAY = 1, PF_QOR_CLOCK = 2 };

typedef QOR_UINT (*PFCLOCK_FUNC)();

QOR_UINT pfclock();
QOR_UINT PfStatisticClock();
QOR_UINT PfRuntimeClock(int clock_type);
QOR_UINT pfclock1();
QOR_UINT pfclock2();
void pfclock3(QOR_UINT* sec, QOR_UINT* usec);
std::uint64_t pfnanoclock();
std::uint64_t PfNanoClockResolution();
std::uint64_t PfNanoClockInterval();

int PfSetClock(int clock_type);
int PfSetStatisticClock(int clock_type);
int PfSetRuntimeClock(int clock_type);
int PfGetStatisticClock();
int PfGetRuntimeClock();

QOR_UINT PfIntervalSize(int clock_type);
QOR_UINT PfClock1Interval();
QOR_UINT PfClock2Interval();

QOR_UINT pfclock_diff(QOR_UINT t1, QOR_UINT t2);
int PfTime2(int clock_type, QOR_UINT* last_counter, QOR_UINT* time_counter);
int PfTime(int clock_type, QOR_UINT* time_counter);
// td2 - td1 in microseconds, held at LONG_MIN / LONG_MAX beyond them.
long timeval_diff(const struct timeval* td1, const struct timeval* td2);
// Busy-waits until more than tusec_delay microseconds have passed; the time
// passed, held at 2^32 - 1.
QOR_UINT delay_usec(QOR_UINT tusec_delay);

// The usage argument is accepted and plays no part.
PFCLOCK_FUNC PfGetDefClockOrEnv(const char* p_strEnv, int p_clockUsage);

int pfinit_clock(QOR_UINT* clks_per_mu10, QOR_UINT* clk_null_time10);
void init_globals();
int pfset_adjust(QOR_UINT clks_per_mu10, QOR_UINT clk_null_time10);
QOR_UINT pfget1_clks_per_mu();
QOR_UINT pfget2_clks_per_mu10();
QOR_UINT pfget3_clk_null_time();
QOR_UINT pfget4_clk_null_time10();
int pfget5_adjust(QOR_UINT* clks_per_mu, QOR_UINT* clk_null_time);
int pfget6_adjust10(QOR_UINT* clks_per_mu10, QOR_UINT* clk_null_time10);
QOR_UINT adjust_clock();
QOR_UINT clock_null_time();

// Process-wide state; readable for diagnosis and tests.
extern PFCLOCK_FUNC pf_act_clock;
extern PFCLOCK_FUNC pf_act_stat_clock;
extern PFCLOCK_FUNC pf_act_runtime_clock;
extern int posix_clock_source;   // -1 until chosen
extern QOR_UINT pfclks_per_mu10;
extern QOR_UINT pfclks_per_mu;
extern QOR_UINT pfclk_null_time10;
extern QOR_UINT pfclk_null_time;
extern QOR_UINT pfset_called;
extern QOR_UINT max_pfclock_val;
extern QOR_UINT max_interval_sec;
extern const std::uint64_t max_pfnanoclock_val;
