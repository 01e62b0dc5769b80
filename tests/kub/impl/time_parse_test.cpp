// The text constructors of the date and time values and the readers behind
// them. Texts are copied into heap blocks of their exact size, so a reader
// that looks past the NUL is caught by the address sanitizer.
#include <gtest/gtest.h>
#include <string.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "kub/ext/time"
#include "time_error_probe.h"

using namespace kub;

namespace {

// Exactly strlen + 1 bytes on the heap.
class Text {
public:
    explicit Text(const char* s) : bytes_(s, s + strlen(s) + 1) {}
    operator const char*() const { return bytes_.data(); }

private:
    std::vector<char> bytes_;
};

int64_t stampSeconds(const char* s)
{
    return static_cast<int64_t>(time_stamp(Text(s)).seconds());
}

const int64_t jan5 = 1704412800;  // 2024-01-05 00:00:00
const uint32_t jan5Day = 19727;

TEST(TimeParse, TimeOfDayTexts)
{
    struct Case {
        const char* text;
        uint32_t seconds;
    } const cases[] = {
        {"12:30", 45000},     {"123000", 45000},   {"12", 12},        // L <= 4: taken as seconds
        {"1230", 1230},       {"12:30:45", 45045}, {"1:2:3", 3720},   // hour field 1 wide, minute "2:"
        {"1", 0},             {"", 0},             {"x12:00", 0},
        {"24:00:00", 86400},  {"07.08.09", 25689}, {"12:30:45 trailing", 45045},
        {"12:30:45.999", 45045},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(time_day(Text(c.text)).seconds(), c.seconds);
    }
    EXPECT_EQ(describe(raisedBy([] { time_day(Text("24:00:01")); })),
              "time_overflow_error kub/impl/time:1179 \"time_day::time_day(const char*)\" 86401");
    EXPECT_EQ(describe(raisedBy([] { time_day(Text("-01:00:00")); })),
              "time_overflow_error kub/impl/time:1179 \"time_day::time_day(const char*)\" -3600");
    EXPECT_EQ(describe(raisedBy([] { time_day(static_cast<const char*>(nullptr)); })),
              "null_pointer kub/impl/time:494");
}

TEST(TimeParse, DurationTexts)
{
    struct Case {
        const char* text;
        int64_t seconds;
    } const cases[] = {
        {"-01:30", -5400},
        {"+12:00:00", 43200},
        {" 1", 0},
        {"-100:00:00", -360000},
        {"123456:78:90", (123456ll * 60 + 78) * 60 + 90},  // hour field 6 wide
        // Seven or more hour digits: the hour is unbounded and the minutes and
        // seconds are read at fixed places behind its first digit.
        {"1234567:00", (1234567ll * 60 + 23) * 60 + 56},
        // The seconds would start behind the end of the text: read as 0.
        {"123456:7", (123456ll * 60 + 7) * 60},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const time_diff d{Text(c.text)};
        EXPECT_EQ(d.seconds(), c.seconds);
        EXPECT_EQ(d.fraction(), 0);
    }
    EXPECT_EQ(describe(raisedBy([] { time_diff(Text("99999999:00:00")); })),
              "time_overflow_error kub/ext/time:1134 \"time_diff::time_diff( const char*)\" 360000002439");
    EXPECT_EQ(describe(raisedBy([] { time_diff(static_cast<const char*>(nullptr)); })),
              "null_pointer kub/impl/time:529");
}

TEST(TimeParse, DateTexts)
{
    struct Case {
        const char* text;
        uint32_t day;
    } const cases[] = {
        {"2024-1-5", jan5Day},       {"2024-01-05", jan5Day},   {"20240105", jan5Day},
        {"5.1.2024", jan5Day},       {"1/5/2024", jan5Day},     {"05.01.2024-10.20.30", jan5Day},
        {"2024-01-05 10:20:30", jan5Day},
        {"5.1.70", 4},               {"1/5/+70", 4},            // a sign and three digits: year 70
        {"2024", 2024},              {"2024x", 2024},           // year first, wrong length: a day count
        {"202401051", 2024},
        {"2023-2-29", 19417},        {"9999-12-31", 2932896},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(time_date(Text(c.text)).days(), c.day);
    }
    struct Bad {
        const char* text;
        const char* raised;
    } const bad[] = {
        {"5.1.24", "overflow_error kub/impl/time:353"},  // 1924
        {"1969-12-31", "time_conversion_error kub/impl/time:595 \"str2date: unknown format for a date\" 45"},
        {"5-1-2024", "time_conversion_error kub/impl/time:595 \"str2date: unknown format for a date\" 45"},
        {"5", "time_conversion_error kub/impl/time:595 \"str2date: unknown format for a date\" 0"},
        {"\xE9", "time_conversion_error kub/impl/time:595 \"str2date: unknown format for a date\" 233"},
        {"2024-13-1", "overflow_error kub/impl/time:355"},
        {"5.+.2024", "overflow_error kub/impl/time:355"},  // a sign as the month is month 0
        {"2024-1", "overflow_error kub/impl/time:355"},    // the day is missing: day 0
        {"2024-1-0", "overflow_error kub/impl/time:355"},
        {"9999-12-32", "time_overflow_error kub/impl/time:1171 \"time_date::time_date(const char*)\" 2932897"},
        // 2^64 + 1 as a month must not wrap around to January.
        {"2024-18446744073709551617-1", "overflow_error kub/impl/time:355"},
    };
    for (const auto& c : bad) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(describe(raisedBy([&] { time_date t{Text(c.text)}; })), c.raised);
    }
    EXPECT_EQ(describe(raisedBy([] { time_date(static_cast<const char*>(nullptr)); })),
              "null_pointer kub/impl/time:545");
}

