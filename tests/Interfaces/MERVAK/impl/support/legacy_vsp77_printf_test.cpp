// The encoding-aware printf: the formats' worked results, buffer limits and
// failures, and output and string arguments in the other encodings.
#include "Interfaces/MERVAK/impl/support/legacy_vsp77.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "Interfaces/MERVAK/impl/support/char_encoding.h"
#include "enc_test_util.h"

using namespace support::legacy;
using namespace enc_test;

namespace {

// The outcome of one call. rc is the printf's own return value, and text is what the call left in
// the buffer: plain characters from the ASCII helpers, hex text from unicode().
struct Result {
    int rc;
    std::string text;
};

// ASCII output into a 64-byte buffer; the text up to the terminator.
template <class... Args>
Result ascii(const char* format, Args... args)
{
    char buf[64];
    // The fill holds no zero byte, so the terminator that ends the returned text can only be one
    // the call wrote.
    std::memset(buf, 'Z', sizeof buf);
    const int rc = sp77sprintf(buf, sizeof buf, format, args...);
    return {rc, std::string(buf)};
}

// The calls run while the rows are being built, and the loop afterwards only compares. Several
// results differ from C's. '0' beside '-' pads with zeros on the right, so "%-05d" of 5 gives
// "50000". '#' puts "0x" before a hexadecimal zero as well, and before the capital digits of
// '%#X'. '%p' has no prefix unless '#' asks for one.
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
        {ascii("%+0d|%0 d", 5, 6), "+5| 6"},  // a sign written alone leaves a width of 0 at 0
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
        {ascii("%#.0o", 0), "0"},  // no digit at precision 0, yet '#' keeps its '0'
        {ascii("%#.o|%#4.0o|%-#3.0o|%#.0qo", 0, 0, 0, 0ll), "0|   0|0  |0"},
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
        // The return value counts the characters without the terminator, so it must equal the
        // length of the wanted text.
        EXPECT_EQ(int(std::strlen(r.want)), r.got.rc) << r.want;
    }
}

// Pins the results that are this printf's own. Ties round away from zero (2.5 to "3", 0.125 to
// "0.13"), and '%g' keeps its trailing zeros, so 100.0 shows all six significant digits. A
// negative zero loses its sign, both infinities print as "+Inf", and a NaN or a denormal is
// replaced by a word that still obeys the width, as "%6f" shows with two blanks before "NaNQ".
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
    // Digits beyond the work buffer write nothing and do not fail, also where
    // the scaled value leaves a double's range or the precision is extreme.
    const double big = std::numeric_limits<double>::max();
    // The letters around each conversion show that formatting goes on after the dropped number:
    // "a" and "b" both arrive and the count is 2. The INT_MAX precisions come in through '*', and
    // 0.0 is among the values because even a zero would need that many digits.
    const Result beyond[] = {
        ascii("a%fb", 1e300),          ascii("a%fb", 1e305),          ascii("a%fb", big),
        ascii("a%.300fb", 1.0),        ascii("a%.400eb", 1.5),        ascii("a%.400Eb", big),
        ascii("a%.400gb", 0.001),      ascii("a%.*fb", INT_MAX, 0.0), ascii("a%.*eb", INT_MAX, 2.0),
        ascii("a%.*gb", INT_MAX, 0.001), ascii("a%.*gb", INT_MAX, 5e300),
    };
    for (const Result& r : beyond) {
        EXPECT_EQ("ab", r.text);
        EXPECT_EQ(2, r.rc);
    }
}

// glibc's text for a format and its arguments.
template <class... Args>
std::string glibcText(const std::string& format, Args... args)
{
    std::vector<char> buf(2048);
    const int n = std::snprintf(buf.data(), buf.size(), format.c_str(), args...);
    // A reference text that was cut or failed would make the comparison meaningless, so it is
    // reported here. The longest text the callers ask for is a few hundred characters, well inside
    // the 2048 bytes.
    EXPECT_TRUE(n >= 0 && size_t(n) < buf.size()) << format;
    return std::string(buf.data(), n > 0 ? size_t(n) : 0);
}

