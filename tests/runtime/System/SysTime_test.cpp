// Local date-time fields and text, the local offset from UTC in several
// zones, and the millisecond clocks.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <sys/time.h>
#include <time.h>

#include <string>

#include "kub/ios"
#include "kub/sstream"
#include "kub/string"
#include "runtime/System/SysTime.h"

// These names follow the linker's --wrap option: with --wrap=gettimeofday, calls to gettimeofday
// go to __wrap_gettimeofday, and __real_gettimeofday reaches the library's function. Both need C
// linkage so that their names match.
extern "C" int __real_gettimeofday(struct timeval* tv, void* tz);

namespace {

// While set, the time gettimeofday answers.
const struct timeval* fixedNow = nullptr;

}  // namespace

// Passes through to the real clock unless a test has set fixedNow; then tz is left untouched and
// the call reports success.
extern "C" int __wrap_gettimeofday(struct timeval* tv, void* tz)
{
    if (fixedNow == nullptr)
        return __real_gettimeofday(tv, tz);
    *tv = *fixedNow;
    return 0;
}

namespace {

kub::allocator& heap() { return kub_extern::getKubMallocAllocator(); }

// Sets TZ for the life of the object.
struct ZoneSetting {
    // tzset follows every change of TZ, here and in the destructor, because localtime_r isn't
    // required to look at the variable again by itself.
    explicit ZoneSetting(const char* tz)
    {
        const char* old = ::getenv("TZ");
        had_ = old != nullptr;
        if (had_)
            old_ = old;
        ::setenv("TZ", tz, 1);
        ::tzset();
    }
    ~ZoneSetting()
    {
        if (had_)
            ::setenv("TZ", old_.c_str(), 1);
        else
            ::unsetenv("TZ");
        ::tzset();
    }
    bool had_;
    std::string old_;
};

std::string text(const System::DateTime& dt)
{
    kub::ostringstream os(heap());
    os << dt;
    const kub::string s = os.str();
    return std::string(s.data(), s.length());
}

TEST(SysTime, DateTimeText)
{
    // The fields are year, month, weekday, day, hour, minute, second and milliseconds. They are
    // printed as they stand: nothing checks that the weekday fits the date. Weekdays 7 and 15 both
    // print as Sun, so values beyond 6 aren't reduced modulo 7, which would make 15 a Mon. Widths
    // are minimums: 812 becomes 0812, but hour 100 and 1000 milliseconds keep all their digits.
    struct Row {
        System::DateTime dt;
        const char* expected;
    } rows[] = {
        {{2024, 3, 2, 5, 14, 7, 9, 0}, "05.03.2024 14:07:09 000 Tue"},
        {{1999, 12, 6, 31, 23, 59, 59, 999}, "31.12.1999 23:59:59 999 Sat"},
        {{2024, 1, 0, 1, 0, 0, 0, 5}, "01.01.2024 00:00:00 005 Sun"},
        {{812, 1, 7, 1, 0, 0, 0, 0}, "01.01.0812 00:00:00 000 Sun"},
        {{2024, 1, 15, 1, 0, 0, 0, 0}, "01.01.2024 00:00:00 000 Sun"},
        {{2024, 1, 1, 1, 100, 0, 0, 1000}, "01.01.2024 100:00:00 1000 Mon"},
    };
    for (const Row& r : rows)
        EXPECT_EQ(r.expected, text(r.dt));
}

TEST(SysTime, DateTimeTextLeavesTheStreamFormat)
{
    kub::ostringstream os(heap());
    // Every setting here would spoil the date if the inserter used it, and a width is normally
    // reset to 0 by the first formatted output. The inserter must neither apply nor consume them.
    os.fill('*');
    os.width(7);
    os.setf(kub::ios_base::hex, kub::ios_base::basefield);
    os.setf(kub::ios_base::left, kub::ios_base::adjustfield);
    os.setf(kub::ios_base::showpos);
    const kub::ios_base::fmtflags flags = os.flags();
    const System::DateTime dt = {2024, 3, 2, 5, 14, 7, 9, 0};
    os << dt;
    EXPECT_EQ('*', os.fill());
    EXPECT_EQ(7, os.width());
    EXPECT_EQ(flags, os.flags());
    // Shows that the settings still work: 255 is "ff" in hex, left-aligned and filled with '*' to
    // width 7.
    os << 255;
    const kub::string s = os.str();
    EXPECT_EQ("05.03.2024 14:07:09 000 Tueff*****", std::string(s.data(), s.length()));
}

TEST(SysTime, LocalDateTimeIsTheLocalClock)
{
    ZoneSetting zone("XST-05:30");
    // The fields can be compared with "before" only if the second didn't change while they were
    // read; otherwise the loop tries again, up to three times.
    for (int attempt = 0; attempt < 3; ++attempt) {
        const time_t before = ::time(nullptr);
        System::DateTime now;
        System::DateTime::getLocalDateTime(now);
        if (::time(nullptr) != before)
            continue;  // a second passed: read again
        struct tm tim;
        ::localtime_r(&before, &tim);
        EXPECT_EQ(tim.tm_year + 1900, now.Year);
        EXPECT_EQ(tim.tm_mon + 1, now.Month);
        EXPECT_EQ(tim.tm_wday, now.DayOfWeek);
        EXPECT_EQ(tim.tm_mday, now.Day);
        EXPECT_EQ(tim.tm_hour, now.Hour);
        EXPECT_EQ(tim.tm_min, now.Minute);
        EXPECT_EQ(tim.tm_sec, now.Second);
        // The local date-time is made from whole seconds, so the milliseconds stay 0.
        EXPECT_EQ(0, now.Milliseconds);
        return;
    }
    FAIL() << "the clock did not stand still for a second";
}

// Zones far from UTC give a different local date for much of the day, and
// the offset must come out the same whichever day it is.
TEST(SysTime, TimeZoneDelta)
{
    // POSIX zone texts count the hours west of UTC, so their sign is the reverse of the delta:
    // "XST-05:30" is ahead of UTC by 5.5 * 3600 * 1000 = 19800000 ms, and "XST09:30" is behind by
    // 34200000.
    struct Row {
        const char* tz;
        int expected;
    } rows[] = {
        {"UTC0", 0},
        {"XST-05:30", 19800000},
        {"XST09:30", -34200000},
        {"XST-14", 50400000},
        {"XST12", -43200000},
        {"XST-00:45", 2700000},
    };
    for (const Row& r : rows) {
        ZoneSetting zone(r.tz);
        EXPECT_EQ(r.expected, System::timeZoneDelta()) << r.tz;
    }
}

TEST(SysTime, MilliClocks)
{
    struct timeval before, after;
    ::gettimeofday(&before, nullptr);
    // The reading is taken between two calls of gettimeofday and must lie between them, with
    // microseconds cut to milliseconds in the same way.
    const uint64_t utc = System::getSystemMilliTimeUTC();
    ::gettimeofday(&after, nullptr);
    EXPECT_GE(utc, uint64_t(before.tv_sec) * 1000 + before.tv_usec / 1000);
    EXPECT_LE(utc, uint64_t(after.tv_sec) * 1000 + after.tv_usec / 1000);
    // 2^32 milliseconds are less than 50 days after 1970, so a present time cut to 32 bits could
    // never pass.
    EXPECT_GT(utc, 1ull << 32) << "kept in 64 bits";

    ZoneSetting zone("XST-05:30");
    const uint64_t local = System::getSystemMilliTimeLocal();
    // The local time is cut to whole seconds and UTC is read a moment later, so the difference may
    // be up to about a second below zero; two seconds leave room for that.
    const int64_t diff = int64_t(local) - int64_t(System::getSystemMilliTimeUTC() + 19800000);
    EXPECT_LT(diff, 2000);
    EXPECT_GT(diff, -2000);
    EXPECT_EQ(0u, local % 1000) << "local time has whole seconds";

    const kub::time_stamp stamp = System::getSystemTimeUTC();
    // Shifting out the low TIME_mnt_bit_sz bits of the key leaves the seconds.
    const int64_t seconds = int64_t(stamp.get_key() >> kub::TIME_mnt_bit_sz);
    EXPECT_LE(seconds - int64_t(::time(nullptr)), 1);
    EXPECT_GE(seconds - int64_t(::time(nullptr)), -2);
    const kub::time_stamp localStamp = System::getSystemTimeLocal();
    const int64_t localSeconds = int64_t(localStamp.get_key() >> kub::TIME_mnt_bit_sz);
    EXPECT_LE(localSeconds - seconds - 19800, 2);
    EXPECT_GE(localSeconds - seconds - 19800, -2);
}

// The clock stamp reads back the milliseconds it was made from, at every
// millisecond of a second, whatever microseconds below them the clock had.
TEST(SysTime, ClockStampReadsBackItsMilliseconds)
{
    struct Row {
        time_t sec;
        suseconds_t usecBelowMillis;
    } const rows[] = {
        {1704450030, 0},    // 2024-01-05 10:20:30
        {1704450030, 1},
        {1704450030, 999},
        {0, 500},
        {INT32_MAX, 999},  // the last second of a 32-bit clock
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(std::to_string(r.sec) + " s, " + std::to_string(r.usecBelowMillis) + " us");
        int wrong = 0, first = -1;
        for (int ms = 0; ms < 1000; ++ms) {
            struct timeval now;
            now.tv_sec = r.sec;
            // The largest value is 999 * 1000 + 999 = 999999, so the time never leaves its second.
            now.tv_usec = ms * 1000 + r.usecBelowMillis;
            fixedNow = &now;
            const uint64_t millis = System::getSystemMilliTimeUTC();
            const kub::time_stamp stamp = System::getSystemTimeUTC();
            // Reset at once, as it points to a variable of this pass and the test framework should
            // see the real clock again.
            fixedNow = nullptr;
            const bool ok = millis == uint64_t(r.sec) * 1000 + ms && stamp.seconds() == uint64_t(r.sec) &&
                            stamp.micros() == uint32_t(ms) * 1000;
            // The count rises only on a mismatch, and its old value 0 marks the first one. One
            // line per row is reported this way instead of up to a thousand.
            if (!ok && wrong++ == 0)
                first = ms;
        }
        EXPECT_EQ(0, wrong) << "first at millisecond " << first;
    }
    // 123999 us is cut to 123 ms, not rounded up, so the text ends in .123000.
    struct timeval now = {1704450030, 123999};
    fixedNow = &now;
    const kub::time_stamp stamp = System::getSystemTimeUTC();
    fixedNow = nullptr;
    char buf[40];
    EXPECT_STREQ("2024-01-05 10:20:30.123000", stamp.c_str(buf, kub::ISO));
}

}  // namespace
