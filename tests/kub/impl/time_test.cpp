// Date and time values: calendar against Python's datetime (golden file from
// tools/gen_time_golden.py), text layouts, BCD form, arithmetic and the
// overflow sites.
#include "kub/ext/time"

#include <gtest/gtest.h>
#include <stdio.h>
#include <string.h>

#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "time_error_probe.h"

using namespace kub;

namespace {

// Opens and scans the golden file anew on each call, splitting lines at whitespace, so row[0] of a
// result is the kind itself and the data start at row[1]. The checks are non-fatal: with the file
// missing the caller gets an empty vector and its loop body does not run, but the test is already
// marked failed.
std::vector<std::vector<std::string>> goldenRows(const std::string& kind)
{
    std::ifstream f(MERVAK_SOURCE_DIR "/tests/kub/impl/data/time_golden.txt");
    EXPECT_TRUE(f.good()) << "golden file missing";
    std::vector<std::vector<std::string>> rows;
    std::string line;
    while (std::getline(f, line)) {
        std::istringstream in(line);
        std::vector<std::string> words;
        std::string w;
        while (in >> w)
            words.push_back(w);
        // A blank line yields no words, so the emptiness test has to come before words[0] is read.
        if (!words.empty() && words[0] == kind)
            rows.push_back(words);
    }
    // Without this check a kind that is absent from the file would let the callers' loops pass
    // without comparing anything.
    EXPECT_FALSE(rows.empty()) << "no " << kind << " rows";
    return rows;
}

// 64-bit FNV-1a: each byte is xored in before the multiplication. The state carries over from one
// add to the next, so the result depends on the bytes and their order but not on how they were
// split into calls.
struct Fnv {
    uint64_t h = 0xCBF29CE484222325ull;
    void add(const char* s, size_t n)
    {
        // The cast to unsigned char keeps a byte of 0x80 or more from being sign-extended and
        // flipping the upper bits of h.
        for (size_t i = 0; i < n; ++i)
            h = (h ^ static_cast<unsigned char>(s[i])) * 0x100000001B3ull;
    }
};

// Zero-padded to 16 digits, because the result is compared as text with the golden hash; 17 bytes
// leave room for the NUL.
std::string hex64(uint64_t v)
{
    char b[17];
    snprintf(b, sizeof b, "%016llx", static_cast<unsigned long long>(v));
    return b;
}

std::string dateText(uint32_t d, time_formats f)
{
    char b[time_text_size];
    char* end = impl::date2string(d, b, f);
    // The writer must return the address of the terminating NUL, where a caller could go on
    // appending; strlen finds the first NUL independently.
    EXPECT_EQ(end, b + strlen(b));
    return b;
}

// Seconds may exceed one day here: the hour field grows as needed, so 360000 gives "100:00:00".
std::string timeText(int64_t s, time_formats f)
{
    char b[time_text_size];
    char* end = impl::time2string(s, b, f);
    EXPECT_EQ(end, b + strlen(b));
    return b;
}

template <class T>
std::string cText(const T& v, time_formats f)
{
    char b[time_text_size];
    // Filling the buffer first makes sure that a NUL found afterwards was written by c_str and was
    // not left on the stack by chance.
    memset(b, '#', sizeof b);
    // c_str returns the start of the buffer, unlike the impl writers above, which return its end.
    EXPECT_EQ(v.c_str(b, f), b);
    return b;
}

// The fraction counts units of 2^-24 second, so 1 << 23 is half a second; 1 << 24 or more would
// make set_fraction raise.
time_stamp stampOf(uint64_t seconds, uint32_t fraction)
{
    time_stamp t(seconds);
    t.set_fraction(fraction);
    return t;
}

// The order is that of the text columns in the golden rows, which the tests reach by index. JIS
// has no column and is checked on its own.
const time_formats allFormats[] = {ISO, USA, EUR, WEUR, VELD};

// --- Calendar ---

// Every day of the range, both ways: day -> year, month, day, weekday, day of
// year, and year/month/day -> the same day number.
TEST(TimeCalendar, EveryDayAgreesWithPythonDatetime)
{
    // A block row holds the first day, the number of days and one hash over the text lines of all
    // those days, which spares the golden file a line per day.
    for (const auto& row : goldenRows("block")) {
        const uint32_t start = static_cast<uint32_t>(std::stoul(row[1]));
        const uint32_t count = static_cast<uint32_t>(std::stoul(row[2]));
        // A differing hash does not tell which day is wrong, so the trace carries the block's
        // start and the generator call for that block.
        SCOPED_TRACE("block " + row[1] + " (tools/gen_time_golden.py --dump " + row[1] + ")");
        Fnv fnv;
        int reverseMismatches = 0;
        for (uint32_t d = start; d < start + count; ++d) {
            const time_date date(d);
            uint16_t y, m, dd;
            date.year_month_day(y, m, dd);
            char line[64];
            // These bytes, with the blanks and the newline, are what gets hashed, so a change of
            // the format here needs the same change in the generator and a new golden file. The
            // returned n leaves out the NUL, which is therefore not hashed.
            const int n = snprintf(line, sizeof line, "%u %u %u %u %d %d\n", d, y, m, dd, date.week_day(),
                                   date.day_of_year());
            fnv.add(line, static_cast<size_t>(n));
            // The counter is raised just for a mismatch, thanks to the short circuit, and goes on
            // counting after the fifth one, so the output stays short while the total below is
            // complete.
            if (time_date(y, m, dd).days() != d && reverseMismatches++ < 5)
                ADD_FAILURE() << "ymd -> day of " << line;
        }
        EXPECT_EQ(hex64(fnv.h), row[3]);
        EXPECT_EQ(reverseMismatches, 0);
    }
}

// The accessors that compute directly from a day number, and the stamp forms.
TEST(TimeCalendar, AccessorsAgreeAcrossTypes)
{
    // Days next to calendar edges: 59 is 1970-03-01, 789 is 1972-02-29, 11016 is 2000-02-29, 47481
    // and 47482 are the turn from 2099 to 2100, and 2932896 is 9999-12-31.
    const uint32_t days[] = {0, 59, 789, 11016, 19723, 47481, 47482, 1000000, 2932896};
    for (uint32_t d : days) {
        SCOPED_TRACE(d);
        const time_date date(d);
        // The last second of the day, so that a division which rounded up would land on the next
        // day. The cast is needed because day 2932896 times 86400 does not fit 32 bits.
        const time_stamp t(static_cast<uint64_t>(d) * 86400 + 86399);
        uint16_t y1, m1, d1, y2, m2, d2;
        date.year_month_day(y1, m1, d1);
        t.year_month_day(y2, m2, d2);
        EXPECT_EQ(y1, y2);
        EXPECT_EQ(m1, m2);
        EXPECT_EQ(d1, d2);
        EXPECT_EQ(date.year(), y1);
        EXPECT_EQ(date.month(), m1);
        EXPECT_EQ(date.day(), d1);
        EXPECT_EQ(t.year(), y1);
        EXPECT_EQ(t.day(), d1);
        EXPECT_EQ(t.month(), m1);
        EXPECT_EQ(t.week_day(), date.week_day());
        EXPECT_EQ(t.day_of_year(), date.day_of_year());
        EXPECT_EQ(t.week_since_epoch(), date.week_since_epoch());
        EXPECT_EQ(t.day_since_epoch(), d);
        EXPECT_EQ(time_date(t), date);
        EXPECT_EQ(time_day(t).seconds(), 86399u);
    }
    EXPECT_EQ(time_date(0u).week_since_epoch(), 0u);   // Thursday of the week from Monday 1969-12-29
    EXPECT_EQ(time_date(4u).week_since_epoch(), 1u);   // Monday 1970-01-05
    // Weekdays count from Monday as 1, which makes the epoch's Thursday 4.
    EXPECT_EQ(time_date(0u).week_day(), 4);
}

struct YmdCase {
    uint32_t y, m, d;
    uint32_t days;  // expected day number
};

TEST(TimeCalendar, DateFromYearMonthDay)
{
    // A day beyond the end of its month is carried forward, not refused: 2024-01-61 lies 60 days
    // after day 19723 and gives 19783, the same as 2024-03-01.
    const YmdCase cases[] = {
        {2024, 1, 1, 19723},     // a Monday
        {70, 1, 1, 0},           // two-digit years are 19xx
        {99, 12, 31, 10956},
        {2023, 2, 29, 19417},    // runs on into 2023-03-01
        {2024, 2, 29, 19782},
        {2024, 1, 31 + 29 + 1, 19783},  // day past the month's end: 2024-03-01
        {2100, 2, 29, 47541},    // not a leap year: 2100-03-01
        {2000, 2, 29, 11016},
        {9999, 12, 31, 2932896},
    };
    for (const YmdCase& c : cases) {
        SCOPED_TRACE(std::to_string(c.y) + "-" + std::to_string(c.m) + "-" + std::to_string(c.d));
        EXPECT_EQ(time_date(c.y, c.m, c.d).days(), c.days);
    }
    EXPECT_EQ(time_date(2024u, 1u, 1u).week_day(), 1);
}

// One row of a table of operations that must raise. std::function lets lambdas of different types
// share the table; expected is the complete text that describe builds, including the reported
// line.
struct RaiseCase {
    const char* name;
    std::function<void()> op;
    const char* expected;
};

// Sites whose line is not fixed: class, file, MSG and VAL.
std::string withoutLine(const TimeError& e)
{
    // Unlike describe, this writes MSG and VAL even when they are empty, and leaves out the
    // six-field form.
    return e.cls + " " + e.file + " \"" + e.msg + "\" " + e.val;
}

// Runs each op through raisedBy. An op that raises nothing fails twice, once in raisedBy and once
// here, because its record has an empty class; the remaining rows still run.
void checkRaises(const std::vector<RaiseCase>& cases)
{
    for (const RaiseCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(describe(raisedBy(c.op)), c.expected);
    }
}

TEST(TimeCalendar, OutOfRangeDatesRaise)
{
    // Two ranges are told apart by the class raised: a bad year, month or day number is an
    // overflow_error, while a valid triple whose day count passes 2932896 is a time_overflow_error
    // carrying that count. The infinite stamp falls on day 2932905, nine past the last valid one,
    // so asking for its day raises too.
    checkRaises({
        {"year before 1970", [] { time_date(1969u, 12u, 31u); }, "overflow_error kub/impl/time:353"},
        {"year 0 is 1900", [] { time_date(0u, 1u, 1u); }, "overflow_error kub/impl/time:353"},
        {"year 10000", [] { time_date(10000u, 1u, 1u); }, "overflow_error kub/impl/time:353"},
        {"month 13", [] { time_date(2024u, 13u, 1u); }, "overflow_error kub/impl/time:355"},
        {"month 0", [] { time_date(2024u, 0u, 1u); }, "overflow_error kub/impl/time:355"},
        // Wide values are checked before anything narrows them to 16 bits.
        {"year 67560 (2024 + 65536)", [] { time_date(67560u, 1u, 5u); }, "overflow_error kub/impl/time:353"},
        {"month 65537", [] { time_date(2024u, 65537u, 1u); }, "overflow_error kub/impl/time:355"},
        {"day 0", [] { time_date(2024u, 1u, 0u); }, "overflow_error kub/impl/time:355"},
        {"day 65536", [] { time_date(2024u, 1u, 65536u); }, "overflow_error kub/impl/time:355"},
        {"past 9999-12-31", [] { time_date(9999u, 12u, 32u); },
         "time_overflow_error kub/impl/time:880 \"time_date::time_date(int32_t, int32_t, int32_t)\" 2932897"},
        {"day count", [] { time_date(2932897u); },
         "time_overflow_error kub/ext/time:652 \"time_date::time_date(uint32_t scn)\" 2932897"},
        {"day of the infinite stamp", [] { time_stamp(time_inf).day(); },
         "time_overflow_error kub/ext/time:652 \"time_date::time_date(uint32_t scn)\" 2932905"},
        {"seconds", [] { time_stamp(static_cast<uint64_t>(TIME_max_sec + 1)); },
         "time_overflow_error kub/ext/time:769 \"time_stamp::time_stamp(uint64_t)!\" 253402300800"},
    });
    // The last accepted values, each one below a value refused above. The last second has a zero
    // fraction in its raw form, which is the seconds shifted left by 24 bits.
    EXPECT_EQ(time_date(2932896u).days(), 2932896u);
    EXPECT_EQ(time_stamp(static_cast<uint64_t>(TIME_max_sec)).get_direct(), TIME_max_val);
    // The infinite stamp's year is computed directly.
    EXPECT_EQ(time_stamp(time_inf).year(), 10000);
}

// --- Text layouts ---

TEST(TimeText, DateLayoutsAgreeWithGolden)
{
    // A date row holds the day number in row[1] and its five texts from row[2] on, in the order of
    // allFormats.
    for (const auto& row : goldenRows("date")) {
        const uint32_t d = static_cast<uint32_t>(std::stoul(row[1]));
        SCOPED_TRACE(d);
        for (int i = 0; i < 5; ++i)
            EXPECT_EQ(dateText(d, allFormats[i]), row[2 + i]) << "format " << allFormats[i];
        // For dates JIS is written like ISO. This does not hold for times of day, where JIS uses
        // dots.
        EXPECT_EQ(dateText(d, JIS), row[2]);
        EXPECT_EQ(dateText(d, static_cast<time_formats>(9)), row[4]);  // above 5: EUR
        EXPECT_EQ(cText(time_date(d), USA), row[3]);
    }
}

TEST(TimeText, TimeLayouts)
{
    // Hours have at least two digits and no upper limit: 443045 s is 123 * 3600 + 245, hence 123
    // hours, 4 minutes, 5 seconds. The last row is 2^38 - 1 seconds, the longest positive
    // duration.
    struct Case {
        int64_t seconds;
        time_formats fmt;
        const char* text;
    } const cases[] = {
        {3723, ISO, "01:02:03"},     {3723, USA, "01.02.03"},       {3723, EUR, "01.02.03"},
        {3723, JIS, "01.02.03"},     {3723, WEUR, "01.02.03h"},     {3723, VELD, "010203"},
        {3723, static_cast<time_formats>(7), "01.02.03"},
        {0, ISO, "00:00:00"},        {86400, ISO, "24:00:00"},      {359999, ISO, "99:59:59"},
        {360000, ISO, "100:00:00"},  {443045, WEUR, "123.04.05h"},  {274877906943, VELD, "763549740903"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.seconds);
        EXPECT_EQ(timeText(c.seconds, c.fmt), c.text) << "format " << c.fmt;
    }
    EXPECT_EQ(cText(time_day(3723), WEUR), "01.02.03h");
}

TEST(TimeText, StampLayoutsAgreeWithGolden)
{
    // A stamp row holds the seconds in row[1], the raw fraction in row[2] and the texts from
    // row[3] on.
    for (const auto& row : goldenRows("stamp")) {
        const time_stamp t = stampOf(std::stoull(row[1]), static_cast<uint32_t>(std::stoul(row[2])));
        SCOPED_TRACE(row[1] + " " + row[2]);
        // Texts hold no blanks but ISO's: the golden line splits it in two.
        EXPECT_EQ(cText(t, ISO), row[3] + " " + row[4]);
        // ISO takes up row[3] and row[4], so format i stands at row[4 + i]: USA in row[5] and VELD
        // in row[8].
        for (int i = 1; i < 5; ++i)
            EXPECT_EQ(cText(t, allFormats[i]), row[4 + i]) << "format " << allFormats[i];
    }
}

TEST(TimeText, StampExamples)
{
    // 2024-01-05 10:20:30 plus half a second.
    const time_stamp t = stampOf(1704450030, 1u << 23);
    EXPECT_EQ(cText(t, ISO), "2024-01-05 10:20:30.500000");
    EXPECT_EQ(cText(t, EUR), "05.01.2024-10.20.30.500000");
    EXPECT_EQ(cText(t, WEUR), "Fr05.01.2024-10.20.30h.500000");
    // Micros are derived from the fraction as fraction * 10^6 / 2^24, and half a second is exact
    // in both units.
    EXPECT_EQ(t.micros(), 500000u);
    EXPECT_EQ(cText(stampOf(0, 16), ISO), "1970-01-01 00:00:00");  // 0.95 us truncates to 0
    // 17 units are 1.01 us, which makes 17 the smallest fraction that prints as a microsecond.
    // With zero micros the fractional part is left out altogether, as the line before shows.
    EXPECT_EQ(cText(stampOf(0, 17), ISO), "1970-01-01 00:00:00.000001");
    EXPECT_EQ(cText(time_stamp(time_inf), ISO), "infinite-time");
    EXPECT_TRUE(time_stamp::infinity().is_infinite());
    EXPECT_EQ(cText(time_stamp(time_max), WEUR), "Fr31.12.9999-23.59.59h");
    // Only set_direct reaches beyond the last valid second; such a value has
    // no four-digit year and prints as the infinite one.
    time_stamp beyond;
    beyond.set_direct(TIME_inf_val + TIME_one_def);
    EXPECT_EQ(cText(beyond, WEUR), "infinite-time");
}

TEST(TimeText, DurationLayouts)
{
    // ISO and VELD write a sign for negative values, whereas WEUR writes a plus as well. The
    // minimum, -2^62 units, prints by name; one unit above it truncates toward zero to
    // -274877906943 s, which is 76354974 hours, 9 minutes and 3 seconds with a minus. Negative
    // raws are multiplied or negated after the shift, since shifting a negative value left is
    // undefined before C++20.
    struct Case {
        int64_t raw;
        time_formats fmt;
        const char* text;
    } const cases[] = {
        {-90 * (1ll << 24), ISO, "-00:01:30"},
        {90 * (1ll << 24), WEUR, "+00.01.30h"},
        {90 * (1ll << 24), ISO, "00:01:30"},
        {-(443045ll << 24), ISO, "-123:04:05"},
        {-(1ll << 23), ISO, "00:00:00"},            // -0.5 s: whole seconds truncate to 0
        {-(1ll << 23), WEUR, "+00.00.00h"},
        {TIMEDIF_min_val, ISO, "duration_min"},
        {TIMEDIF_min_val + 1, VELD, "-763549740903"},
        {TIMEDIF_max_val, ISO, "76354974:09:03"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.raw);
        time_diff d;
        // set_direct takes the raw count of 2^-24 second, the way to reach values that are not
        // whole seconds, such as one unit above the minimum.
        d.set_direct(c.raw);
        EXPECT_EQ(cText(d, c.fmt), c.text);
    }
    EXPECT_EQ(cText(time_diff(duration_min), WEUR), "duration_min");
}

// --- BCD form ---

std::string bytesOf(const BCDTimeStamp& b)
{
    std::string s;
    char x[4];
    // The first byte gets no leading blank. A later one needs a blank, two digits and the NUL,
    // which fills x exactly.
    for (int i = 0; i < 8; ++i) {
        snprintf(x, sizeof x, i ? " %02X" : "%02X", b.data_[i]);
        s += x;
    }
    return s;
}

// Copies the bytes unchecked, so a test can build values that the encoder would not produce. The
// parameter type accepts an array of exactly 8 bytes and nothing shorter.
BCDTimeStamp bcdOf(const uint8_t (&bytes)[8])
{
    BCDTimeStamp b;
    memcpy(b.data_, bytes, 8);
    return b;
}

TEST(TimeBcd, EncodesAndDecodes)
{
    const time_stamp t = stampOf(1704450030, 12345);  // 2024-01-05 10:20:30, fraction dropped
    const BCDTimeStamp b = t;
    // The sixteen nibbles are a zero, the digits YYYYMMDDHHMMSS and a closing C: 0 2024 01 05 10
    // 20 30 C.
    EXPECT_EQ(bytesOf(b), "02 02 40 10 51 02 03 0C");
    EXPECT_FALSE(b.is_undefined());
    EXPECT_EQ(time_stamp(b).get_direct(), 1704450030ull << 24);

    // The epoch, 2000-02-29, the example above, 2100-01-01 and the last valid second.
    const uint64_t rows[] = {0, 951782400, 1704450030, 4102444800ull, TIME_max_sec};
    for (uint64_t s : rows) {
        SCOPED_TRACE(s);
        const BCDTimeStamp x = time_stamp(s);
        EXPECT_EQ(time_stamp(x).seconds(), s);
    }
    EXPECT_EQ(bytesOf(time_stamp(static_cast<uint64_t>(TIME_max_sec))), "09 99 91 23 12 35 95 9C");

    // Infinity does not survive the round trip: it is encoded with all date and time digits zero,
    // which counts as undefined and decodes to the epoch.
    const BCDTimeStamp inf = time_stamp(time_inf);
    EXPECT_TRUE(inf.is_undefined());
    EXPECT_EQ(bytesOf(inf), "00 00 00 00 00 00 00 0C");
    EXPECT_EQ(time_stamp(inf).get_direct(), 0u);  // year 0

    // A year before 1970 also decodes to the epoch and does not raise, in contrast to the year,
    // month, day constructor of time_date.
    const uint8_t year1969[8] = {0x01, 0x96, 0x91, 0x23, 0x12, 0x35, 0x95, 0x9C};
    EXPECT_EQ(time_stamp(bcdOf(year1969)).get_direct(), 0u);
    // The day is not checked against the month: 2023-02-31 is 2023-03-03.
    const uint8_t feb31[8] = {0x02, 0x02, 0x30, 0x23, 0x10, 0x00, 0x00, 0x0C};
    EXPECT_EQ(time_stamp(bcdOf(feb31)).get_direct(), static_cast<uint64_t>(time_date(2023u, 3u, 3u).days()) * 86400 << 24);
}

TEST(TimeBcd, InvalidFieldsRaiseWithAllSixValues)
{
    // The digits are weighted without regard to their size, and the sums are what the error
    // reports. Day nibbles 1 and A, then 5 in the next byte, hold A and 5 as the day, thus 10 * 10
    // + 5 = 105. Year nibbles 2 0 F 4 give 2000 + 150 + 4 = 2154, a year within the range, so that
    // row shows that the nibble itself is refused.
    struct Case {
        uint8_t bytes[8];
        const char* fields;  // SEC MIN HRS DAY MNT YRS
    } const cases[] = {
        {{0x02, 0x02, 0x41, 0x30, 0x51, 0x02, 0x03, 0x0C}, "30 20 10 5 13 2024"},  // month 13
        {{0x02, 0x02, 0x40, 0x00, 0x51, 0x02, 0x03, 0x0C}, "30 20 10 5 0 2024"},   // month 0
        {{0x02, 0x02, 0x40, 0x10, 0x01, 0x02, 0x03, 0x0C}, "30 20 10 0 1 2024"},   // day 0
        {{0x02, 0x02, 0x40, 0x13, 0x21, 0x02, 0x03, 0x0C}, "30 20 10 32 1 2024"},  // day 32
        {{0x02, 0x02, 0x40, 0x10, 0x52, 0x42, 0x03, 0x0C}, "30 20 24 5 1 2024"},   // hour 24
        {{0x02, 0x02, 0x40, 0x10, 0x51, 0x06, 0x03, 0x0C}, "30 60 10 5 1 2024"},   // minute 60
        {{0x02, 0x02, 0x40, 0x10, 0x51, 0x02, 0x06, 0x0C}, "60 20 10 5 1 2024"},   // second 60
        // A nibble above 9 is no digit, wherever it stands.
        {{0x02, 0x02, 0x40, 0x1A, 0x51, 0x02, 0x03, 0x0C}, "30 20 10 105 1 2024"},
        {{0x02, 0x0F, 0x40, 0x10, 0x51, 0x02, 0x03, 0x0C}, "30 20 10 5 1 2154"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fields);
        // Building b checks nothing; the error arises when the stamp is constructed from it,
        // inside raisedBy.
        const BCDTimeStamp b = bcdOf(c.bytes);
        EXPECT_EQ(describe(raisedBy([&] { time_stamp t(b); })),
                  std::string("time_conversion_error kub/impl/time:406 [") + c.fields + "]");
    }
}

// --- Time stamp fraction and overflow ---

TEST(TimeStamp, AddMicrosRoundsDownAndChecksTheRange)
{
    // The count becomes mcs * 2^24 / 10^6 units, rounded down: 1 us is 16.78 units and adds 16,
    // 999999 us add 16777199. set_micros rounds up instead, so the two give different raws for the
    // same count.
    struct Case {
        uint64_t start;  // seconds
        uint64_t mcs;
        uint64_t raw;    // expected get_direct()
    } const cases[] = {
        {0, 1, 16},
        {0, 500000, 1ull << 23},
        {0, 999999, 16777199},
        {0, 1000000, 1ull << 24},
        {0, 1000000000000001ull, (1000000000ull << 24) + 16},
        // mcs * 2^24 exceeds 64 bits here.
        {0, 2000000000000ull, 2000000ull << 24},
        {TIME_max_sec, 0, TIME_max_val},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mcs);
        time_stamp t(c.start);
        t.add_micros(c.mcs);
        EXPECT_EQ(t.get_direct(), c.raw);
    }
    // VAL is the raw sum that was refused: the last second's raw value plus 2^24 for a whole
    // second, plus 16 for a microsecond. For the huge count it is 2^63 - 1.
    checkRaises({
        {"one past the last second",
         [] {
             time_stamp t(static_cast<uint64_t>(TIME_max_sec));
             t.add_micros(1000000);
         },
         "time_overflow_error kub/ext/time:861 \"time_stamp::add_micros(uint64_t mcs)\" 4251385135418572800"},
        {"fraction past the last second",
         [] {
             time_stamp t(static_cast<uint64_t>(TIME_max_sec));
             t.add_micros(1);
         },
         "time_overflow_error kub/ext/time:861 \"time_stamp::add_micros(uint64_t mcs)\" 4251385135401795600"},
        {"huge count",
         [] { time_stamp().add_micros(UINT64_MAX); },
         "time_overflow_error kub/ext/time:861 \"time_stamp::add_micros(uint64_t mcs)\" 9223372036854775807"},
    });
}