TEST(TimeParse, DateTimeTexts)
{
    struct Case {
        const char* text;
        int64_t seconds;
    } const cases[] = {
        {"2024-01-05", jan5},
        {"20240105", 0},  // compact form of the wrong length: the epoch
        {"20240105103000", jan5 + 37800},
        {"20240105-103000", jan5 + 37800},
        {"20240105 103000", 0},  // the blank ends the run: length 4
        {"2024-01-05 10:20:30", jan5 + 37230},
        {"2024-01-05T10:20:30", jan5 + 37230},
        {"2024-01-05 10:20:30.500000", jan5 + 37230},
        {"2024-1-5 10", jan5 + 36000},
        {"2024-01-05 10:20", jan5 + 37200},
        {"05.01.2024 10:20:30", jan5 + 37230},
        {"1/5/2024-10.20.30", jan5 + 37230},
        {"5.1.2024", jan5},
        {"5.1.70", 4 * 86400},  // ends before the time would start
        {"5.1.2024 -01:00:00", jan5 - 3600},
        {"9999-12-31 23:59:59", 253402300799},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(stampSeconds(c.text), c.seconds);
    }
    struct Bad {
        const char* text;
        const char* raised;
    } const bad[] = {
        {"5-1-2024", "time_conversion_error kub/impl/time:681 \"str2datetime: unknown format for a date\" 45"},
        {"9999-12-31 23:59:60",
         "time_overflow_error kub/impl/time:964 \"time_stamp::time_stamp(const char*)\" 253402300800"},
        // An hour of 2^64 + 10 must not wrap around to 10 o'clock.
        {"2024-01-05 18446744073709551626",
         "time_overflow_error kub/impl/time:964 \"time_stamp::time_stamp(const char*)\" 9223372036854775807"},
    };
    for (const auto& c : bad) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(describe(raisedBy([&] { time_stamp t{Text(c.text)}; })), c.raised);
    }
    EXPECT_EQ(describe(raisedBy([] { time_stamp(static_cast<const char*>(nullptr)); })),
              "null_pointer kub/impl/time:604");
}

TEST(TimeParse, DateAndTimeTexts)
{
    EXPECT_EQ(time_stamp(Text("2024-01-05"), Text("10:20:30")).seconds(), static_cast<uint64_t>(jan5 + 37230));
    EXPECT_EQ(time_stamp(Text("5.1.2024"), Text("102030")).seconds(), static_cast<uint64_t>(jan5 + 37230));
    EXPECT_EQ(time_stamp(Text("2024-01-05"), Text("-01:00:00")).seconds(), static_cast<uint64_t>(jan5 - 3600));
    EXPECT_EQ(describe(raisedBy([] { time_stamp(Text("9999-12-31"), Text("24:00:00")); })),
              "time_overflow_error kub/impl/time:974 \"time_stamp::time_stamp(const char*, const char*)\" "
              "253402300800");
    EXPECT_EQ(describe(raisedBy([] { time_stamp(Text("1970-01-01"), Text("-01:00:00")); })),
              "time_overflow_error kub/impl/time:974 \"time_stamp::time_stamp(const char*, const char*)\" -3600");
    EXPECT_EQ(describe(raisedBy([] { time_stamp(nullptr, Text("10:00")); })), "null_pointer kub/impl/time:545");
    EXPECT_EQ(describe(raisedBy([] { time_stamp(Text("2024-01-05"), nullptr); })),
              "null_pointer kub/impl/time:494");
}

std::vector<std::vector<std::string>> stampRows()
{
    std::ifstream f(MERVAK_SOURCE_DIR "/tests/kub/impl/data/time_golden.txt");
    std::vector<std::vector<std::string>> rows;
    std::string line;
    while (std::getline(f, line)) {
        std::istringstream in(line);
        std::vector<std::string> w;
        std::string x;
        while (in >> x)
            w.push_back(x);
        if (!w.empty() && w[0] == "stamp")
            rows.push_back(w);
    }
    EXPECT_FALSE(rows.empty());
    return rows;
}

// What c_str writes reads back to the same second in every layout but WEUR
// (whose date begins with letters). A VELD text with microseconds is no
// compact date-time of a known length and reads as the epoch.
TEST(TimeParse, WrittenTextsReadBack)
{
    const time_formats formats[] = {ISO, USA, EUR, JIS, VELD};
    for (const auto& row : stampRows()) {
        time_stamp t(static_cast<uint64_t>(std::stoull(row[1])));
        t.set_fraction(static_cast<uint32_t>(std::stoul(row[2])));
        for (time_formats f : formats) {
            char b[time_text_size];
            t.c_str(b, f);
            SCOPED_TRACE(b);
            const uint64_t expected = f == VELD && t.micros() != 0 ? 0 : t.seconds();
            EXPECT_EQ(time_stamp(Text(b)).seconds(), expected);
            char d[time_text_size];
            EXPECT_EQ(time_date(Text(time_date(t).c_str(d, f))), time_date(t));
            EXPECT_EQ(time_day(Text(time_day(t).c_str(d, f))), time_day(t));
        }
    }
}

}  // namespace
