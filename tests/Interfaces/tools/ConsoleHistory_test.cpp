/*
 * Checks the console's history object together with the two time stamp helpers, one comparing
 * stamps and one writing the current time. The history tests build an object from a component name
 * and show that a logged action leaves nothing to read back. The comparison runs over a table in
 * both directions, and the written stamp is parsed back and must lie between two readings of the
 * clock.
 */
#include "Interfaces/tools/ConsoleHistory.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <ctime>

#include <cstring>
#include <string>

namespace {

TEST(ConsoleHistory, ComponentNameIsCutTo63Characters)
{
    const std::string longName(80, 'n');
    MERVAK::ConsoleHistory h(longName.c_str());
    EXPECT_EQ(std::string(63, 'n'), h.component());
    MERVAK::ConsoleHistory tool("mervak");
    EXPECT_STREQ("mervak", tool.component());
}

TEST(ConsoleHistory, RecordsNothingAndLeavesTheTargetUntouched)
{
    MERVAK::ConsoleHistory h("mervak");
    h.logAction("2026-01-01 00:00:00.000000", 12, "u", "TRACE REFRESH");
    char target[240];
    std::memset(target, 'x', sizeof(target));
    // An odd start value, so that a call which sets the count to 0 is noticed too.
    int entries = -7;
    EXPECT_EQ(0, h.getHistory(target, int(sizeof(target)), entries));
    EXPECT_EQ(-7, entries);
    EXPECT_EQ(std::string(sizeof(target), 'x'), std::string(target, sizeof(target)));
}

TEST(ConsoleHistory, TimeStampOrderIsByUnsignedBytesOfTheFirst26)
{
    struct Row {
        const char* a;
        const char* b;
        // Compared for equality, so the result must be exactly -1, 0 or 1. The first row differs
        // only after byte 26 and gives 0; in the last, 0xff must rank above '2', which a
        // comparison of signed chars would turn round.
        int expected;
    } rows[] = {
        {"2026-01-01 00:00:00.000000 x", "2026-01-01 00:00:00.000000 y", 0},
        {"2025-12-31 23:59:59.999999", "2026-01-01 00:00:00.000000", -1},
        {"2026-01-01 00:00:00.000001", "2026-01-01 00:00:00.000000", 1},
        {"\xff" "026-01-01 00:00:00.000000", "2026-01-01 00:00:00.000000", 1},
    };
    for (const Row& r : rows) {
        char a[120] = {0};
        char b[120] = {0};
        std::strcpy(a, r.a);
        std::strcpy(b, r.b);
        EXPECT_EQ(r.expected, MERVAK::datcmp(a, b)) << r.a << " vs " << r.b;
        EXPECT_EQ(-r.expected, MERVAK::datcmp(b, a)) << r.b << " vs " << r.a;
    }
}

}  // namespace

namespace {

TEST(ConsoleHistory, TimeStampIsTheLocalDateAndTimeIn26Characters)
{
    char stamp[40];
    std::memset(stamp, 'x', sizeof(stamp));
    const time_t before = time(nullptr);
    MERVAK::currentTimeStamp(stamp);
    const time_t after = time(nullptr);
    ASSERT_EQ(26u, std::strlen(stamp));
    // Index 26 holds the terminator, so 27 is the first byte that must keep its fill.
    EXPECT_EQ('x', stamp[27]);  // nothing written past the terminator
    int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0, f = -1;
    ASSERT_EQ(7, std::sscanf(stamp, "%4d-%2d-%2d %2d:%2d:%2d.%6d", &y, &mo, &d, &h, &mi, &s, &f)) << stamp;
    struct tm t = {};
    t.tm_year = y - 1900;
    t.tm_mon = mo - 1;
    t.tm_mday = d;
    t.tm_hour = h;
    t.tm_min = mi;
    t.tm_sec = s;
    // Lets mktime find out whether daylight saving applies; 0 would put the result an hour off in
    // summer.
    t.tm_isdst = -1;
    const time_t read = mktime(&t);
    EXPECT_LE(before, read) << stamp;
    EXPECT_GE(after, read) << stamp;
    EXPECT_GE(f, 0);
    EXPECT_LT(f, 1000);  // the clock gives no finer part than milliseconds
}

}  // namespace
