#include "kernel/krn/dptrc/dpmatch.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <random>
#include <string>

namespace {

struct MatchRow {
    const char* string;
    const char* pattern;
    int found;
};

TEST(DpTrcPattern, SearchAnchorsOnlyLeadingWildcards)
{
    const MatchRow rows[] = {
        {"xxabcd", "ab*d", 1},  {"xabc", "?bc", 0},   {"abc", "?bc", 1},
        {"xxabc", "*bc", 1},    {"ab", "abc", 0},     {"a*c", "a\\*c", 1},
        {"abc", "a\\*c", 0},    {"abc", "ab\\", 0},   {"ABC", "abc", 0},
        {"abxd", "ab?d", 1},    {"abd", "ab**d", 1},  {"xyz", "a", 0},
        {"found it", "it", 1},  {"", "*", 1},
    };
    for (const MatchRow& r : rows)
        EXPECT_EQ(r.found, DpTrcStringMatch(r.string, r.pattern)) << r.string << " ~ " << r.pattern;
    EXPECT_EQ(1, DpTrcPatternMatch("ABC", "abc", 0, 1));
    EXPECT_EQ(0, DpTrcPatternMatch("abcd", "abc", 0, 0));
    EXPECT_EQ(1, DpTrcPatternMatch("abcd", "abc", 1, 0));
}

// ------------------------------------------------------------ pattern search

// The plain recursive reading of the matching rules, to compare against.
int ReferenceMatch(const char* s, const char* p, int sub, int ci)
{
    auto eq = [ci](char a, char b) {
        return ci ? std::toupper(static_cast<unsigned char>(a)) == std::toupper(static_cast<unsigned char>(b))
                  : a == b;
    };
    if (*p == '\0')
        return sub || *s == '\0';
    if (*p == '*') {
        for (const char* k = s;; ++k) {
            if (ReferenceMatch(k, p + 1, sub, ci))
                return 1;
            if (*k == '\0')
                return 0;
        }
    }
    if (*s == '\0')
        return 0;
    if (*p == '?')
        return ReferenceMatch(s + 1, p + 1, sub, ci);
    if (*p == '\\') {
        ++p;
        if (*p == '\0')
            return 0;
    }
    return eq(*s, *p) && ReferenceMatch(s + 1, p + 1, sub, ci);
}

// The search: a leading wildcard anchors at the start; otherwise every start
// where the pattern's first (escaped) character occurs, once the string holds
// as many characters as the pattern has besides its stars.
int ReferenceSearch(const char* s, const char* p)
{
    if (p[0] == '*' || p[0] == '?')
        return ReferenceMatch(s, p, 1, 0);
    std::size_t need = 0;
    for (const char* q = p; *q != '\0'; ++q)
        need += *q != '*';
    if (std::strlen(s) < need)
        return 0;
    const char first = (p[0] == '\\' && p[1] != '\0') ? p[1] : p[0];
    for (; *s != '\0'; ++s)
        if (*s == first && ReferenceMatch(s, p, 1, 0))
            return 1;
    return 0;
}

TEST(DpTrcPattern, LeadingBackslashSearchesForTheEscapedCharacter)
{
    const MatchRow rows[] = {
        {"x*y", "\\*y", 1}, {"xay", "\\*y", 0}, {"a?b", "\\?b", 1}, {"axb", "\\?b", 0},
        {"a\\b", "\\\\b", 1}, {"ab", "\\", 0}, {"\\", "\\", 0}, {"abc", "", 0},
        {"", "", 0},
    };
    for (const MatchRow& r : rows)
        EXPECT_EQ(r.found, DpTrcStringMatch(r.string, r.pattern)) << r.string << " ~ " << r.pattern;
}

TEST(DpTrcPattern, SameAnswersAsThePlainRecursiveMatcherOnRandomTexts)
{
    std::mt19937 rng(20261217);
    const char alphabet[] = "abA*?\\";
    auto random_text = [&](int max_len) {
        std::string t(std::uniform_int_distribution<int>(0, max_len)(rng), ' ');
        for (char& c : t)
            c = alphabet[std::uniform_int_distribution<int>(0, 5)(rng)];
        return t;
    };
    int mismatches = 0;
    for (int i = 0; i < 20000 && mismatches < 10; ++i) {
        const std::string s = random_text(10);
        const std::string p = random_text(7);
        const int sub = i & 1, ci = (i >> 1) & 1;
        const int want = ReferenceMatch(s.c_str(), p.c_str(), sub, ci);
        const int got = DpTrcPatternMatch(s.c_str(), p.c_str(), sub, ci);
        const int want_search = ReferenceSearch(s.c_str(), p.c_str());
        const int got_search = DpTrcStringMatch(s.c_str(), p.c_str());
        if (want != got || want_search != got_search) {
            ++mismatches;
            ADD_FAILURE() << "\"" << s << "\" ~ \"" << p << "\" sub " << sub << " ci " << ci << ": match "
                          << got << " want " << want << ", search " << got_search << " want "
                          << want_search;
        }
    }
}

struct LongLineRow {
    char last;              // the line: 8,190 times 'a', then this
    const char* pattern;
    int search;             // 1: DpTrcStringMatch, else DpTrcPatternMatch with:
    int accept_sub_string;
    int case_insensitive;
    int found;
};

TEST(DpTrcPattern, ManyStarsOnAFullLineTakeTimeLinearInTheLine)
{
    // Without a closing "b" every split of the stars fails: tried one by one
    // such a line takes hours, and a matcher that restarts each star's run
    // from every position takes the square of the line's length.
    const LongLineRow rows[] = {
        {'a', "a*a*a*a*b", 1, 0, 0, 0}, {'a', "*a*a*b", 1, 0, 0, 0},
        {'a', "*a*?*a*b", 0, 1, 1, 0},  {'a', "a*?*?*b", 0, 0, 0, 0},
        {'b', "a*a*a*a*b", 1, 0, 0, 1}, {'b', "*a*a*b", 0, 0, 0, 1},
        {'B', "*a*?*a*b", 0, 0, 1, 1},  {'b', "*b", 0, 0, 0, 1},
        // The last star's run grows by one for each start: seven comparisons each.
        {'a', "aaaaaaab", 1, 0, 0, 0},  {'a', "*aaaaaaab", 0, 1, 0, 0},
    };
    for (const LongLineRow& r : rows) {
        std::string line(8190, 'a');
        line += r.last;
        unsigned long comparisons = 0;
        const int found = r.search ? DpIStringMatchCounted(line.c_str(), r.pattern, &comparisons)
                                   : DpIPatternMatchCounted(line.c_str(), r.pattern, r.accept_sub_string,
                                                            r.case_insensitive, &comparisons);
        EXPECT_EQ(r.found, found) << r.pattern;
        EXPECT_EQ(r.found, r.search ? DpTrcStringMatch(line.c_str(), r.pattern)
                                    : DpTrcPatternMatch(line.c_str(), r.pattern, r.accept_sub_string,
                                                        r.case_insensitive))
            << r.pattern;
        // Twice the line's length times the pattern's: 16,382 x 9 at most.
        EXPECT_GE(2ul * 8191 * std::strlen(r.pattern), comparisons) << r.pattern;
        EXPECT_LE(8190ul, comparisons) << r.pattern;
    }
}

}  // namespace