TEST(TimeStamp, FractionAndMicros)
{
    time_stamp t(100u);
    t.set_micros(250000);
    EXPECT_EQ(t.fraction(), 1u << 22);
    EXPECT_EQ(t.micros(), 250000u);
    EXPECT_EQ(t.seconds(), 100u);
    t.set_fraction(0xFFFFFF);
    // Setting the fraction replaces the old one and leaves the seconds alone, even at the largest
    // value of 2^24 - 1.
    EXPECT_EQ(t.seconds(), 100u);
    EXPECT_EQ(t.micros(), 999999u);
    // One more unit completes the second: the fraction returns to 0 and the carry raises 100 s to
    // 101 s.
    t.add_fraction(1);
    EXPECT_EQ(t.get_direct(), 101ull << 24);
    EXPECT_EQ(raisedBy([&] { t.set_fraction(1u << 24); }).cls, "time_overflow_error");
}

// Every microsecond count reads back as set, through the smallest fraction
// that does: one unit less reads one microsecond less.
TEST(TimeStamp, SetMicrosReadsBackEveryValue)
{
    // On the last valid second set_fraction and set_micros still accept any fraction below a
    // second, whereas add_micros raises there.
    time_stamp t(static_cast<uint64_t>(TIME_max_sec));
    t.set_fraction(0xFFFFFF);  // replaced, not added to
    uint32_t wrong = 0, first = 0;
    for (uint32_t m = 0; m < 1000000; ++m) {
        t.set_micros(m);
        const uint32_t f = t.fraction();
        // The next smaller fraction must read as m - 1. For m = 1 the fraction is 17, and 16 *
        // 10^6 >> 24 is 0. Zero is handled apart because f - 1 would wrap around, and the product
        // needs 64 bits.
        const bool smallest = m == 0 ? f == 0 : ((static_cast<uint64_t>(f) - 1) * 1000000) >> 24 == m - 1;
        // Mismatches are counted and the first is remembered, which keeps a systematic error from
        // printing up to a million failures.
        if ((t.micros() != m || !smallest || t.seconds() != TIME_max_sec) && wrong++ == 0)
            first = m;
    }
    EXPECT_EQ(wrong, 0u) << "first at " << first;
    // The fractions are mcs * 2^24 / 10^6 rounded up: 123456 us is 2071247.98 units and becomes
    // 2071248. Rounding down would make truncation on reading lose a microsecond.
    struct Case {
        uint32_t mcs;
        uint32_t fraction;
        const char* iso;
    } const cases[] = {
        {0, 0, "2024-01-05 10:20:30"},
        {1, 17, "2024-01-05 10:20:30.000001"},
        {15625, 262144, "2024-01-05 10:20:30.015625"},  // exact: 2^24 / 64
        {123456, 2071248, "2024-01-05 10:20:30.123456"},
        {500000, 1u << 23, "2024-01-05 10:20:30.500000"},
        {999999, 16777200, "2024-01-05 10:20:30.999999"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mcs);
        time_stamp s(1704450030u);
        s.set_micros(c.mcs);
        EXPECT_EQ(s.fraction(), c.fraction);
        EXPECT_EQ(cText(s, ISO), c.iso);
    }
    time_stamp w(1704450030u);
    w.set_micros(1);
    EXPECT_EQ(cText(w, WEUR), "Fr05.01.2024-10.20.30h.000001");
    // Counts of a second or more, negative ones as the unsigned parameter
    // takes them, raise and leave the stamp as it was.
    for (const uint32_t bad : {1000000u, 1u << 30, 0x7FFFFFFFu, 1u << 31, static_cast<uint32_t>(-1)}) {
        SCOPED_TRACE(bad);
        time_stamp s(1704450030u);
        // A count other than zero beforehand would reveal a setter that clears the fraction before
        // it raises.
        s.set_micros(7);
        EXPECT_EQ(withoutLine(raisedBy([&] { s.set_micros(bad); })),
                  "time_overflow_error kub/impl/time \"time_stamp::set_micros(uint32_t)\" " + std::to_string(bad));
        EXPECT_EQ(s.micros(), 7u);
        EXPECT_EQ(s.seconds(), 1704450030u);
    }
}

