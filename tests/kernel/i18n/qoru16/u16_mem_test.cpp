/*
 * Exercises the memory functions in their unit form (U16) and their byte forms (RFB and U). Sizes
 * count 16-bit units in the first and bytes in the others, which is why one table of cases can
 * serve both once the text is widened. Destinations are larger than the size passed in, or carry a
 * known fill, so that writes beyond the bound are noticed.
 */
#include "kernel/i18n/qoru16/u16_mem.h"

#include "u16_test_util.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

namespace {

TEST(UnitMemory, CompareFindAndSetCountInUnits)
{
    const Units a = {1, 2, 0xFFFF, 4};
    const Units b = {1, 2, 0x0001, 4};
    EXPECT_EQ(0, memcmpU16(a.data(), b.data(), 2));
    // The result is the difference of the first unequal units, taken as unsigned: 0xFFFF - 0x0001
    // = 0xFFFE, and its negative when the arguments are swapped.
    EXPECT_EQ(0xFFFE, memcmpU16(a.data(), b.data(), 4));
    EXPECT_EQ(-0xFFFE, memcmpU16(b.data(), a.data(), 3));
    EXPECT_EQ(0, memcmpU16(a.data(), b.data(), 0));

    const Units s = {'a', 0, 'b', 0xFFFF};
    EXPECT_EQ(s.data() + 1, memchrU16(s.data(), 0, 4));   // a NUL does not end the search
    EXPECT_EQ(s.data() + 3, memchrU16(s.data(), -1, 4));  // c taken as a unit: 0xFFFF
    EXPECT_EQ(nullptr, memchrU16(s.data(), 'b', 2));
    EXPECT_EQ(nullptr, memchrU16(s.data(), 'a', 0));

    Units d(5, 7);
    // The value is cut to its low 16 bits, 0x12345 to 0x2345, and the count of 3 leaves the last
    // two units at 7.
    EXPECT_EQ(d.data(), memsetU16(d.data(), 0x12345, 3));
    EXPECT_EQ((Units{0x2345, 0x2345, 0x2345, 7, 7}), d);
}

// The same rows for the unit and the byte forms, copy and move.
TEST(BoundedMemory, CopyWhenItFitsElseZeroTheWholeDestination)
{
    // In the after column '#' is the untouched fill and '0' a zeroed place. Eight into four fails
    // and zeroes exactly the four places allowed; with s1max 0 there is nothing that may be
    // zeroed. Copying nothing succeeds and changes nothing.
    struct Row { std::size_t s1max; std::size_t n; int result; const char* after; } rows[] = {
        {4, 8, 34, "0000##"},
        {0, 8, 34, "######"},
        {4, 4, 0, "abcd##"},
        {6, 2, 0, "ab####"},
        {4, 0, 0, "######"},
    };
    using Fn = int (*)(void*, std::size_t, const void*, std::size_t);
    const Fn rfb[] = {memcpy_sRFB, memmove_sRFB};
    using FnU = int (*)(QOR_UTF16*, std::size_t, const QOR_UTF16*, std::size_t);
    const FnU u16[] = {memcpy_sU16, memmove_sU16};
    const std::string src = "abcdefgh";
    const Units wsrc = widen(src);
    for (const Row& r : rows) {
        std::string expected = r.after;
        // The zeros are put in here because a NUL inside the literal would end the std::string
        // built from it.
        for (char& c : expected)
            if (c == '0')
                c = '\0';
        for (int f = 0; f < 2; ++f) {
            std::string b(6, '#');
            EXPECT_EQ(r.result, rfb[f](&b[0], r.s1max, src.data(), r.n)) << r.s1max << "/" << r.n;
            EXPECT_EQ(expected, b) << r.s1max << "/" << r.n;
            Units w(6, '#');
            EXPECT_EQ(r.result, u16[f](w.data(), r.s1max, wsrc.data(), r.n)) << r.s1max << "/" << r.n;
            EXPECT_EQ(widen(expected), w) << r.s1max << "/" << r.n;
        }
    }
}

TEST(BoundedMemory, MoveAllowsOverlap)
{
    Units w = {1, 2, 3, 4, 5, 6};
    // Source and destination share three units; a plain ascending copy would spread the first 1
    // over all of them.
    EXPECT_EQ(0, memmove_sU16(w.data() + 1, 5, w.data(), 4));
    EXPECT_EQ((Units{1, 1, 2, 3, 4, 6}), w);
    std::string b = "123456";
    EXPECT_EQ(0, memmove_sRFB(&b[0], 6, &b[2], 4));
    EXPECT_EQ("345656", b);
    // Starting from "345656", the first three bytes move up by one, which gives "334556".
    EXPECT_EQ(&b[1], memmoveU(&b[1], &b[0], 3));
    EXPECT_EQ("334556", b);
}

TEST(ByteForms, AreLibcsFunctions)
{
    char* p = callocU(3, 4);
    ASSERT_NE(nullptr, p);
    EXPECT_EQ(std::string(12, '\0'), std::string(p, 12));
    EXPECT_EQ(p, memcpyU(p, "abcdef", 6));
    p = reallocU(p, 100);
    ASSERT_NE(nullptr, p);
    EXPECT_EQ("abcdef", std::string(p, 6));
    std::free(p);
    // malloc may answer a size of 0 with null or with a pointer, so the result is not checked;
    // free takes either.
    p = mallocU(0);
    std::free(p);
}

} // namespace
