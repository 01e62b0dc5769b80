/*
 * Tests two bounded printf variants against glibc's vsnprintf, which supplies the complete text to
 * be cut to the buffer size. Both variants store the same bytes and differ in how they report a
 * cut: snprintf_sRFB returns the size, sprintf_sRFB returns -1. One test sweeps formats over many
 * sizes, the other spells out single calls.
 */
#include "kernel/flat/nlsui5.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdarg>
#include <cstdio>
#include <string>
#include <vector>

namespace {

// The reference: glibc's own vsnprintf into a buffer large enough, cut to n - 1.
std::string reference(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string reference(const char* format, ...)
{
    va_list ap;
    va_start(ap, format);
    std::vector<char> big(4096);
    // The return value is the full length of the text, and it equals the number of bytes stored
    // only while the output stays below 4096.
    const int n = std::vsnprintf(big.data(), big.size(), format, ap);
    va_end(ap);
    return std::string(big.data(), static_cast<std::size_t>(n));
}

// Each buffer has two bytes more than the size passed, so the '#' at index n reveals a write past
// the end. The text fits only if its length is below n, leaving room for the terminator: "hello"
// is cut at 5 and fits at 6. With n 0 nothing may be written, not even a terminator, and the
// results are 0 and -1.
#define CHECK_FORMAT(n, ...)                                                            \
    do {                                                                                \
        const std::string full = reference(__VA_ARGS__);                                \
        std::vector<char> a((n) + 2, '#'), b((n) + 2, '#');                             \
        const int ra = snprintf_sRFB(a.data(), (n), __VA_ARGS__);                       \
        const int rb = sprintf_sRFB(b.data(), (n), __VA_ARGS__);                        \
        const bool fits = full.size() < (n);                                            \
        const std::string cut = full.substr(0, (n) == 0 ? 0 : (n) - 1);                 \
        EXPECT_EQ(fits ? static_cast<int>(full.size()) : static_cast<int>(n), ra) << #__VA_ARGS__ << " n=" << (n); \
        EXPECT_EQ(fits ? static_cast<int>(full.size()) : -1, rb) << #__VA_ARGS__ << " n=" << (n); \
        if ((n) > 0) {                                                                  \
            EXPECT_EQ(cut, std::string(a.data(), cut.size())) << #__VA_ARGS__;          \
            EXPECT_EQ('\0', a[cut.size()]);                                             \
            EXPECT_EQ(cut, std::string(b.data(), cut.size())) << #__VA_ARGS__;          \
            EXPECT_EQ('\0', b[cut.size()]);                                             \
        } else {                                                                        \
            EXPECT_EQ('#', a[0]);                                                       \
            EXPECT_EQ('#', b[0]);                                                       \
        }                                                                               \
        EXPECT_EQ('#', a[(n)]) << "wrote past the size";                                \
        EXPECT_EQ('#', b[(n)]) << "wrote past the size";                                \
    } while (0)

TEST(BoundedFormat, EqualsGlibcCutToSizeMinusOne)
{
    // Sizes 4 to 7 surround the length of "hello"; 40 holds the longest output here, 25
    // characters, uncut.
    for (std::size_t n : {0u, 1u, 2u, 4u, 5u, 6u, 7u, 12u, 40u}) {
        CHECK_FORMAT(n, "%s", "hello");
        CHECK_FORMAT(n, "%d|%5d|%-5d|%05d", -42, 7, 7, -7);
        CHECK_FORMAT(n, "%x %X %#o %u", 255u, 3054u, 8u, UINT_MAX);
        CHECK_FORMAT(n, "%.3f %e %g", 3.14159, 12345.678, 0.0001);
        CHECK_FORMAT(n, "%c%c%%", 'a', 'b');
        CHECK_FORMAT(n, "%lld %.2s", -9000000000LL, "xyz");
        CHECK_FORMAT(n, "%s", "");
    }
}

TEST(BoundedFormat, NamedCases)
{
    char buf[8];
    // A result equal to the size means a cut, unlike standard snprintf, which returns the length
    // needed. So 5 means cut at size 5 but complete at size 6.
    EXPECT_EQ(4, snprintf_sRFB(buf, 4, "%s", "hello"));
    EXPECT_STREQ("hel", buf);
    EXPECT_EQ(-1, sprintf_sRFB(buf, 4, "%s", "hello"));
    EXPECT_STREQ("hel", buf);
    EXPECT_EQ(5, snprintf_sRFB(buf, 6, "%s", "hello"));
    EXPECT_EQ(5, sprintf_sRFB(buf, 6, "%s", "hello"));
    EXPECT_EQ(5, sprintf_sRFB(buf, 8, "%s", "hello"));
    EXPECT_EQ(5, snprintf_sRFB(buf, 5, "%s", "hello"));  // no room for the terminator: a cut
    EXPECT_STREQ("hell", buf);
}

} // namespace