TEST(TimeStamp, ArithmeticStaysInRange)
{
    const time_stamp a(1000u), b(400u);
    const time_diff d = a - b;
    EXPECT_EQ(d.seconds(), 600);
    EXPECT_EQ((b - a).seconds(), -600);
    EXPECT_EQ(b + d, a);
    EXPECT_EQ(a - d, b);
    time_stamp c = b;
    // 400 + 600 - 1000 ends exactly on the epoch, the lowest stamp, which must not raise.
    c += d;
    c -= time_diff(1000);
    EXPECT_EQ(c, time_stamp(0u));
    EXPECT_EQ(time_date(2u) + time_day(3), time_stamp(2u * 86400 + 3));
    EXPECT_EQ(time_stamp(2024u, 1u, 5u, 37230u).get_direct(), 1704450030ull << 24);
    EXPECT_EQ(time_stamp(2024u, 1u, 5u).seconds(), 1704412800u);
    EXPECT_LT(time_stamp(time_max), time_stamp(time_inf));

    // The first subtraction already raises, as 400 - 600 lies before the epoch.
    EXPECT_EQ(raisedBy([&] { b - d - d; }).cls, "time_overflow_error");
    EXPECT_EQ(raisedBy([] { time_stamp(time_max) + time_diff(1); }).cls, "time_overflow_error");
    // Both parts are valid by themselves, since a time of day may be 24:00:00, but the sum is the
    // first second of the year 10000.
    EXPECT_EQ(raisedBy([] { time_stamp(time_date(2932896u), time_day(86400)); }).cls, "time_overflow_error");
    EXPECT_EQ(raisedBy([] { time_stamp(2024u, 1u, 5u, 86401u); }).cls, "time_overflow_error");
}

