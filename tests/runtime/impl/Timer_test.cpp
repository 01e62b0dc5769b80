// The runtime's clocks and the text form of microsecond timestamps, both
// directions; expected values of the larger rows come from Python's datetime.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <sys/time.h>
#include <time.h>

#include <string>
#include <thread>
#include <vector>

#include "kub/exception"
#include "runtime/impl/Timer.h"
#include "support/assert_capture.h"

namespace {

using Basis::Timer;

// The pointers as they stand before anything in this program read a clock.
const Timer::TimerFunction g_initialMicro = Timer::s_fMicroTimer;
const Timer::TimerFunction g_initialHiPerf = Timer::s_fHiPerfTimer;

// Puts the process in time zone `tz` for one scope. Timer keeps its local offset in s_TimeZone,
// and a change of TZ alone leaves that value as it is, so both ends of the scope set it to -1,
// which makes the next local format work it out again.
struct ZoneSetting {
    explicit ZoneSetting(const char* tz)
    {
        // getenv points into the environment, which the setenv below may overwrite, so the value
        // is copied. had_ keeps a TZ that was unset apart from one that was set but empty.
        const char* old = ::getenv("TZ");
        had_ = old != nullptr;
        if (had_)
            old_ = old;
        ::setenv("TZ", tz, 1);
        ::tzset();
        Timer::s_TimeZone = -1;
    }
    ~ZoneSetting()
    {
        if (had_)
            ::setenv("TZ", old_.c_str(), 1);
        else
            ::unsetenv("TZ");
        ::tzset();
        Timer::s_TimeZone = -1;
    }
    bool had_;
    std::string old_;
};

uint64_t wallMicros()
{
    struct timeval tv;
    ::gettimeofday(&tv, nullptr);
    // Widened before the multiplication, so the product is computed in 64 bits whatever the size
    // of time_t.
    return uint64_t(tv.tv_sec) * 1000000 + tv.tv_usec;
}

TEST(Timer, ClocksSwitchToMicrosecondsOnFirstUse)
{
    EXPECT_NE(g_initialMicro, g_initialHiPerf);
    // Sized before the threads start: each writes only its own element, and no reallocation can
    // move it under them.
    std::vector<uint64_t> readings(4);
    const uint64_t before = wallMicros();
    std::vector<std::thread> threads;
    // Threads 0 and 2 call getHiPerfTimer, 1 and 3 getMicroTimer, so the first uses of both clocks
    // may overlap.
    for (size_t i = 0; i < readings.size(); ++i)
        threads.emplace_back([&readings, i] { readings[i] = i % 2 ? Timer::getMicroTimer() : Timer::getHiPerfTimer(); });
    for (std::thread& t : threads)
        t.join();
    const uint64_t after = wallMicros();
    // Lying between two gettimeofday readings shows that both clocks count microseconds since
    // 1970, not ticks from some other start.
    for (uint64_t r : readings) {
        EXPECT_GE(r, before);
        EXPECT_LE(r, after);
    }
    EXPECT_EQ(Timer::s_fMicroTimer, Timer::s_fHiPerfTimer);
    EXPECT_NE(g_initialMicro, Timer::s_fMicroTimer);
    EXPECT_EQ(123456789012345ull, Timer::convertTickCountToUs(123456789012345ull));
    const int64_t seconds = int64_t(Timer::getTimer());
    // time() is read after getTimer(), so the difference is 0, or -1 when a second boundary falls
    // between the two calls.
    EXPECT_LE(seconds - int64_t(::time(nullptr)), 0);
    EXPECT_GE(seconds - int64_t(::time(nullptr)), -1);
}

// Runs formatTimestamp on a buffer one byte longer than the size it is told. The extra byte starts
// as 'X' and must stay so: with size 4, indexes 0 to 3 may be written, index 4 may not.
std::string format(uint64_t usec, int flags, size_t size = 64)
{
    std::vector<char> buffer(size + 1, 'X');
    const char* result = Timer::formatTimestamp(usec, buffer.data(), size, flags);
    EXPECT_EQ(buffer.data(), result);
    EXPECT_EQ('X', buffer[size]) << "wrote past the buffer";
    return buffer.data();
}

TEST(Timer, FormatUtc)
{
    const int UTC = Timer::TF_ZONE_UTC;
    struct Row {
        uint64_t usec;
        int flags;
        size_t size;
        const char* expected;
    } rows[] = {
        {0, 0, 64, "<none>"},
        {0, 0, 4, "<no"},
        {0, UTC, 1, ""},
        {1000000, UTC, 64, "1970-01-01 00:00:01.000000Z"},
        {1000000, UTC | Timer::TF_PREC_SEC, 64, "1970-01-01 00:00:01Z"},
        {1000000, UTC | Timer::TF_FORM_ISO | Timer::TF_PREC_MSEC, 64, "1970-01-01T00:00:01.000Z"},
        {1709647629123456ull, UTC | Timer::TF_FORM_ISO, 64, "2024-03-05T14:07:09.123456Z"},
        {1709647629123456ull, UTC | Timer::TF_FORM_LONG, 64, "2024-03-05 14:07:09.123456Z"},
        {1709647629123456ull, UTC | Timer::TF_FORM_LONG | Timer::TF_PREC_MSEC, 64, "2024-03-05 14:07:09.123Z"},
        {1709647629123456ull, UTC | Timer::TF_PREC_MSEC, 64, "2024-03-05 14:07:09.123Z"},
        // Zone and precision values outside the named ones.
        {1709647629123456ull, 2, 64, "2024-03-05 14:07:09.123456"},
        {1709647629123456ull, 2 | Timer::TF_FORM_ISO, 64, "2024-03-05T14:07:09.123456Z"},
        {1709647629123456ull, UTC | 768, 64, "2024-03-05 14:07:09Z"},
        {1709647629123456ull, UTC | 48, 64, "2024-03-05 14:07:09.123456Z"},
        {951845400000000ull, UTC | Timer::TF_FORM_ISO | Timer::TF_PREC_SEC, 64, "2000-02-29T17:30:00Z"},
        {2147483647999999ull, UTC, 64, "2038-01-19 03:14:07.999999Z"},
        {1000005, UTC | Timer::TF_PREC_MSEC, 64, "1970-01-01 00:00:01.000Z"},
        {1709647629123456ull, UTC | Timer::TF_FORM_ISO, 11, "2024-03-05"},
    };
    for (const Row& r : rows)
        EXPECT_EQ(r.expected, format(r.usec, r.flags, r.size)) << r.usec << " " << r.flags;
}

TEST(Timer, FormatLocal)
{
    // The sign in a POSIX TZ string is the reverse of the printed offset: "XST-01" lies east of
    // UTC, so 14:07:09 UTC becomes 15:07:09+01:00, and "XST05:30" gives 08:37:09-05:30. Without a
    // form flag the local text carries no offset.
    struct Row {
        const char* tz;
        int flags;
        const char* expected;
    } rows[] = {
        {"XST-01", Timer::TF_FORM_LONG | Timer::TF_PREC_MSEC, "2024-03-05 15:07:09.123+01:00"},
        {"XST-01", Timer::TF_PREC_SEC, "2024-03-05 15:07:09"},
        {"XST-01", Timer::TF_FORM_ISO, "2024-03-05T15:07:09.123456+01:00"},
        {"XST05:30", Timer::TF_FORM_ISO | Timer::TF_PREC_SEC, "2024-03-05T08:37:09-05:30"},
        {"UTC0", Timer::TF_FORM_LONG | Timer::TF_PREC_SEC, "2024-03-05 14:07:09+00:00"},
        {"XST-14", Timer::TF_FORM_LONG | Timer::TF_PREC_SEC, "2024-03-06 04:07:09+14:00"},
    };
    for (const Row& r : rows) {
        // Built anew for each row, so no row formats with the offset computed for the row before.
        ZoneSetting zone(r.tz);
        EXPECT_EQ(r.expected, format(1709647629123456ull, r.flags)) << r.tz;
    }
}

TEST(Timer, LocalOffsetIsComputedOnce)
{
    ZoneSetting zone("XST-01");
    EXPECT_EQ("2024-03-05 15:07:09+01:00", format(1709647629123456ull, Timer::TF_FORM_LONG | Timer::TF_PREC_SEC));
    // One hour in microseconds, positive to the east.
    EXPECT_EQ(3600000000ll, Timer::s_TimeZone);
    ::setenv("TZ", "XST-02", 1);
    ::tzset();
    // TZ moved on without s_TimeZone being set back to -1: the clock digits follow the new zone
    // (16:07), while the suffix still comes from the stored offset (+01:00).
    EXPECT_EQ("2024-03-05 16:07:09+01:00", format(1709647629123456ull, Timer::TF_FORM_LONG | Timer::TF_PREC_SEC));
}

TEST(Timer, Parse)
{
    // Text without a zone counts as UTC, and an offset is subtracted: 01:00-01:30 is 02:30 UTC, or
    // 9000 seconds. Hours and days may run over: T30:00 is 30 hours, and 1970-02-30 is day 60
    // after the epoch, the same as March 2. A fraction is one of a second even after bare hours,
    // so T12,25 is 43200.25 seconds.
    struct Row {
        const char* text;
        uint64_t expected;
    } rows[] = {
        {"1970-01-02", 86400000000ull},
        {"1970:01:02", 86400000000ull},
        {"1970-01-01T00:00:01.5Z", 1500000},
        {"1970-01-01 01:00:00+01:00", 0},
        {"1970-01-01T010000+0100", 0},
        {"1970-01-01T01:00-01:30", 9000000000ull},
        {"700101T120000Z", 43200000000ull},
        {"700101T12", 43200000000ull},
        {"1970-01-01T1", 3600000000ull},
        {"1970-01-01T12", 43200000000ull},
        {"1970-01-01T1230", 45000000000ull},
        {"1970-01-01T123015", 45015000000ull},
        {"1970-01-01T12:30", 45000000000ull},
        {"1970-01-01T12,25Z", 43200250000ull},
        {"1970-01-01T00:00:00.000001", 1},
        {"1970-01-01T00:00:00.123456", 123456},
        {"1970-01-01T30:00", 108000000000ull},
        {"1970-01-01T00:00+00", 0},
        {"1970-01-02T00:00+24", 0},
        {"1970-01-31T00:00-0100", 2595600000000ull},
        {"1970-02-30", 5184000000000ull},
        {"2024-03-05T14:07:09.123456Z", 1709647629123456ull},
        {"2024-03-05 15:07:09.123+01:00", 1709647629123000ull},
        {"2000-02-29T12:00:00-05:30", 951845400000000ull},
        {"9999-12-31T23:59:59.999999Z", 253402300799999999ull},
        {"2038-01-19T03:14:08Z", 2147483648000000ull},
    };
    for (const Row& r : rows) {
        // Caught inside the loop, so a row that throws is reported with its text and the remaining
        // rows still run.
        try {
            EXPECT_EQ(r.expected, Timer::parseTimestamp(r.text)) << r.text;
        } catch (const kub::exception& e) {
            ADD_FAILURE() << r.text << ": " << DescribeException(e).message;
        }
    }
}

TEST(Timer, ParseRefusesMalformedText)
{
    const char* rows[] = {
        "19700101T12",                  // eight characters before "T"
        "1970-01-01T12:00:00.1234567",  // seven fraction digits
        "1970-01-01X",
        "",
        "abc",
        "1970",
        "1970-01x01",
        "1970-01-01T",
        "1970-01-01T123Z",
        "1970-01-01T12345",
        "1970-01-01T12x",
        "1970-01-01T12:00:00Zx",
        "1970-01-01T12:00:00+1",
        "1970-01-01T12:00:00+123",
        "1970-01-01T12:00:00+01:00x",
        "1970-01-01T12:00:00 ",
        "1970-01-01T00:00+01:00",  // before 1970 in UTC
        "4294969266-01-01",        // a year past 32 bits does not wrap to 1970
    };
    for (const char* text : rows) {
        try {
            const uint64_t v = Timer::parseTimestamp(text);
            ADD_FAILURE() << text << " gave " << v;
        } catch (const kub::exception& e) {
            const RaisedAssert r = DescribeException(e);
            // 4294969266 is 2^32 + 1970, so a year cut to 32 bits would pass as 1970. For this row
            // any nonzero error number will do; number, message and argument are not pinned.
            if (std::string(text) == "4294969266-01-01") {
                EXPECT_NE(0, r.number) << text;
                continue;
            }
            EXPECT_EQ(2100004, r.number) << text;
            EXPECT_EQ("Invaild or unknown timestamp format: " + std::string(text), r.message);
            // ASSERT rather than EXPECT: it leaves the test before args[0] is read from an empty
            // list.
            ASSERT_EQ(1u, r.args.size()) << text;
            EXPECT_EQ("timestamp", r.args[0].first);
            EXPECT_EQ(text, r.args[0].second);
        }
    }
}

TEST(Timer, ParseLeavesDateErrorsToTheDate)
{
    // These texts have an accepted layout but a date out of range, so the error must carry a
    // number other than the 2100004 of malformed text.
    for (const char* text : {"1969-12-31", "10000-01-01", "1970-13-01", "690101T00"}) {
        try {
            Timer::parseTimestamp(text);
            ADD_FAILURE() << text;
        } catch (const kub::exception& e) {
            EXPECT_NE(2100004, DescribeException(e).number) << text;
        }
    }
}

TEST(Timer, FormatAndParseAgree)
{
    const int flags = Timer::TF_ZONE_UTC | Timer::TF_FORM_ISO;
    for (uint64_t usec : {1ull, 999999ull, 86399999999ull, 1709647629123456ull, 2147483647999999ull}) {
        EXPECT_EQ(usec, Timer::parseTimestamp(format(usec, flags).c_str())) << usec;
    }
}

}  // namespace
