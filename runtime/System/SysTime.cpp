#include "runtime/System/SysTime.h"

#include <sys/time.h>

#include "kub/ios"
#include "kub/ostream"

namespace System {

namespace {

// Indexed by DayOfWeek & 7.
const char* const WEEKDAY_NAMES[8] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};

// The local date minus the UTC date in days, indexed by local weekday + 6 -
// UTC weekday; -2 marks a combination that cannot occur.
const int32_t weekdayDifference[13] = {1, -2, -2, -2, -2, -1, 0, 1, -2, -2, -2, -2, -1};

kub::time_stamp timeStampOfMillis(uint64_t millis)
{
    // Both clocks come from a 32-bit time_t, far below the stamp's last
    // second, so no fraction carries the stamp past its range. The fraction
    // is the one that micros() reads back as the milliseconds.
    kub::time_stamp stamp(millis / 1000);
    stamp.set_micros(static_cast<uint32_t>(millis % 1000 * 1000));
    return stamp;
}

}  // namespace

void DateTime::getLocalDateTime(DateTime& now)
{
    struct tm tim;
    EmergencyLocalOrGmtTime(::time(nullptr), tim, true);
    now.Year = uint16_t(tim.tm_year + 1900);
    now.Month = uint16_t(tim.tm_mon + 1);
    now.DayOfWeek = uint16_t(tim.tm_wday);
    now.Day = uint16_t(tim.tm_mday);
    now.Hour = uint16_t(tim.tm_hour);
    now.Minute = uint16_t(tim.tm_min);
    now.Second = uint16_t(tim.tm_sec);
    now.Milliseconds = 0;
}

kub::ostream& operator<<(kub::ostream& os, const DateTime& adt)
{
    kub::ostream_guard guard(os);
    os.exceptions(kub::ios_base::goodbit);
    // Plain decimal fields whatever the caller's base, sign or adjustment.
    os.flags(kub::ios_base::dec);
    os.fill('0');
    os.width(2);
    os << adt.Day << ".";
    os.width(2);
    os << adt.Month << ".";
    os.width(4);
    os << adt.Year << " ";
    os.width(2);
    os << adt.Hour << ":";
    os.width(2);
    os << adt.Minute << ":";
    os.width(2);
    os << adt.Second << " ";
    os.width(3);
    os << adt.Milliseconds << " " << WEEKDAY_NAMES[adt.DayOfWeek & 7];
    return os;
}

int timeZoneDelta()
{
    kub::initializeTimeGlobalData();
    const time_t now = ::time(nullptr);
    struct tm local, utc;
    EmergencyLocalOrGmtTime(now, local, true);
    EmergencyLocalOrGmtTime(now, utc, false);
    const int32_t days = weekdayDifference[local.tm_wday + 6 - utc.tm_wday];
    if (days == -2)
        return 0;
    return ((local.tm_min - utc.tm_min) + ((local.tm_hour - utc.tm_hour) + 24 * days) * 60) * 60000;
}

void EmergencyLocalOrGmtTime(time_t clk, struct tm& tim, bool asLocalTime)
{
    if (asLocalTime)
        ::localtime_r(&clk, &tim);
    else
        ::gmtime_r(&clk, &tim);
}

uint64_t getSystemMilliTimeLocal()
{
    DateTime now;
    DateTime::getLocalDateTime(now);
    const uint64_t days = kub::time_date(now.Year, now.Month, now.Day).days();
    return days * 86400000ull + ((now.Hour * 60ull + now.Minute) * 60 + now.Second) * 1000 + now.Milliseconds;
}

uint64_t getSystemMilliTimeUTC()
{
    struct timeval tv;
    ::gettimeofday(&tv, nullptr);
    return uint64_t(tv.tv_sec) * 1000 + uint64_t(tv.tv_usec) / 1000;
}

kub::time_stamp getSystemTimeUTC() { return timeStampOfMillis(getSystemMilliTimeUTC()); }

kub::time_stamp getSystemTimeLocal() { return timeStampOfMillis(getSystemMilliTimeLocal()); }

}  // namespace System
