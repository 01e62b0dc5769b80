// Basis::Timer: the runtime's clocks and the text form of microsecond
// timestamps.
//
// getMicroTimer() and getHiPerfTimer() call through pointers that are fixed
// on first use: both become the gettimeofday microsecond clock, and tick
// counts are then microseconds (convertTickCountToUs is the identity). The
// switch happens once, under the timer mutex; readers take no lock.
//
// formatTimestamp writes microseconds since 1970 as
//   YYYY-MM-DD{T| }hh:mm:ss[.ffffff|.fff][zone]
// into buffer, cut to bufSize - 1 characters and always terminated (bufSize
// at least 1); 0 gives "<none>". The local offset it shows is computed once.
// parseTimestamp reads the forms formatTimestamp writes and the compact ones
// (YYMMDD, hh, hhmm, hhmmss, zone +hh, +hhmm, +hh:mm), returning UTC
// microseconds; any other text raises ERR_BASE_TIMESTAMP with the whole text
// as "timestamp", and dates outside 1970-9999 raise kub::time_date's error.
#ifndef RUNTIME_IMPL_TIMER_H
#define RUNTIME_IMPL_TIMER_H

#include <stddef.h>
#include <stdint.h>

namespace Basis {

class Timer {
public:
    enum TimestampFormat {
        TF_ZONE_LOCAL = 0,
        TF_ZONE_UTC = 1,
        TF_ZONE_FIRST = 0,
        TF_ZONE_LAST = 1,
        TF_ZONE_DELTA = 1,
        TF_ZONE_MASK = 15,
        TF_FORM_SHORT = 0,
        TF_FORM_LONG = 16,
        TF_FORM_ISO = 32,
        TF_FORM_FIRST = 0,
        TF_FORM_LAST = 16,
        TF_FORM_DELTA = 16,
        TF_FORM_MASK = 240,
        TF_PREC_USEC = 0,
        TF_PREC_MSEC = 256,
        TF_PREC_SEC = 512,
        TF_PREC_FIRST = 0,
        TF_PREC_LAST = 512,
        TF_PREC_DELTA = 256,
        TF_PREC_MASK = 3840
    };

    typedef uint64_t (*TimerFunction)();
    typedef uint64_t (*ConvertFunction)(uint64_t ticks);

    static uint64_t getMicroTimer() { return __atomic_load_n(&s_fMicroTimer, __ATOMIC_ACQUIRE)(); }
    static uint64_t getHiPerfTimer() { return __atomic_load_n(&s_fHiPerfTimer, __ATOMIC_ACQUIRE)(); }
    // Only for tick counts of getHiPerfTimer, whose first use sets the conversion.
    static uint64_t convertTickCountToUs(uint64_t ticks)
    {
        return __atomic_load_n(&s_fHiPerfTimerConvert, __ATOMIC_ACQUIRE)(ticks);
    }

    // time(NULL), sign-extended.
    static uint64_t getTimer();
    static void initializeTimezone();

    static char* formatTimestamp(uint64_t usec, char* buffer, size_t bufSize, int flags);
    static uint64_t parseTimestamp(const char* timestamp);

    static TimerFunction s_fMicroTimer;
    static TimerFunction s_fHiPerfTimer;
    static ConvertFunction s_fHiPerfTimerConvert;
    // Local time minus UTC in microseconds; -1 until computed.
    static int64_t s_TimeZone;
};

}  // namespace Basis

#endif
