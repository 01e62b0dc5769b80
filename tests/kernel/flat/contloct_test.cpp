/*
 * Checks a local time that stays continuous when clocks go back: over the repeated hour the
 * displayed clock runs at half speed instead of jumping. The fixture pins TZ to a POSIX rule and
 * calls ContLoct_Init; the tests then compare converted instants with fixed text, with plain
 * localtime and mktime, or with the interval bounds. Zone and on/off mode outlive a single call,
 * so the fixture puts the zone back and initialises again after each test.
 */
#include "kernel/flat/contloct.h"


#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

namespace {

// POSIX zone rules need no zone database: Central Europe falls back from
// 03:00 summer time to 02:00; Lord Howe falls back by half an hour at 02:00.
const char kCentral[] = "CET-1CEST,M3.5.0,M10.5.0/3";
// POSIX offsets are positive west of Greenwich, so -10:30 means UTC+10:30 and -11 means UTC+11.
const char kLordHowe[] = "LHST-10:30LHDT-11,M10.1.0,M4.1.0";

time_t utc(int y, int mo, int d, int h, int mi, int s)
{
    struct tm t = {};
    t.tm_year = y - 1900;
    t.tm_mon = mo - 1;
    t.tm_mday = d;
    t.tm_hour = h;
    t.tm_min = mi;
    t.tm_sec = s;
    // timegm reads the fields as UTC whatever TZ says, so the namespace constants built from it
    // come out right although they are initialised before SetUp chooses a zone.
    return timegm(&t);
}

std::string hms(const struct tm* t)
{
    if (t == nullptr)
        return "null";
    char b[16];
    strftime(b, sizeof b, "%H:%M:%S", t);
    return b;
}

class ContLoct : public ::testing::Test {
protected:
    void use_zone(const char* tz)
    {
        setenv("TZ", tz, 1);
        // localtime_r is not required to look at TZ again by itself, so a changed zone needs tzset
        // to take effect.
        tzset();
    }
    void SetUp() override
    {
        const char* old = getenv("TZ");
        had_tz_ = old != nullptr;
        // The value is copied because the pointer from getenv may not survive the setenv that
        // follows; the flag keeps an unset TZ apart from an empty one.
        if (had_tz_)
            old_tz_ = old;
        use_zone(kCentral);
        ContLoct_Init(nullptr);
    }
    void TearDown() override
    {
        if (had_tz_)
            setenv("TZ", old_tz_.c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
        ContLoct_Init(nullptr);
    }
    bool had_tz_ = false;
    std::string old_tz_;
};

const time_t kFallBack = utc(2026, 10, 25, 1, 0, 0);   // 03:00 CEST -> 02:00 CET
const time_t kSpring = utc(2026, 3, 29, 1, 0, 0);      // 02:00 CET -> 03:00 CEST

TEST_F(ContLoct, FallBackRunsAtHalfSpeedOverTheRepeatedHour)
{
    // The doubled interval spans 7200 real seconds but shows 3600, so the display is 02:00:00 plus
    // half the time since its start. At kFallBack - 1 that is 3599 / 2 = 1799 seconds, or
    // 02:29:59.
    struct Row {
        time_t t;
        const char* want;
    } rows[] = {
        {kFallBack - 3601, "01:59:59"},
        {kFallBack - 3600, "02:00:00"},
        {kFallBack - 1, "02:29:59"},
        {kFallBack, "02:30:00"},
        {kFallBack + 3598, "02:59:59"},
        {kFallBack + 3600, "03:00:00"},
    };
    for (const Row& r : rows) {
        EXPECT_EQ(r.want, hms(localtime_cont(&r.t))) << r.t - kFallBack;
        struct tm mine;
        EXPECT_EQ(r.want, hms(localtime_cont_r(&r.t, &mine))) << r.t - kFallBack;
    }
    time_t start = 0, end = 0;
    EXPECT_EQ(1, IsDoubleInterval_GetInterval(kFallBack + 10, &start, &end));
    EXPECT_EQ(kFallBack - 3600, start);
    EXPECT_EQ(kFallBack + 3600, end);
    // The interval is half-open: its start belongs to it, its end does not.
    EXPECT_EQ(0, IsDoubleInterval(kFallBack - 3601));
    EXPECT_EQ(0, IsDoubleInterval(kFallBack + 3600));
}

TEST_F(ContLoct, ModeOffEqualsPlainLocaltime)
{
    ContLoct_Init([](const char* name) -> const char* {
        return std::strcmp(name, "zdate/DSTswitch_contloctime") == 0 ? "off" : nullptr;
    });
    EXPECT_EQ(2, getPPContTime());
    for (time_t t : {kFallBack - 3600, kFallBack, kFallBack + 1800}) {
        struct tm plain;
        localtime_r(&t, &plain);
        EXPECT_EQ(hms(&plain), hms(localtime_cont(&t)));
    }
}

TEST_F(ContLoct, SpringSwitchAndEarlyTimesAreNeverDoubled)
{
    for (time_t t : {kSpring - 1800, kSpring - 1, kSpring, kSpring + 1800}) {
        EXPECT_EQ(0, IsDoubleInterval(t)) << t - kSpring;
        struct tm plain;
        localtime_r(&t, &plain);
        EXPECT_EQ(hms(&plain), hms(localtime_cont(&t)));
    }
    for (time_t t : {0, 1, 7200})
        EXPECT_EQ(0, IsDoubleInterval(t)) << t;
}

TEST_F(ContLoct, MktimeInvertsTheContinuousTime)
{
    struct tm in = {};
    in.tm_year = 2026 - 1900;
    in.tm_mon = 9;
    in.tm_mday = 25;
    in.tm_hour = 2;
    in.tm_min = 30;
    in.tm_isdst = -1;
    struct tm copy = in;
    // The inverse doubles the displayed offset: 02:30 is 1800 seconds past 02:00, so the instant
    // is the interval start plus 3600, which is kFallBack.
    EXPECT_EQ(kFallBack, mktime_cont(&copy));

    ContLoct_Init(nullptr);
    ASSERT_EQ(0, abSet_contloctime("zdate/DSTswitch_contloctime", "off"));
    copy = in;
    EXPECT_EQ(kFallBack - 1800, mktime_cont(&copy));   // the summer-time reading

    in.tm_hour = 12;   // outside: plain mktime
    copy = in;
    struct tm plain = in;
    EXPECT_EQ(mktime(&plain), mktime_cont(&copy));
}

TEST_F(ContLoct, HalfHourShiftIsMeasured)
{
    use_zone(kLordHowe);
    const time_t sw = utc(2026, 4, 4, 15, 0, 0);   // 02:00 LHDT -> 01:30 LHST
    time_t start = 0, end = 0;
    // No new ContLoct_Init follows the zone change, so the lookup has to follow TZ without one. A
    // half-hour shift gives 1800 seconds on either side of the switch, and halfway through, the
    // clock shows 01:30 plus 900 seconds.
    ASSERT_EQ(1, IsDoubleInterval_GetInterval(sw + 100, &start, &end));
    EXPECT_EQ(sw - 1800, start);
    EXPECT_EQ(sw + 1800, end);
    EXPECT_EQ("01:45:00", hms(localtime_cont(&sw)));
    const time_t after = sw + 1800;
    EXPECT_EQ("02:00:00", hms(localtime_cont(&after)));
}

TEST_F(ContLoct, CtimeFormsGiveTheAsctimeText)
{
    char buf[32];
    ASSERT_NE(nullptr, ctime_cont_r(&kFallBack, buf));
    EXPECT_STREQ("Sun Oct 25 02:30:00 2026\n", buf);
    EXPECT_STREQ("Sun Oct 25 02:30:00 2026\n", ctime_cont(&kFallBack));
}

TEST_F(ContLoct, ModeSettingAcceptsOnlyExactValues)
{
    // Row order matters, as the mode carries over: "On" is refused while the mode is 2 and must
    // leave it at 2, and null is accepted without changing it.
    struct Row {
        const char* value;
        int rc;
        int mode;
    } rows[] = {{"off", 0, 2}, {"On", 1, 2}, {"on", 0, 1}, {"OFF", 1, 1}, {nullptr, 0, 1},
                {"off ", 1, 1}};
    for (const Row& r : rows) {
        EXPECT_EQ(r.rc, abSet_contloctime("x", r.value)) << (r.value ? r.value : "null");
        EXPECT_EQ(r.mode, getPPContTime()) << (r.value ? r.value : "null");
    }
    EXPECT_EQ(0, abTest_contloctime("x", "anything"));
    ContLoct_Init([](const char*) -> const char* { return "Off"; });
    EXPECT_EQ(1, getPPContTime());
}

}  // namespace
