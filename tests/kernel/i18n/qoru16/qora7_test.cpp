/*
 * Checks the copies between 8-bit and 7-bit text, the widening of bytes to 16-bit units, and a set
 * of string functions that do nothing. Replacements are counted in a counter that outlives a call,
 * so the test that reads it resets it first. Many buffers are filled with a known character before
 * the call, so that a stray terminator or a write past the end shows up in the comparison.
 */
#include "kernel/i18n/qoru16/qora7.h"
#include "kernel/i18n/qoru16/u16_aux.h"
#include "kernel/i18n/qoru16/u16_uc.h"

#include "u16_test_util.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

TEST(SevenBit, OnlyTheSingleByteFormsCountReplacements)
{
    UcsToA7s_ErrReset();
    for (int c = 0; c < 256; ++c) {
        const QOR_A7 expected = c < 0x80 ? static_cast<QOR_A7>(c) : '#';
        EXPECT_EQ(expected, B8ToA7(static_cast<QOR_B8>(c))) << c;
        EXPECT_EQ(expected, UcToA7(static_cast<QOR_UC>(c))) << c;
    }
    // Both functions replace the 128 values from 0x80 up, which gives 2 * 128 = 256.
    EXPECT_EQ(256, UcsToA7s_ErrCnt());

    char dst[8];
    UcnToA7n(dst, "a\xE4", 2);
    EXPECT_EQ(std::string("a#"), std::string(dst, 2));
    // A substitute that is itself above 0x7F is not used; '#' takes its place.
    UcsToA7sSubst(dst, "\xE4x", '\xE4');
    EXPECT_STREQ("#x", dst);
    UcsToA7sSubst(dst, "\xE4x\xFF", '?');
    EXPECT_STREQ("?x?", dst);
    std::memset(dst, '=', sizeof dst);
    UcnToA7nSubst(dst, "\x80z", 2, '-');
    EXPECT_EQ(std::string("-z=="), std::string(dst, 4));  // no terminator added
    UcsToA7sCheck(dst, "ab\xE4");
    UcnToA7nCheck(dst, "\xE4", 1);
    // The string and buffer calls since the last check replaced or met high bytes too, yet the
    // total must not move.
    EXPECT_EQ(256, UcsToA7s_ErrCnt());
    UcsToA7s_ErrReset();
    EXPECT_EQ(0, UcsToA7s_ErrCnt());
}

TEST(SevenBit, ChecksStopAtTheFirstHighByte)
{
    char dst[8];
    std::memset(dst, '=', sizeof dst);
    // The high byte's place gets the terminator and the z after it is not copied, so the fourth
    // byte keeps its fill.
    EXPECT_EQ(1, UcsToA7sCheck(dst, "ab\xE4z"));
    EXPECT_EQ(std::string("ab\0=", 4), std::string(dst, 4));
    EXPECT_EQ(0, UcsToA7sCheck(dst, "xyz"));
    EXPECT_STREQ("xyz", dst);

    std::memset(dst, '=', sizeof dst);
    EXPECT_EQ(1, UcnToA7nCheck(dst, "ab\xE4z", 4));
    EXPECT_EQ(std::string("ab=="), std::string(dst, 4));  // no terminator in its place
    std::memset(dst, '=', sizeof dst);
    EXPECT_EQ(0, UcnToA7nCheck(dst, "a\0b", 3));          // NULs are copied like any byte
    EXPECT_EQ(std::string("a\0b=", 4), std::string(dst, 4));
    // With a zero or negative length the high byte is not looked at, so the result is 0 and not 1.
    EXPECT_EQ(0, UcnToA7nCheck(dst, "\xE4", 0));
    EXPECT_EQ(0, UcnToA7nCheck(dst, "\xE4", -1));
}

