// The encoding-aware printf: the formats' worked results, buffer limits and
// failures, and output and string arguments in the other encodings.
#include "Interfaces/MERVAK/impl/support/legacy_vsp77.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include "Interfaces/MERVAK/impl/support/char_encoding.h"
#include "enc_test_util.h"

using namespace support::legacy;
using namespace enc_test;

namespace {

struct Result {
    int rc;
    std::string text;
};

// ASCII output into a 64-byte buffer; the text up to the terminator.
template <class... Args>
Result ascii(const char* format, Args... args)
{
    char buf[64];
    std::memset(buf, 'Z', sizeof buf);
    const int rc = sp77sprintf(buf, sizeof buf, format, args...);
    return {rc, std::string(buf)};
}

TEST(Printf, Integers)
{
    struct Row {
        Result got;
        const char* want;
    } rows[] = {
        {ascii("%d", 0), "0"},
        {ascii("%d", -42), "-42"},
        {ascii("%+05d", -5), "-0005"},
        {ascii("%+05d", 5), "+0005"},
        {ascii("%-05d", 5), "50000"},
        {ascii("%5.3d", 7), "  007"},
        {ascii("%.0d", 0), ""},
        {ascii("% d", 3), " 3"},
        {ascii("%i", -2147483647 - 1), "-2147483648"},
        {ascii("%qd", -1234567890123ll), "-1234567890123"},
        {ascii("%u", 4294967295u), "4294967295"},
        {ascii("%qu", 18446744073709551615ull), "18446744073709551615"},
        {ascii("%#x", 0), "0x0"},
        {ascii("%#X", 255), "0xFF"},
        {ascii("%x", 0xBEEFu), "beef"},
        {ascii("%#o", 8), "010"},
        {ascii("%#o", 0), "0"},
        {ascii("%#08x", 255), "0x0000ff"},
        {ascii("%-#8x|", 255), "0xff    |"},
        {ascii("%p", reinterpret_cast<void*>(0x1234)), "1234"},
        {ascii("%#P", reinterpret_cast<void*>(0xABCD)), "0xABCD"},
        {ascii("%*d", 4, 9), "   9"},
        {ascii("%.*d", 3, 9), "009"},
        {ascii("%c%c", 'o', 'k'), "ok"},
        {ascii("%3c", 'x'), "  x"},
        {ascii("100%%"), "100%"},
    };
    for (const Row& r : rows) {
        EXPECT_EQ(r.want, r.got.text);
        EXPECT_EQ(int(std::strlen(r.want)), r.got.rc) << r.want;
    }
}

TEST(Printf, FloatingPoint)
{
    struct Row {
        Result got;
        const char* want;
    } rows[] = {
        {ascii("%f", 1.5), "1.500000"},
        {ascii("%.0f", 2.5), "3"},
        {ascii("%#.0f", 2.0), "2."},
        {ascii("%.2f", 0.125), "0.13"},
        {ascii("%e", 12345.678), "1.234568e+04"},
        {ascii("%E", 0.00012), "1.200000E-04"},
        {ascii("%e", 0.0), "0.000000e+00"},
        {ascii("%.0e", 9.6), "1e+01"},
        {ascii("%#.0e", 3.0), "3.e+00"},
        {ascii("%g", 0.0001), "0.000100000"},
        {ascii("%g", 1234567.0), "1.23457e+06"},
        {ascii("%G", 0.00001), "1.00000E-05"},
        {ascii("%g", 100.0), "100.000"},
        {ascii("%f", -0.0), "0.000000"},
        {ascii("%08.2f", -3.14159), "-0003.14"},
        {ascii("%-8.2f|", -3.14159), "-3.14   |"},
        {ascii("%+.1f", 2.0), "+2.0"},
        {ascii("%f", std::numeric_limits<double>::infinity()), "+Inf"},
        {ascii("%f", -std::numeric_limits<double>::infinity()), "+Inf"},
        {ascii("%6f", std::nan("")), "  NaNQ"},
        {ascii("%e", std::numeric_limits<double>::denorm_min()), "+Den"},
        {ascii("%Lf", 0.5), "0.500000"},  // a double whatever the length character
    };
    for (const Row& r : rows) {
        EXPECT_EQ(r.want, r.got.text);
        EXPECT_EQ(int(std::strlen(r.want)), r.got.rc) << r.want;
    }
    // Digits beyond the work buffer write nothing and do not fail.
    EXPECT_EQ("ab", ascii("a%fb", 1e300).text);
}

TEST(Printf, Strings)
{
    const uint16_t ucs2[] = {'h', 0x00E9, 0};                    // native (little-endian) UCS-2
    const unsigned char ucs4be[] = {0, 0, 0, 'x', 0, 0, 0, 'y', 0, 0, 0, 0};
    const char a3[] = {'A', 0, 0};
    struct Row {
        Result got;
        const char* want;
    } rows[] = {
        {ascii("[%s]", "abc"), "[abc]"},
        {ascii("[%5s]", "abc"), "[  abc]"},
        {ascii("[%-5s]", "abc"), "[abc  ]"},
        {ascii("[%-05s]", "ab"), "[ab000]"},
        {ascii("[%.2s]", "abc"), "[ab]"},
        {ascii("[%s]", static_cast<const char*>(nullptr)), "[(null)]"},
        {ascii("[%S]", ucs2), "[h\xE9]"},
        {ascii("[%'10S]", ucs2), "[   h\xE9]"},  // 10 bytes: 5 characters
        {ascii("[%U]", "\xC3\xA9t\xC3\xA9"), "[\xE9t\xE9]"},
        {ascii("[%.2U]", "\xC3\xA9t\xC3\xA9"), "[\xE9t]"},
        {ascii("[%'.2U]", "\xC3\xA9t\xC3\xA9"), "[\xE9]"},
        {ascii("[%U]", "a\x80z"), "[]"},  // corrupted: nothing, no failure
        {ascii("[%r]", "AB"), "[4142]"},
        {ascii("[%6r]", "AB"), "[        4142]"},
        {ascii("[%-3r]", "AB"), "[4142  ]"},
        {ascii("[%R]", "\xAB"), "[AB]"},
        {ascii("[%.3r]", a3), "[410000]"},  // a precision dumps that many bytes
        {ascii("[%S]", static_cast<const void*>(nullptr)), "[(null)]"},
        {ascii("[%.1r]", ucs4be), "[00]"},
    };
    for (const Row& r : rows) {
        EXPECT_EQ(r.want, r.got.text);
        EXPECT_EQ(int(std::strlen(r.want)), r.got.rc) << r.want;
    }
    // UCS-4 text has no conversion into ASCII: the call fails.
    const Result ucs4 = ascii("[%=s]", int(support::UC::CHAR_ENCODING_UCS4_BE), ucs4be);
    EXPECT_EQ(-1, ucs4.rc);
    EXPECT_EQ("[", ucs4.text);
}

TEST(Printf, BufferLimitsAndFailures)
{
    char buf[8];
    std::memset(buf, 'Z', sizeof buf);
    EXPECT_EQ(0, sp77sprintf(buf, 0, "abc"));
    EXPECT_EQ('Z', buf[0]);
    EXPECT_EQ(0, sp77sprintf(buf, 1, "abc"));
    EXPECT_EQ('\0', buf[0]);

    std::memset(buf, 'Z', sizeof buf);
    EXPECT_EQ(3, sp77sprintf(buf, 4, "abcdef"));
    EXPECT_STREQ("abc", buf);
    std::memset(buf, 'Z', sizeof buf);
    EXPECT_EQ(-1, sp77sprintf(buf, 4, "%s", "abcdef"));
    EXPECT_STREQ("abc", buf);
    EXPECT_EQ(-1, sp77sprintf(buf, 8, "ab%"));
    EXPECT_STREQ("ab", buf);
    EXPECT_EQ(-1, sp77sprintf(buf, 8, "%lld", 1ll));  // the second 'l' is read as the conversion
    EXPECT_EQ(-1, sp77sprintf(buf, 8, "%y"));

    EXPECT_EQ(-1, sp77sprintfBuffer(buf, 8, "%d%y", 1));
    EXPECT_EQ(0, sp77sprintfBuffer(buf, 8, "%y"));
    EXPECT_EQ(-2, sp77sprintfBuffer(buf, 8, "%d%%%hn", 1, nullptr));
    std::memset(buf, 'Z', sizeof buf);
    EXPECT_EQ(3, sp77sprintfBuffer(buf, 8, "abc"));
    EXPECT_EQ('Z', buf[3]);

    int at = -1;
    long long at64 = -1;
    EXPECT_EQ(4, sp77sprintf(buf, 8, "ab%ncd%qn", &at, &at64));
    EXPECT_EQ(2, at);
    EXPECT_EQ(4, at64);
}

template <class... Args>
Result unicode(const tsp77encoding* e, int size, const char* format, Args... args)
{
    unsigned char buf[64];
    std::memset(buf, 0xEE, sizeof buf);
    const int rc = sp77sprintfUnicode(e, buf, size, format, args...);
    size_t n = rc > 0 ? size_t(rc) : 0;
    return {rc, hex(buf, n + size_t(e->charTable->terminator.byteCount))};
}

TEST(Printf, OtherOutputEncodings)
{
    const uint16_t ucs2[] = {0x20AC, 0};
    const unsigned char ucs4be[] = {0, 0, 0, 'x', 0, 0, 0, 'y', 0, 0, 0, 0};
    struct Row {
        Result got;
        int rc;
        const char* want;
    } rows[] = {
        {unicode(sp77encodingUCS2, 64, "a%d", 5), 4, "00 61 00 35 00 00"},
        {unicode(sp77encodingUCS2Swapped, 64, "%3s", "x"), 6, "20 00 20 00 78 00 00 00"},
        {unicode(sp77encodingUCS4Swapped, 64, "%S", ucs2), 4, "AC 20 00 00 00 00 00 00"},
        {unicode(sp77encodingUTF8, 64, "%=s", int(support::UC::CHAR_ENCODING_UCS4_BE), ucs4be), 2, "78 79 00"},
        {unicode(sp77encodingUCS4Swapped, 64, "%-2c|", 'q'), 12, "71 00 00 00 20 00 00 00 7C 00 00 00 00 00 00 00"},
        {unicode(sp77encodingUTF8, 64, "\xE9%S", ucs2), 5, "C3 A9 E2 82 AC 00"},
        {unicode(sp77encodingCESU8, 64, "%r", "\x01"), 2, "30 31 00"},
        // Literal runs: cut for fixed widths, whole or failing for UTF-8.
        {unicode(sp77encodingUCS2, 7, "abcdef"), 4, "00 61 00 62 00 00"},
        {unicode(sp77encodingUTF8, 4, "ab\xE9"), -1, "00"},
        {unicode(sp77encodingUTF8, 5, "ab\xE9"), 4, "61 62 C3 A9 00"},
        {unicode(sp77encodingUCS2, 1, "a"), -1, "EE EE"},  // below the terminator: nothing written
    };
    for (const Row& r : rows) {
        EXPECT_EQ(r.rc, r.got.rc) << r.want;
        EXPECT_EQ(r.want, r.got.text);
    }
    EXPECT_EQ(-1, sp77sprintfUnicode(nullptr, nullptr, 8, "a"));
    tsp77encoding foreign = *sp77encodingAscii;
    foreign.encodingClass = "sp77_Encoding";
    char buf[4] = "zz";
    EXPECT_EQ(-1, sp77sprintfUnicode(&foreign, buf, 4, "a"));
    EXPECT_STREQ("zz", buf);
    EXPECT_EQ(-1, sp77sprintfUnicodeBuffer(&foreign, buf, 4, "a"));
    EXPECT_EQ(0, sp77sprintfUnicodeBuffer(sp77encodingUCS2, buf, 0, "a"));
}

TEST(Printf, NumberTexts)
{
    char tmp[16];
    struct Row {
        bool exponent;
        double v;
        t_len precision;
        cbool force;
        const char* want;
    } rows[] = {
        {false, 1.5, 3, 0, "1.500"},    {false, 0.0, 0, 0, "0"},       {false, 0.0, 0, 1, "0."},
        {false, 9.9996, 3, 0, "10.000"}, {true, 99.96, 1, 0, "1.0e+02"}, {true, 1e-100, 0, 0, "1e-100"},
        {true, 5.0, 0, 1, "5.e+00"},
    };
    for (const Row& r : rows) {
        const t_len n = r.exponent ? sp77printExponentDouble(tmp, sizeof tmp, r.precision, r.v, 'e', r.force)
                                   : sp77printDouble(tmp, sizeof tmp, r.precision, r.v, r.force);
        ASSERT_LE(n, sizeof tmp) << r.want;
        EXPECT_EQ(r.want, std::string(tmp + sizeof tmp - n, n));
    }
    EXPECT_EQ(sizeof tmp + 1, sp77printDouble(tmp, sizeof tmp, 20, 1.0, 0));
}

}  // namespace