// Ours into ASCII with room to spare; the text up to the terminator.
template <class... Args>
Result asciiWide(const std::string& format, Args... args)
{
    std::vector<char> buf(2048, 'Z');
    const int rc = sp77sprintf(buf.data(), buf.size(), format.c_str(), args...);
    return {rc, std::string(buf.data())};
}

// The integer conversions agree with glibc where this printf and C read a
// format alike: precisions past the 250 characters of the floating work
// buffer, flags and widths (a '0' flag beside a precision, '-' beside '0',
// '#' on a hexadecimal 0 and the "0x" of '#X' are its own, tested above).
template <class T>
void expectIntegersAgree(const char* length, const std::vector<T>& values, const std::vector<std::string>& precisions,
                         const std::vector<std::string>& flagSets, const std::vector<std::string>& widths)
{
    for (const char* conv : {"d", "i", "u", "x", "X", "o"}) {
        for (const T v : values) {
            for (const std::string& flags : flagSets) {
                // With '#' alone, only 'o' and a nonzero 'x' are compared. 'd', 'i' and 'u' have
                // no defined meaning for '#' in C, and '%#X' and a hexadecimal 0 differ from glibc
                // by design. The test matches the flag string exactly, so a combined set such as
                // "-#" would slip past it and need its own condition.
                if (flags == "#" && conv[0] != 'o' && (conv[0] != 'x' || v == 0))
                    continue;
                for (const std::string& width : widths) {
                    for (const std::string& precision : precisions) {
                        // Flags "+-", width "300", precision "250", length "q" and conversion "d"
                        // give "[%+-300.250qd]". The brackets make padding visible on either side
                        // of the number.
                        const std::string format = "[%" + flags + width + "." + precision + length + conv + "]";
                        // v is passed as a T, so the length string must suit that type: "" for int
                        // and "q" for long long. A mismatch would make both printfs read the wrong
                        // argument size.
                        const Result got = asciiWide(format, v);
                        const std::string want = glibcText(format, v);
                        // A mismatch ends this helper at once, which keeps one fault from being
                        // reported for thousands of formats. The calling test still goes on to its
                        // next set of values.
                        ASSERT_EQ(want, got.text) << format << " of " << v;
                        ASSERT_EQ(int(want.size()), got.rc) << format;
                    }
                }
            }
        }
    }
}

TEST(Printf, IntegerPrecisionHasNoWorkBufferLimit)
{
    std::vector<std::string> all;
    // Steps through each precision from just below the 250 characters to well beyond them, so an
    // error at the boundary itself cannot fall between two samples.
    for (int p = 249; p <= 400; ++p)
        all.push_back(std::to_string(p));
    const std::vector<std::string> some = {"249", "250", "251", "256", "300", "400"};
    expectIntegersAgree<int>("", {0, 1, -1, INT_MIN, 0x7654321}, all, {""}, {""});
    // The widths stand on different sides of the precisions: 1 is below them all, 300 lies among
    // them, and 420 exceeds them all and so forces padding around the long digit strings.
    expectIntegersAgree<int>("", {0, 7, -7}, some, {"", "-", "+", " ", "#", "+-"}, {"", "1", "300", "420"});
    expectIntegersAgree<long long>("q", {0, LLONG_MIN, LLONG_MAX, -1}, all, {""}, {""});
    expectIntegersAgree<long long>("q", {-12345678901ll}, some, {"-", " ", "#"}, {"", "410"});
    // '*' precisions past the buffer: the same text.
    EXPECT_EQ(glibcText("%.*d", 333, -5), asciiWide("%.*d", 333, -5).text);
    EXPECT_EQ(glibcText("%.*x", 280, 0xABC), asciiWide("%.*x", 280, 0xABC).text);
}

