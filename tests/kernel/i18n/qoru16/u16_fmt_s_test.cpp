/*
 * Pins down the results of the bounded UTF-16 formatters and of the digit converter nlsui_ecvt
 * with tables of fixed cases. Each formatter row gets a fresh buffer filled with 0x7777, so a unit
 * that still holds this value was not written. Returned number and stored text are compared
 * separately, because a call can fail and still leave text behind.
 */
#include "kernel/i18n/qoru16/u16_fmt_s.h"

#include "u16_test_util.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

namespace {

TEST(U16BoundedFormat, SnprintfTerminatesCutAndFailedOutput)
{
    const Units hello = units(u"hello");
    struct Row {
        const char16_t* format;
        std::size_t n;
        int result;
        std::u16string stored;
    };
    // With n = 4, "hello" is cut to three units and a terminator, and the result is the limit 4,
    // not the full length 5 that C's snprintf reports. An exact fit (n = 5) is cut too, since the
    // terminator needs a place. In the last row the cut comes before %y is reached, so the call
    // does not fail.
    const Row rows[] = {
        {u"%s", 4, 4, u"hel"},
        {u"%s", 6, 5, u"hello"},
        {u"%s", 5, 5, u"hell"},
        {u"ab%y", 8, -1, u"ab"},
        {u"abcdef%y", 4, 4, u"abc"},
    };
    for (const Row& r : rows) {
        Units buf(16, 0x7777);
        EXPECT_EQ(snprintf_sU16(buf.data(), r.n, units(r.format).data(), hello.data()), r.result);
        EXPECT_EQ(text(buf.data()), r.stored);
        // For "ab%y" with n = 8 the text ends at index 2, yet index 7 must be 0 as well.
        if (r.result < 0 || r.result >= static_cast<int>(r.n)) {
            EXPECT_EQ(buf[r.n - 1], 0);
        }
        EXPECT_EQ(buf[r.n], 0x7777);
    }
    Units buf(2, 0x7777);
    EXPECT_EQ(snprintf_sU16(buf.data(), 0, units(u"abc").data()), 0);
    EXPECT_EQ(buf[0], 0x7777);
}

TEST(U16BoundedFormat, SprintfFailsWhenItDoesNotFit)
{
    const Units hello = units(u"hello");
    struct Row {
        std::size_t s1max;
        int result;
        std::u16string stored;
    };
    // The stored text is the same cut as from snprintf_sU16, but here a cut counts as a failure.
    const Row rows[] = {{4, -1, u"hel"}, {5, -1, u"hell"}, {6, 5, u"hello"}};
    for (const Row& r : rows) {
        Units buf(8, 0x7777);
        EXPECT_EQ(sprintf_sU16(buf.data(), r.s1max, units(u"%s").data(), hello.data()), r.result) << r.s1max;
        EXPECT_EQ(text(buf.data()), r.stored);
    }
    Units buf(8, 0x7777);
    EXPECT_EQ(sprintf_sU16(buf.data(), 0, units(u"x").data()), -1);
    EXPECT_EQ(buf[0], 0x7777);
    EXPECT_EQ(sprintf_sU16(buf.data(), 8, units(u"x%y").data()), -1);
    EXPECT_EQ(sprintf_sU16(buf.data(), 8, units(u"%d-%d").data(), 12, 34), 5);
    EXPECT_EQ(text(buf.data()), u"12-34");
}

TEST(U16Ecvt, NamedCases)
{
    struct Row {
        double value;
        int ndigit;
        const char* digits;
        int decpt, sign;
    };
    // decpt places the point relative to the digits: 0.00123 is 0.123 times 10 to the -2, so "123"
    // comes with -2. Rounding can move it: 9.99 to two digits becomes "10" and decpt goes from 1
    // to 2.
    const Row rows[] = {
        {123.456, 5, "12346", 3, 0},
        {-0.00123, 3, "123", -2, 1},
        {0.0, 3, "000", 0, 0},
        {-0.0, 2, "00", 0, 1},
        {9.99, 2, "10", 2, 0},
        {123.0, 0, "", 3, 0},
        {123.0, -4, "", 3, 0},
        {1e300, 1, "1", 301, 0},
        {5e-324, 3, "494", -323, 0},
        {2.675, 3, "267", 1, 0}, // the double lies just below 2.675
        {0.5, 1, "5", 0, 0},
    };
    for (const Row& r : rows) {
        // No row expects 99, so an output left unset shows up.
        int decpt = 99, sign = 99;
        EXPECT_STREQ(nlsui_ecvt(r.value, r.ndigit, &decpt, &sign), r.digits) << r.value;
        EXPECT_EQ(decpt, r.decpt) << r.value;
        EXPECT_EQ(sign, r.sign) << r.value;
    }
    int decpt, sign;
    // The number of digits is capped: 600 are asked for and 502 come back.
    EXPECT_EQ(std::strlen(nlsui_ecvt(1.0 / 3, 600, &decpt, &sign)), 502u);
}

} // namespace
