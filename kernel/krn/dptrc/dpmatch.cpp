#include "kernel/krn/dptrc/dpmatch.h"

#include <cctype>
#include <cstring>

namespace {

struct NoCount {
    void operator()() const {}
};

struct Count {
    unsigned long* comparisons;
    void operator()() const { ++*comparisons; }
};

bool chars_equal(QOR_UC a, QOR_UC b, int case_insensitive)
{
    if (case_insensitive)
        return std::toupper(static_cast<unsigned char>(a)) ==
               std::toupper(static_cast<unsigned char>(b));
    return a == b;
}

// Greedy glob match that, on a mismatch, backtracks only to the last star:
// each later star can absorb whatever an earlier one would have, so the
// answer is that of trying every split, in time linear in the string for a
// given pattern. `after_star` matches as if the pattern began with a star.
template <class Tick>
int glob_match(const QOR_UC* s, const QOR_UC* p, bool accept_sub_string, int case_insensitive,
               bool after_star, Tick tick)
{
    const QOR_UC* star_p = after_star ? p : nullptr;   // pattern behind the last star
    const QOR_UC* star_s = s;                          // where that star's run ends
    for (;;) {
        if (*p == '*') {
            while (*p == '*')
                ++p;
            if (*p == '\0')
                return 1;
            star_p = p;
            star_s = s;
            continue;
        }
        if (*p == '\0') {
            if (accept_sub_string || *s == '\0')
                return 1;
        } else {
            // The string is used up: a star taking more would end it sooner.
            if (*s == '\0')
                return 0;
            const QOR_UC* lit = p;
            if (*lit == '\\' && *++lit == '\0')
                return 0;   // no split reaches past a backslash at the end
            tick();
            if (*p == '?' || chars_equal(*s, *lit, case_insensitive)) {
                ++s;
                p = lit + 1;
                continue;
            }
        }
        if (star_p == nullptr || *star_s == '\0')
            return 0;
        s = ++star_s;
        p = star_p;
    }
}

// A pattern that starts with a backslash is searched for by the character it
// escapes: \*x finds a literal "*x" anywhere, not only at the start.
template <class Tick>
int string_match(const QOR_UC* string, const QOR_UC* pattern, Tick tick)
{
    if (pattern[0] == '*' || pattern[0] == '?')
        return glob_match(string, pattern, true, 0, false, tick);
    // The string must be as long as the pattern without its stars; an
    // escaping backslash is counted too.
    std::size_t need = 0;
    for (const QOR_UC* p = pattern; *p != '\0'; ++p)
        if (*p != '*')
            ++need;
    if (need == 0 || std::strlen(string) < need)
        return 0;
    // Found at some position iff found behind a leading star: the pattern's
    // first character is literal, so a match starts where it occurs.
    return glob_match(string, pattern, true, 0, true, tick);
}

}  // namespace

int DpTrcPatternMatch(const QOR_UC* string, const QOR_UC* pattern, int accept_sub_string,
                      int case_insensitive)
{
    return glob_match(string, pattern, accept_sub_string != 0, case_insensitive, false, NoCount{});
}

int DpTrcStringMatch(const QOR_UC* string, const QOR_UC* pattern)
{
    return string_match(string, pattern, NoCount{});
}

int DpIStringMatchCounted(const QOR_UC* string, const QOR_UC* pattern, unsigned long* comparisons)
{
    return string_match(string, pattern, Count{comparisons});
}

int DpIPatternMatchCounted(const QOR_UC* string, const QOR_UC* pattern, int accept_sub_string,
                           int case_insensitive, unsigned long* comparisons)
{
    return glob_match(string, pattern, accept_sub_string != 0, case_insensitive, false,
                      Count{comparisons});
}
