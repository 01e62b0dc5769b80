/*
 * Pins how init_ joins a prefix, three dots and a suffix inside a given size that includes the
 * terminating NUL, and how it shortens them when they do not fit. Each run starts from memory
 * filled with '#', so a byte written past the size shows.
 */
#include "kub/type_traits_base.h"

#include <gtest/gtest.h>

#include <string.h>

#include <string>

TEST(TypeTraitsBaseInit, AbbreviatesWithinTargetSize)
{
    struct Row {
        size_t tgt_sz;
        const char* pref;
        const char* suff;
        const char* want;
    };
    const Row rows[] = {
        {32, "basic_string<", ">", "basic_string<...>"},
        {12, "abcd", "wxyz", "abcd...wxyz"},    // exactly fits with its NUL
        {11, "abcd", "wxyz", "abc...xyz"},      // one short: each side gives one
        {10, "0123456789", "ab", "01234...b"},  // shares in proportion, rounded up
        {8, "0123456789", "", "0123..."},
        {8, "", "0123456789", "...6789"},
        {4, "prefix", "suffix", "..."},
        {3, "prefix", "suffix", ".."},
        {2, "", "", "."},
        {1, "prefix", "suffix", ""},
    };
    for (const Row& r : rows) {
        // Must stay larger than the biggest tgt_sz, 32, because buf[tgt_sz] is read below.
        char buf[40];
        memset(buf, '#', sizeof buf);
        kub::type_traits_base<0>::init_(buf, r.tgt_sz, r.pref, r.suff);
        EXPECT_STREQ(buf, r.want) << r.tgt_sz << " " << r.pref << "|" << r.suff;
        EXPECT_EQ(buf[r.tgt_sz], '#') << "wrote past " << r.tgt_sz;
    }
}

TEST(TypeTraitsBaseInit, ZeroSizeWritesNothing)
{
    char c = '#';
    kub::type_traits_base<0>::init_(&c, 0, "a", "b");
    EXPECT_EQ(c, '#');
}