TEST(TimeDateDay, ArithmeticStaysInRange)
{
    EXPECT_EQ(time_date(5u) + time_date(7u), time_date(12u));
    EXPECT_EQ(time_date(7u) - time_date(5u), time_date(2u));
    // The difference of two dates is again a time_date, which cannot hold a negative count; VAL
    // still shows the signed result.
    EXPECT_EQ(raisedBy([] { time_date(5u) - time_date(7u); }).val, "-2");
    EXPECT_EQ(raisedBy([] { time_date(2932896u) + time_date(1u); }).val, "2932897");

    EXPECT_EQ(time_day(1, 2, 3).seconds(), 3723u);
    // 24:00:00 is the inclusive upper limit of a time of day; one second more raises below.
    EXPECT_EQ(time_day(24, 0).seconds(), 86400u);
    const time_day t(3723);
    EXPECT_EQ(t.hour(), 1);
    EXPECT_EQ(t.minute(), 2);
    EXPECT_EQ(t.second(), 3);
    EXPECT_EQ((t * 2).seconds(), 7446u);
    EXPECT_EQ((t / 3).seconds(), 1241u);
    EXPECT_EQ((t - time_day(23)).seconds(), 3700u);
    EXPECT_EQ(withoutLine(raisedBy([] { time_day(-1); })),
              "time_overflow_error kub/impl/time \"time_day::time_day(int32_t)\" -1");
    EXPECT_EQ(raisedBy([] { time_day(24, 0, 1); }).val, "86401");
    EXPECT_EQ(raisedBy([&] { t - time_day(3724); }).val, "-1");
    // 3723 * 24 = 89352 is past 86400.
    EXPECT_EQ(raisedBy([&] { t * 24; }).val, "89352");
    // A zero divisor is reported as a time overflow, for times of day as well as for durations.
    EXPECT_EQ(raisedBy([&] { t / 0; }).cls, "time_overflow_error");
}