// A negative precision read through '*' means none, as C has it.
TEST(Printf, NegativeStarPrecisionIsNone)
{
    // INT_MIN is included because its negation does not fit an int, so treating the value by
    // changing its sign would not work for it.
    for (int p : {-1, -100, INT_MIN}) {
        const char* const formats[] = {"[%.*d]", "[%.*i]", "[%.*u]", "[%.*x]", "[%.*X]", "[%.*o]", "[%8.*d]",
                                       "[%-8.*d]", "[%+.*d]", "[%#.*o]", "[%#.*x]"};
        for (const char* f : formats) {
            // Zero tells "no precision" from "precision 0": the first prints "0", the second
            // prints no digits at all.
            for (int v : {5, 0, -42}) {
                if (std::strcmp(f, "[%#.*x]") == 0 && v == 0)
                    continue;  // "0x0" is this printf's own
                const Result got = asciiWide(f, p, v);
                EXPECT_EQ(glibcText(f, p, v), got.text) << f << " " << p << " of " << v;
                EXPECT_EQ(int(got.text.size()), got.rc);
            }
        }
        // ('g' keeps its trailing zeros here, unlike C.)
        const char* const floats[] = {"[%.*f]", "[%.*e]", "[%.*E]", "[%10.*f]", "[%-+12.*e]"};
        for (const char* f : floats) {
            // With no precision the default of six places applies, so 1.5 gives "1.500000" under
            // '%f'. A precision taken as 0 would give "2".
            for (double v : {1.5, -12345.678, 0.0001}) {
                const Result got = asciiWide(f, p, v);
                EXPECT_EQ(glibcText(f, p, v), got.text) << f << " " << p << " of " << v;
            }
        }
        // For strings, no precision means the whole text. That holds under the ' flag too, where a
        // given precision counts bytes, and for '%r', which then dumps up to the terminator: "ef"
        // is the bytes 65 66.
        EXPECT_EQ("[abcdef]", asciiWide("[%.*s]", p, "abcdef").text);
        EXPECT_EQ("[abcdef]", asciiWide("[%'.*s]", p, "abcdef").text);
        EXPECT_EQ("[6566]", asciiWide("[%.*r]", p, "ef").text);
    }
}

// The digits of a precision fill exactly the room there is, and fail one
// byte short with what fitted written and the text terminated.
TEST(Printf, IntegerPrecisionAtTheEdgeOfTheRoom)
{
    for (const char* f : {"%.400d", "%+.300d", "%420.300o", "%.*d"}) {
        // Only this format takes its precision from an argument, so it needs two arguments where
        // the others need one. The same choice is made for the reference text and for the call.
        const bool star = std::strcmp(f, "%.*d") == 0;
        const std::string want = star ? glibcText(f, 377, -3) : glibcText(f, 3);
        // The spare bytes let the test look at the byte just behind the room it grants.
        std::vector<char> buf(want.size() + 8, 'Z');
        const auto call = [&](size_t size) {
            return star ? sp77sprintf(buf.data(), size, f, 377, -3) : sp77sprintf(buf.data(), size, f, 3);
        };
        EXPECT_EQ(int(want.size()), call(want.size() + 1)) << f;
        EXPECT_EQ(want, std::string(buf.data())) << f;
        // The successful call put its terminator at buf[want.size()]. Without a new fill the last
        // check of this loop would find that zero instead of 'Z'.
        std::fill(buf.begin(), buf.end(), 'Z');
        EXPECT_EQ(-1, call(want.size())) << f;
        // With room for want.size() bytes, the terminator takes the last one, which leaves the
        // text one character short. For "%.400d" that is 399 of the 400 digits, then the zero at
        // index 399.
        EXPECT_EQ(want.substr(0, want.size() - 1), std::string(buf.data())) << f;
        EXPECT_EQ('Z', buf[want.size()]) << f;
    }
    // Precisions at 2^30, 2^31 - 1: the zeros fill the room, then the call fails.
    for (int p : {1 << 30, INT_MAX}) {
        // One byte more than the size passed, so that buf[16] can show whether a huge precision
        // wrote past its room.
        char buf[17];
        std::memset(buf, 'Z', sizeof buf);
        EXPECT_EQ(-1, sp77sprintf(buf, 16, "%+.*d", p, 5));
        // Sixteen bytes hold the sign, 14 zeros and the terminator.
        EXPECT_EQ("+" + std::string(14, '0'), std::string(buf));
        std::memset(buf, 'Z', sizeof buf);
        // The buffer variant writes no terminator, so 15 zeros follow the "1". Its failure value
        // is minus the bytes finished before the failing conversion, here the single "1". The
        // zeros that conversion did write are not counted.
        EXPECT_EQ(-1, sp77sprintfBuffer(buf, 16, "%d%.*u", 1, p, 5u));
        EXPECT_EQ("1" + std::string(15, '0'), std::string(buf, 16));
        EXPECT_EQ('Z', buf[16]);
    }
}