TEST(SevenBit, CopiesIntoTheByteType)
{
    char dst[8];
    std::memset(dst, '=', sizeof dst);
    A7sToUcs(dst, "abc");
    EXPECT_EQ(std::string("abc\0=", 5), std::string(dst, 5));
    std::memset(dst, '=', sizeof dst);
    A7nToUcn(dst, "a\0b", 3);
    EXPECT_EQ(std::string("a\0b=", 4), std::string(dst, 4));
    // Zero and negative lengths copy nothing, so the 'a' of the previous call survives.
    A7nToUcn(dst, "zz", 0);
    A7nToUcn(dst, "zz", -2);
    EXPECT_EQ('a', dst[0]);
}

TEST(Widening, StopsAtTerminatorOrLimit)
{
    // The result leaves out the terminator, which is written only if the limit has room: "abc"
    // gets one with limit 4 but not with 3. Bytes widen without sign, so 0xE4 becomes 0x00E4 and
    // not 0xFFE4.
    struct Row { const char* src; std::size_t len; std::size_t result; Units after; } rows[] = {
        {"abc", 10, 3, {'a', 'b', 'c', 0, '#', '#'}},
        {"abc", 4, 3, {'a', 'b', 'c', 0, '#', '#'}},
        {"abc", 3, 3, {'a', 'b', 'c', '#', '#', '#'}},
        {"abc", 2, 2, {'a', 'b', '#', '#', '#', '#'}},
        {"abc", 0, 0, {'#', '#', '#', '#', '#', '#'}},
        {"\xE4\x80", 9, 2, {0xE4, 0x80, 0, '#', '#', '#'}},
        {"", 9, 0, {0, '#', '#', '#', '#', '#'}},
    };
    for (const Row& r : rows) {
        Units d(6, '#');
        EXPECT_EQ(r.result, ascii7bitToU16(d.data(), r.src, r.len)) << r.src << "/" << r.len;
        EXPECT_EQ(r.after, d) << r.src << "/" << r.len;
    }
}

TEST(ByteTypeEntryPoints, DoNothingAndReturnZero)
{
    Units d = units(u"abc");
    const Units before = d;
    QOR_UTF16* p = d.data();
    // Starts at the buffer so that a strtok_rU that moved it would be noticed at the end.
    QOR_UTF16* save = p;
    EXPECT_EQ(0u, strlenU(p));
    EXPECT_EQ(nullptr, strcatU(p, p));
    EXPECT_EQ(nullptr, strchrU(p, 'a'));
    // The texts differ, so a real comparison would not give 0.
    EXPECT_EQ(0, strcmpU(p, units(u"x").data()));
    EXPECT_EQ(nullptr, strcpyU(p, units(u"x").data()));
    EXPECT_EQ(0u, strcspnU(p, p));
    EXPECT_EQ(nullptr, strdupU(p));
    EXPECT_EQ(nullptr, strncatU(p, p, 2));
    EXPECT_EQ(0, strncmpU(p, units(u"x").data(), 1));
    EXPECT_EQ(nullptr, strncpyU(p, units(u"x").data(), 2));
    EXPECT_EQ(nullptr, strpbrkU(p, p));
    EXPECT_EQ(nullptr, strrchrU(p, 'a'));
    EXPECT_EQ(0u, strspnU(p, p));
    EXPECT_EQ(nullptr, strstrU(p, p));
    EXPECT_EQ(nullptr, strtokU(p, p));
    EXPECT_EQ(nullptr, strtok_rU(p, p, &save));
    EXPECT_EQ(0, memcmpU(p, units(u"x").data(), 1));
    EXPECT_EQ(nullptr, memchrU(p, 'a', 3));
    EXPECT_EQ(nullptr, memsetU(p, 'z', 3));
    EXPECT_EQ(0, fputcU('a', stdout));
    EXPECT_EQ(0, fputsU(p, stdout));
    EXPECT_EQ(0, putsU(p));
    EXPECT_EQ(before, d);
    EXPECT_EQ(d.data(), save);
}

} // namespace