TEST(TimeDiff, ConstructionArithmeticAndLimits)
{
    EXPECT_EQ(time_diff(1, 2, 3).seconds(), 3723);
    EXPECT_EQ(time_diff(-1, 0).seconds(), -3600);
    // The four-value form starts with days: 2 * 86400 + 3600 = 176400.
    EXPECT_EQ(time_diff(2, 1, 0, 0).seconds(), 176400);
    const time_diff d(-3723);
    EXPECT_TRUE(d.is_negative());
    // Each part is truncated toward zero and carries the sign, so -3723 s splits into -1, -2 and
    // -3.
    EXPECT_EQ(d.hour(), -1);
    EXPECT_EQ(d.minute(), -2);
    EXPECT_EQ(d.second(), -3);
    EXPECT_EQ(time_diff(static_cast<int64_t>(200000)).day(), 2);
    EXPECT_EQ((-d).seconds(), 3723);
    EXPECT_EQ((d * 2).seconds(), -7446);
    EXPECT_EQ((d / 3).seconds(), -1241);
    EXPECT_TRUE((d + -d).is_zero());

    time_diff f;
    f.add_micros(-1500000);
    EXPECT_EQ(f.seconds(), -1);
    EXPECT_EQ(f.micros(), -500000);
    // 3 << 23 units are 1.5 s, which cancels the -1500000 us exactly because half a second has an
    // exact raw form.
    f.add_fraction(static_cast<int64_t>(3) << 23);
    EXPECT_TRUE(f.is_zero());

    EXPECT_EQ(time_diff(duration_max).get_direct(), TIMEDIF_max_val);
    EXPECT_EQ(time_diff(duration_zero).get_direct(), 0);
    EXPECT_EQ(withoutLine(raisedBy([] { time_diff(static_cast<int64_t>(TIMEDIF_max_sec + 1)); })),
              "time_overflow_error kub/ext/time \"time_diff::time_diff(int64_t)\" 274877906944");
    // The range is not symmetric: it runs from -2^38 to 2^38 - 1 seconds. This is why negating the
    // minimum, or dividing it by -1, raises below.
    EXPECT_EQ(time_diff(static_cast<int64_t>(TIMEDIF_min_sec)).get_direct(), TIMEDIF_min_val);
    EXPECT_EQ(raisedBy([] { -time_diff(duration_min); }).cls, "time_overflow_error");
    EXPECT_EQ(raisedBy([] { time_diff(duration_max) + time_diff(1); }).cls, "time_overflow_error");
    EXPECT_EQ(raisedBy([] { time_diff(duration_min) - time_diff(1); }).cls, "time_overflow_error");
    EXPECT_EQ(raisedBy([] { time_diff(duration_max) * 2; }).cls, "time_overflow_error");
    EXPECT_EQ(raisedBy([] { time_diff(duration_min) / -1; }).cls, "time_overflow_error");
    EXPECT_EQ(raisedBy([] { time_diff(1) / 0; }).cls, "time_overflow_error");
    EXPECT_EQ(raisedBy([] { time_diff().add_micros(INT64_MAX); }).cls, "time_overflow_error");
}