// A conversion that writes 65535 bytes (the value a failed conversion
// returns) is a success.
TEST(Printf, ConversionOf65535BytesSucceeds)
{
    std::vector<char> buf(70000, 'Z');
    // The sign and 65534 digits make 65535 bytes. The room is larger than that, so the result
    // depends on the count alone and not on a limit.
    EXPECT_EQ(65535, sp77sprintfBuffer(buf.data(), 70000, "%.65534d", -1));
    EXPECT_EQ('-', buf[0]);
    EXPECT_EQ(std::string(65533, '0') + "1", std::string(buf.data() + 1, 65534));
    // The "|" behind the padded empty string shows that the format was still being processed after
    // a conversion of exactly that size.
    EXPECT_EQ(65536, sp77sprintfBuffer(buf.data(), 70000, "%65535s|", ""));
    EXPECT_EQ(std::string(65535, ' ') + "|", std::string(buf.data(), 65536));
}

TEST(Printf, Strings)
{
    const uint16_t ucs2[] = {'h', 0x00E9, 0};                    // native (little-endian) UCS-2
    const unsigned char ucs4be[] = {0, 0, 0, 'x', 0, 0, 0, 'y', 0, 0, 0, 0};
    // A zero directly after the letter, with another behind it: '%r' without a precision would
    // stop at the first, while "%.3r" goes through both and gives "410000".
    const char a3[] = {'A', 0, 0};
    // Under '%r' the width counts dumped bytes, each two hex digits wide. "%6r" of "AB" is thus 12
    // characters, 8 of them blanks, and "%-3r" is 6. For '%U' the precision counts characters, so
    // ".2" keeps "\xC3\xA9t". With the ' flag it counts bytes, and the same ".2" keeps only the
    // two-byte first character.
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
        {ascii("[%'.2S]", ucs2), "[h]"},            // 2 bytes: 1 character
        {ascii("[%'S]", ucs2), "[h\xE9]"},         // no precision given: none divided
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

// A literal run that does not fit is cut and the call succeeds, but a conversion that does not fit
// makes it fail, although both leave the same "abc" behind. The terminating variant returns -1 for
// a failure however much was written, while the buffer variant returns a count.
TEST(Printf, BufferLimitsAndFailures)
{
    char buf[8];
    std::memset(buf, 'Z', sizeof buf);
    // A size of 0 leaves no room even for the terminator, so the buffer stays untouched. With a
    // size of 1 the terminator is all that is written.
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

    // Minus the bytes written before the failing piece: "1" gives -1, nothing gives 0, and "1%"
    // gives -2. A caller thus gets 0 both for an empty result and for a failure at the very start.
    EXPECT_EQ(-1, sp77sprintfBuffer(buf, 8, "%d%y", 1));
    EXPECT_EQ(0, sp77sprintfBuffer(buf, 8, "%y"));
    EXPECT_EQ(-2, sp77sprintfBuffer(buf, 8, "%d%%%hn", 1, nullptr));
    std::memset(buf, 'Z', sizeof buf);
    EXPECT_EQ(3, sp77sprintfBuffer(buf, 8, "abc"));
    // No terminator follows the text in this variant, so the byte behind it keeps the fill.
    EXPECT_EQ('Z', buf[3]);

    int at = -1;
    long long at64 = -1;
    // '%n' stores the number of bytes written so far and adds no output: 2 after "ab", 4 after
    // "cd". With 'q' it stores a long long, so the pointer must be to one.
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
    // After a failure nothing counts as text, so only the first terminator's width of the buffer
    // is shown. "00" then means an empty terminated result, and "EE EE" a buffer that was never
    // touched.
    size_t n = rc > 0 ? size_t(rc) : 0;
    // The terminator is as wide as the encoding's unit, one byte for UTF-8 and four for UCS-4, and
    // is shown along with the text. e is read even when the call failed, so a null encoding cannot
    // be tested through this helper.
    return {rc, hex(buf, n + size_t(e->charTable->terminator.byteCount))};
}

// Return values count bytes, while widths count characters: "%-2c|" in UCS-4 is three characters
// and returns 12. The size includes the terminator. UCS-2 in 7 bytes keeps 2 for it, and the 5
// left hold two whole characters, so 4 is returned. UTF-8 in 4 bytes has 3 left for a run of 4 and
// fails.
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
    // A copy of the ASCII encoding in which only encodingClass differs. The call is refused on
    // that field, before even a terminator is written, so "zz" survives.
    tsp77encoding foreign = *sp77encodingAscii;
    foreign.encodingClass = "sp77_Encoding";
    char buf[4] = "zz";
    EXPECT_EQ(-1, sp77sprintfUnicode(&foreign, buf, 4, "a"));
    EXPECT_STREQ("zz", buf);
    // Here the buffer variant returns -1 although nothing was written: a refused encoding is told
    // apart from a first piece that fails, which returns 0.
    EXPECT_EQ(-1, sp77sprintfUnicodeBuffer(&foreign, buf, 4, "a"));
    EXPECT_EQ(0, sp77sprintfUnicodeBuffer(sp77encodingUCS2, buf, 0, "a"));
}

