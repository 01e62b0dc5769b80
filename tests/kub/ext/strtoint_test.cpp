/*
 * Checks the conversion of text to unsigned integers for a wide and a narrow type. Both tests run
 * a table of inputs through one shared check, which converts each text with and without an end
 * pointer. A row fixes the value together with the stopping offset, so a right number with a wrong
 * end still fails.
 */
#include "kub/ext/strtoint.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct Row {
    const char* text;
    int base;
    unsigned long long value;
    size_t end;  // offset of *endptr
};

// Narrows the expected value to T before comparing, so a row's value has to fit the type it is
// checked with.
template <typename T>
void check(const Row& r)
{
    const char* end = nullptr;
    EXPECT_EQ(T(r.value), (kub::strtoint<T, char>(r.text, &end, r.base)))
        << '"' << r.text << "\" base " << r.base;
    EXPECT_EQ(r.end, size_t(end - r.text)) << '"' << r.text << "\" base " << r.base;
    // endptr may be null.
    EXPECT_EQ(T(r.value), (kub::strtoint<T, char>(r.text, nullptr, r.base)));
}

} // namespace

TEST(StrToInt, UnsignedLongLong)
{
    // Parsing stops at the first character that is no digit of the base: "1012" in base 2 reads
    // 101, giving 5 with end 3.
    const Row rows[] = {
        {"  -5", 10, 0, 4},                // '-' gives 0, the end lies behind the digits
        {"0x1F", 0, 31, 4},
        {"0X1F", 0, 0, 1},                 // upper-case X is no prefix: an octal 0
        {"017", 0, 15, 3},
        {"08", 0, 0, 1},
        {"0", 0, 0, 1},
        {"12", 0, 12, 2},
        {"0x", 0, 0, 2},                   // the prefix is consumed even without digits
        {"0x1f", 16, 31, 4},
        {"1f", 16, 31, 2},
        {"ZZ", 36, 1295, 2},
        {"zz", 36, 1295, 2},
        {"1012", 2, 5, 3},
        {"777", 8, 511, 3},
        {"789", 8, 7, 1},
        {" \t\r\n+42", 10, 42, 7},
        {"\v42", 10, 0, 0},                // only blanks, tabs, CR and LF are skipped
        {"- 4", 10, 0, 1},
        {"", 10, 0, 0},
        {"abc", 10, 0, 0},
        {"18446744073709551615", 10, 18446744073709551615ull, 20},
        {"18446744073709551616", 10, 18446744073709551615ull, 20},
        {"99999999999999999999999", 10, 18446744073709551615ull, 23},
        {"ffffffffffffffff", 16, 18446744073709551615ull, 16},
        {"10000000000000000", 16, 18446744073709551615ull, 17},
        {"-99999999999999999999999", 10, 0, 24},
    };
    for (const Row& r : rows)
        check<unsigned long long>(r);
}

TEST(StrToInt, UnsignedShort)
{
    // An overflowing value is held at 65535, yet the end still moves behind all the digits.
    const Row rows[] = {
        {"70000", 10, 65535, 5},
        {"65535", 10, 65535, 5},
        {"65536", 10, 65535, 5},
        {"65530x", 10, 65530, 5},
        {"0xffff", 0, 65535, 6},
        {"0x10000", 0, 65535, 7},
        {"-1", 10, 0, 2},
        {"2024-01-02", 10, 2024, 4},
    };
    for (const Row& r : rows)
        check<unsigned short>(r);
}