// A duration reads as whole seconds and microseconds, both carrying its sign.
int64_t readMicros(const time_diff& d)
{
    // Since both parts have the same sign, a plain sum is enough: -1.5 s gives -1000000 - 500000 =
    // -1500000.
    return d.seconds() * 1000000 + d.micros();
}

// Microseconds added to zero read back, either sign, for every count below a
// second, through the value nearest zero that does.
TEST(TimeDiff, AddMicrosToZeroReadsBackEveryValue)
{
    int64_t wrong = 0, first = 0;
    for (int64_t m = 0; m < 1000000; ++m) {
        for (const int64_t v : {m, -m}) {
            time_diff d;
            d.add_micros(v);
            const int64_t raw = d.get_direct();
            time_diff nearer;
            // One unit closer to zero must read one microsecond closer to zero: -1 us is stored as
            // -17 units, and -16 units read as 0. A raw value of zero has no nearer neighbour and
            // is exempted in the condition below.
            nearer.set_direct(raw > 0 ? raw - 1 : raw + 1);
            const int64_t lessByOne = v > 0 ? v - 1 : v + 1;
            const bool ok = d.seconds() == 0 && d.micros() == v && (raw == 0 || nearer.micros() == lessByOne);
            if (!ok && wrong++ == 0)
                first = v;
        }
    }
    EXPECT_EQ(wrong, 0) << "first at " << first;
}

