// Local date and time, the local offset from UTC, and the current time in
// milliseconds and as kub::time_stamp values.
//
// DateTime is the local time broken into eight 16-bit fields (Milliseconds is
// always 0 when read from the clock); written to a stream it reads
// "DD.MM.YYYY hh:mm:ss mmm Www", leaving the stream's format as it was.
// timeZoneDelta() is local time minus UTC in milliseconds (seconds ignored).
// Only reentrant calls of the platform are used; nothing is kept.
#ifndef RUNTIME_SYSTEM_SYSTIME_H
#define RUNTIME_SYSTEM_SYSTIME_H

#include <stdint.h>
#include <time.h>

#include "kub/ext/time"
#include "kub/iosfwd"

namespace System {

struct DateTime {
    uint16_t Year;
    uint16_t Month;      // 1-12
    uint16_t DayOfWeek;  // 0 Sunday to 6 Saturday
    uint16_t Day;        // 1-31
    uint16_t Hour;
    uint16_t Minute;
    uint16_t Second;
    uint16_t Milliseconds;

    static void getLocalDateTime(DateTime& now);
};

static_assert(sizeof(DateTime) == 16, "eight 16-bit fields");

kub::ostream& operator<<(kub::ostream& os, const DateTime& adt);

int timeZoneDelta();

// localtime_r when asLocalTime, else gmtime_r.
void EmergencyLocalOrGmtTime(time_t clk, struct tm& tim, bool asLocalTime);

// Milliseconds since 1970-01-01 00:00 on the local and on the UTC clock.
uint64_t getSystemMilliTimeLocal();
uint64_t getSystemMilliTimeUTC();

// The same as time stamps, whose micros() read back the clock's milliseconds
// exactly; the stamp's overflow errors pass to the caller.
kub::time_stamp getSystemTimeUTC();
kub::time_stamp getSystemTimeLocal();

}  // namespace System

#endif