// A UTF-8 or CESU-8 literal run one byte short of fitting: nothing of it is
// written, and nothing behind the reported end changes.
TEST(Printf, VariableWidthLiteralRunsOneByteShort)
{
    // terminated chooses the function, and with it whether one byte of size is set aside. In
    // "%d\xE9\xE9" the 7 takes one byte and the run needs four, so a size of 4 without a
    // terminator and a size of 5 with one both fall one byte short. A "%%" is written separately
    // from the run after it, which is why "37 25" remains in the last row.
    struct Row {
        const char* format;
        int size;
        bool terminated;
        int rc;
        const char* want;  // the whole buffer afterwards
    } rows[] = {
        {"a\xE9\xE9", 4, false, 0, "EE EE EE EE EE EE"},
        {"a\xE9\xE9", 5, false, 5, "61 C3 A9 C3 A9 EE"},
        {"a\xE9\xE9", 5, true, -1, "00 EE EE EE EE EE"},
        {"a\xE9\xE9", 6, true, 5, "61 C3 A9 C3 A9 00"},
        {"%d\xE9\xE9", 4, false, -1, "37 EE EE EE EE EE"},
        {"%d\xE9\xE9", 5, true, -1, "37 00 EE EE EE EE"},
        {"%d%%\xE9", 4, false, 4, "37 25 C3 A9 EE EE"},
        {"%d%%\xE9", 3, false, -2, "37 25 EE EE EE EE"},
    };
    // U+00E9 takes the same two bytes, C3 A9, in both encodings, so one table serves them.
    for (const tsp77encoding* e : {sp77encodingUTF8, sp77encodingCESU8}) {
        for (const Row& r : rows) {
            unsigned char buf[6];
            std::memset(buf, 0xEE, sizeof buf);
            // The 7 is passed for all rows; formats without a '%d' leave it unread.
            const int rc = r.terminated ? sp77sprintfUnicode(e, buf, r.size, r.format, 7)
                                        : sp77sprintfUnicodeBuffer(e, buf, r.size, r.format, 7);
            EXPECT_EQ(r.rc, rc) << e->whichEncodingClass << " " << r.format << " into " << r.size;
            EXPECT_EQ(r.want, hex(buf, sizeof buf)) << e->whichEncodingClass << " " << r.format << " into " << r.size;
        }
    }
}