// From whole seconds of either sign, any count reads back as the sum, across
// second boundaries and where the signs differ.
TEST(TimeDiff, AddMicrosToWholeSecondsReadsBackTheSum)
{
    // The counts lie around the 16.78 units of a microsecond, around whole seconds and around
    // 32-bit limits; the last is one microsecond short of the longest duration.
    const int64_t counts[] = {1, 16, 17, 15625, 123456, 500000, 999999, 1000000, 1000001, 2999999, 3000001,
                              1 << 30, 0x7FFFFFFF, 1ll << 31, 274877906943ll * 1000000 - 1};
    for (const int64_t base : {-3ll, -1ll, 0ll, 1ll, 3ll}) {
        for (const int64_t c : counts) {
            for (const int64_t v : {c, -c}) {
                SCOPED_TRACE(std::to_string(base) + " s + " + std::to_string(v) + " us");
                const int64_t sum = base * 1000000 + v;
                // Sums outside the range would raise, which the test of the range's ends covers,
                // so they are skipped here.
                if (sum > TIMEDIF_max_sec * 1000000 || sum < TIMEDIF_min_sec * 1000000)
                    continue;
                time_diff d(base);
                d.add_micros(v);
                EXPECT_EQ(readMicros(d), sum);
            }
        }
    }
    // Where the signs differ the result borrows from the seconds: 5 s less 1 us is 4 s and 999999
    // us, and the negative case mirrors it.
    time_diff d(5);
    d.add_micros(-1);
    EXPECT_EQ(d.seconds(), 4);
    EXPECT_EQ(d.micros(), 999999);
    time_diff n(-5);
    n.add_micros(1);
    EXPECT_EQ(n.seconds(), -4);
    EXPECT_EQ(n.micros(), -999999);
}

