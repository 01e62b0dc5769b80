#include "kub/algorithm"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "kub/functional"
#include "kub/iterator"

namespace {

struct IsX {
    int* calls;
    bool operator()(char c) const
    {
        ++*calls;
        return c == 'x';
    }
};

// Every length around the four-per-pass unrolling, with the match at every
// position and with none: the first match, after testing only up to it.
TEST(FindIfAux, FirstMatchForEveryLengthAndPosition)
{
    for (size_t len = 0; len <= 9; ++len) {
        for (size_t at = 0; at <= len; ++at) {
            std::string s(len, '.');
            if (at < len) {
                s[at] = 'x';
                if (at + 2 < len)
                    s[at + 2] = 'x';
            }
            int calls = 0;
            const char* r = kub::impl::findIfAux(s.data(), s.data() + len, IsX{&calls});
            EXPECT_EQ(s.data() + at, r) << len << " " << at;
            EXPECT_EQ(int(at < len ? at + 1 : len), calls) << len << " " << at;
        }
    }
}

TEST(FindIfAux, NegatedPredicate)
{
    int calls = 0;
    const char s[] = "xxxxxa";
    EXPECT_EQ(s + 5, kub::impl::findIfAux(s, s + 6, kub::not1(IsX{&calls})));
}

TEST(LexicographicalCompare3way, OrderAndPrefixes)
{
    struct Row {
        const char* a;
        const char* b;
        int expect;
    };
    const Row rows[] = {{"", "", 0},       {"a", "", 1},      {"", "a", -1},    {"abc", "abc", 0},
                        {"ab", "abc", -1}, {"abc", "ab", 1},  {"abd", "abc", 1}, {"abc", "abd", -1},
                        {"b", "abc", 1},   {"\x80", "a", 1}};
    for (const Row& r : rows) {
        const unsigned char* a = reinterpret_cast<const unsigned char*>(r.a);
        const unsigned char* b = reinterpret_cast<const unsigned char*>(r.b);
        EXPECT_EQ(r.expect, kub::impl::lexicographicalCompare3way(a, a + strlen(r.a), b, b + strlen(r.b)))
            << '"' << r.a << "\" vs \"" << r.b << '"';
    }
}

TEST(BackInsertIterator, AssignmentAppends)
{
    std::string s = "ab";
    kub::back_insert_iterator<std::string> it(s);
    *it++ = 'c';
    *it = 'd';
    EXPECT_EQ("abcd", s);
}

}  // namespace