// Integer texts in every output encoding: glibc's characters, each in the
// encoding's own form (taken from its blank).
TEST(Printf, IntegerPrecisionInEveryEncoding)
{
    const tsp77encoding* const encodings[] = {sp77encodingUCS2, sp77encodingUCS2Swapped, sp77encodingUCS4,
                                              sp77encodingUCS4Swapped, sp77encodingUTF8, sp77encodingCESU8};
    for (const tsp77encoding* e : encodings) {
        const std::string text = glibcText("%+.300d|%-#280.260o|", -77, 8u);
        // The blank shows where a character's value byte lies among the zeros. In big-endian UCS-2
        // it is 00 20, so '-' becomes 00 2D. This works because the texts hold nothing but ASCII
        // characters, whose value fits that one byte.
        const tsp77charConst& blank = e->charTable->blank;
        Bytes want;
        for (char c : text)
            for (int i = 0; i < blank.byteCount; ++i)
                want.push_back(blank.bytes[i] == 0x20 ? static_cast<unsigned char>(c) : blank.bytes[i]);
        std::vector<unsigned char> buf(want.size() + 8, 0xEE);
        // The size is exactly that of the text, which succeeds because no terminator is added. The
        // format is repeated from the reference call above, and the two must stay the same.
        EXPECT_EQ(int(want.size()), sp77sprintfUnicodeBuffer(e, buf.data(), int(want.size()), "%+.300d|%-#280.260o|",
                                                             -77, 8u))
            << e->whichEncodingClass;
        EXPECT_EQ(hex(want), hex(buf.data(), want.size())) << e->whichEncodingClass;
        EXPECT_EQ(0xEE, buf[want.size()]) << e->whichEncodingClass;
    }
}

// These functions write the number against the end of the buffer, without a terminator, and return
// its length. The text therefore begins at the buffer's end minus that length. A return of the
// buffer's size plus one means there is no text.
TEST(Printf, NumberTexts)
{
    char tmp[16];
    // Some rows round up into a further digit: 9.9996 to three places becomes "10.000", and 99.96
    // as 9.996e+01 becomes "1.0e+02", where the exponent has to rise as well. force keeps the
    // point when no places follow it.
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
        // Must stop the test here: after a refusal n is 17, and the pointer computed below would
        // lie before the start of tmp.
        ASSERT_LE(n, sizeof tmp) << r.want;
        EXPECT_EQ(r.want, std::string(tmp + sizeof tmp - n, n));
    }
    // "1." and 20 places need 22 characters, more than the 16 there are.
    EXPECT_EQ(sizeof tmp + 1, sp77printDouble(tmp, sizeof tmp, 20, 1.0, 0));
    // Digits scaled beyond a double's range, and values with no digits at
    // all, are refused whatever the buffer: there are none to take.
    char wide[400];
    const double inf = std::numeric_limits<double>::infinity();
    // The text would need 306 digits, a point and 6 places, 313 characters that wide could hold.
    // The refusal comes from the scaling: 1e305 times 10^6 is above the largest double, about
    // 1.8e308.
    EXPECT_EQ(sizeof wide + 1, sp77printDouble(wide, sizeof wide, 6, 1e305, 0));
    EXPECT_EQ(sizeof wide + 1, sp77printDouble(wide, sizeof wide, 0, inf, 0));
    EXPECT_EQ(sizeof wide + 1, sp77printDouble(wide, sizeof wide, 2, std::nan(""), 0));
    EXPECT_EQ(sizeof wide + 1, sp77printExponentDouble(wide, sizeof wide, 350, 1.5, 'e', 0));
    EXPECT_EQ(sizeof wide + 1, sp77printExponentDouble(wide, sizeof wide, 2, inf, 'e', 0));
    EXPECT_EQ(sizeof wide + 1, sp77printExponentDouble(wide, sizeof wide, 2, std::nan(""), 'e', 0));
    // Just inside the range the digits are still taken.
    const t_len n = sp77printDouble(wide, sizeof wide, 0, 1e300, 0);
    // 1e300 with no places is a 1 followed by 300 more digits. Only the leading digit is compared
    // with glibc's; the rest is checked by count.
    ASSERT_EQ(301u, n);
    EXPECT_EQ(glibcText("%.0f", 1e300).substr(0, 1), std::string(wide + sizeof wide - n, 1));
}

}  // namespace