TEST(TimeDiff, AddMicrosAtTheEndsOfTheRange)
{
    time_diff top(static_cast<int64_t>(TIMEDIF_max_sec));
    top.add_micros(-1);
    EXPECT_EQ(readMicros(top), TIMEDIF_max_sec * 1000000 - 1);
    time_diff bottom(static_cast<int64_t>(TIMEDIF_min_sec));
    bottom.add_micros(1);
    EXPECT_EQ(readMicros(bottom), TIMEDIF_min_sec * 1000000 + 1);
    // A microsecond is 16.78 units: from 17 below the top it rounds up to the
    // top, from 16 below the exact sum lies above it.
    time_diff near;
    near.set_direct(TIMEDIF_max_val - 17);
    near.add_micros(1);
    EXPECT_EQ(near.get_direct(), TIMEDIF_max_val);
    // Rounding goes away from zero at both ends, so 16 units of room are too few for one
    // microsecond. The largest count is about 9.2 * 10^12 s, more than the whole range of about
    // 5.5 * 10^11 s, and thus raises even from the bottom.
    struct Case {
        const char* name;
        int64_t start;  // raw
        int64_t mcs;
    } const cases[] = {
        {"a microsecond past the top", TIMEDIF_max_val, 1},
        {"rounded up past the top", TIMEDIF_max_val - 16, 1},
        {"a microsecond below the bottom", TIMEDIF_min_val, -1},
        {"rounded down below the bottom", TIMEDIF_min_val + 16, -1},
        {"largest count", 0, INT64_MAX},
        {"smallest count", 0, INT64_MIN},
        {"largest count from the bottom", TIMEDIF_min_val, INT64_MAX},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        time_diff d;
        d.set_direct(c.start);
        const TimeError e = raisedBy([&] { d.add_micros(c.mcs); });
        EXPECT_EQ(e.cls + " " + e.msg, "time_overflow_error time_diff::add_micros(int64_t)");
        // A refused addition must leave the duration unchanged.
        EXPECT_EQ(d.get_direct(), c.start);
    }
}

// --- Tables filled before main ---

// Runs during this file's static initialisation, which may come before the
// time module's own: the explicit call must make the tables usable.
struct EarlyUser {
    std::string text;
    EarlyUser()
    {
        // Has to come before c_str, because the WEUR text begins with weekday letters and the
        // module's own initialisation may not have run yet.
        initializeTimeGlobalData();
        char b[time_text_size];
        time_stamp(static_cast<uint64_t>(1704450030)).c_str(b, WEUR);
        // The text is copied out of the local buffer and compared later, in a test that runs from
        // main.
        text = b;
    }
};
// A namespace-scope object, so its constructor runs during static initialisation; the test below
// just reads the text it kept.
const EarlyUser earlyUser;

TEST(TimeTables, UsableBeforeMain)
{
    EXPECT_EQ(earlyUser.text, "Fr05.01.2024-10.20.30h");
    initializeTimeGlobalData();  // a second call changes nothing
    EXPECT_EQ(cText(time_date(0u), WEUR), "Do01.01.1970");
}

}  // namespace
