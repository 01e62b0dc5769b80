/*
 * Exercises the library's unrolled search, its three-way comparison, the appending iterator, and
 * copy and fill_n onto stream buffers. The search tests count predicate calls as well as checking
 * the position found. The stream tests are tables: checkOutputRows runs each row's write on a new
 * LimitedBuf, which refuses characters after a set number, then compares the stored text, the
 * iterator's failed flag and the number of overflow calls. The returned iterator carries the
 * failure, so it is the one examined.
 */
#include "kub/algorithm"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "kub/functional"
#include "kub/iterator"
#include "kub/streambuf"

namespace {

struct IsX {
    // Points to a counter outside the predicate, because algorithms take predicates by value and
    // each copy must add to the same count.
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
    // Lengths up to 9 cover no, one and two full passes of four, with each possible remainder from
    // 0 to 3.
    for (size_t len = 0; len <= 9; ++len) {
        // at == len stands for the case without a match, where the end is expected.
        for (size_t at = 0; at <= len; ++at) {
            std::string s(len, '.');
            if (at < len) {
                s[at] = 'x';
                // A second match two places on catches a search that returns a later hit from the
                // same pass.
                if (at + 2 < len)
                    s[at + 2] = 'x';
            }
            int calls = 0;
            const char* r = kub::impl::findIfAux(s.data(), s.data() + len, IsX{&calls});
            EXPECT_EQ(s.data() + at, r) << len << " " << at;
            // A match at position 5 must cost exactly six calls; no match costs one call per
            // character.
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
        // The unsigned view makes 0x80 greater than 'a' (0x61); as signed characters it would be
        // negative and sort first.
        const unsigned char* a = reinterpret_cast<const unsigned char*>(r.a);
        const unsigned char* b = reinterpret_cast<const unsigned char*>(r.b);
        EXPECT_EQ(r.expect, kub::impl::lexicographicalCompare3way(a, a + strlen(r.a), b, b + strlen(r.b)))
            << '"' << r.a << "\" vs \"" << r.b << '"';
    }
}

TEST(BackInsertIterator, AssignmentAppends)
{
    std::string s = "ab";
    // Increment and dereference do not move anything: each assignment appends at the end, so both
    // forms below work alike.
    kub::back_insert_iterator<std::string> it(s);
    *it++ = 'c';
    *it = 'd';
    EXPECT_EQ("abcd", s);
}

// A put area of `area` characters; overflow takes `accept` more characters
// one by one and then answers end-of-file.
template <class CharT>
class LimitedBuf : public kub::basic_streambuf<CharT> {
    typedef kub::char_traits<CharT> Traits;

public:
    // One extra element gives setp a real address even when area is 0 and the first character
    // already goes to overflow.
    LimitedBuf(size_t area, size_t accept) : area_(area + 1, CharT()), accept_(accept)
    {
        this->setp(&area_[0], &area_[0] + area);
    }
    // Overflow never resets the put area, so once full it keeps the first characters and spilled_
    // holds those that followed.
    std::basic_string<CharT> text() const { return std::basic_string<CharT>(this->pbase(), this->pptr()) + spilled_; }
    int overflows() const { return overflows_; }

protected:
    typename Traits::int_type overflow(typename Traits::int_type c) override
    {
        // Refused calls count too, so a row's expected overflows include the one that failed.
        ++overflows_;
        if (accept_ == 0)
            return Traits::eof();
        --accept_;
        spilled_ += Traits::to_char_type(c);
        return c;
    }

private:
    std::basic_string<CharT> area_;
    std::basic_string<CharT> spilled_;
    size_t accept_;
    int overflows_ = 0;
};

template <class CharT>
struct OutputRow {
    const char* what;
    size_t area, accept;
    std::function<kub::ostreambuf_iterator<CharT>(kub::ostreambuf_iterator<CharT>)> write;
    std::basic_string<CharT> text;
    bool failed;
    int overflows;
};

template <class CharT>
void checkOutputRows(const std::vector<OutputRow<CharT> >& rows)
{
    for (const auto& r : rows) {
        LimitedBuf<CharT> buf(r.area, r.accept);
        const kub::ostreambuf_iterator<CharT> it = r.write(kub::ostreambuf_iterator<CharT>(&buf));
        EXPECT_TRUE(r.text == buf.text()) << r.what;
        EXPECT_EQ(r.failed, it.failed()) << r.what;
        EXPECT_EQ(r.overflows, buf.overflows()) << r.what;
    }
}

TEST(OstreambufIteratorAlgorithms, NarrowStopsWritingAtTheFirstRefusal)
{
    typedef kub::ostreambuf_iterator<char> It;
    const std::string abcdef = "abcdef";
    const auto copyAll = [&](It it) { return kub::copy(abcdef.begin(), abcdef.end(), it); };
    // With area 2 and accept 1, copying "abcdef" stores a and b, spills c and is refused at d:
    // text "abc", two overflows, and e is never offered. The 0xFF row passes because to_int_type
    // keeps that byte apart from end-of-file.
    checkOutputRows<char>({
        {"copy through area and overflow", 3, 10, copyAll, "abcdef", false, 3},
        {"copy refused at the fourth", 2, 1, copyAll, "abc", true, 2},
        {"copy of an empty range", 0, 0, [&](It it) { return kub::copy(abcdef.end(), abcdef.end(), it); }, "",
         false, 0},
        {"copy from pointers", 8, 0, [](It it) { const char* s = "xyz"; return kub::copy(s, s + 3, it); }, "xyz",
         false, 0},
        {"fill_n through overflow only", 0, 4, [](It it) { return kub::fill_n(it, 4, 'x'); }, "xxxx", false, 4},
        {"fill_n refused at the fourth", 1, 2, [](It it) { return kub::fill_n(it, 5, 'x'); }, "xxx", true, 3},
        {"fill_n of zero", 4, 4, [](It it) { return kub::fill_n(it, 0, 'x'); }, "", false, 0},
        {"fill_n of a negative count", 4, 4, [](It it) { return kub::fill_n(it, -3, 'x'); }, "", false, 0},
        {"the byte 0xFF is a character", 2, 0, [](It it) { return kub::fill_n(it, 2, '\xFF'); }, "\xFF\xFF", false,
         0},
    });
}

TEST(OstreambufIteratorAlgorithms, FailedIteratorStaysFailed)
{
    LimitedBuf<char> buf(1, 0);
    kub::ostreambuf_iterator<char> it(&buf);
    // The first 'a' fills the area, the second is refused and the third is not tried. The result
    // must be assigned back, since the algorithm works on a copy of the iterator.
    it = kub::fill_n(it, 3, 'a');
    EXPECT_TRUE(it.failed());
    const std::string more = "bc";
    it = kub::copy(more.begin(), more.end(), it);
    EXPECT_TRUE(it.failed());
    EXPECT_EQ("a", buf.text());
    EXPECT_EQ(1, buf.overflows()) << "nothing is offered after the failure";

    // An iterator without a buffer has nowhere to write, so both algorithms must return it failed
    // rather than use the null pointer.
    const kub::ostreambuf_iterator<char> none(static_cast<kub::streambuf*>(nullptr));
    EXPECT_TRUE(kub::fill_n(none, 2, 'x').failed());
    EXPECT_TRUE(kub::copy(more.begin(), more.end(), none).failed());
}

// The unit with all bits set equals end-of-file: it is stored, yet it fails
// the iterator.
TEST(OstreambufIteratorAlgorithms, WideUnitWithAllBitsSetFailsAfterItsStore)
{
    typedef kub::ostreambuf_iterator<wchar_t> It;
    const wchar_t eofUnit = static_cast<wchar_t>(WEOF);
    const std::wstring withEof = std::wstring(L"a") + eofUnit + L"b";
    // The first row takes two units for the emoji and 'z', so it relies on a wchar_t wide enough
    // for a whole code point.
    checkOutputRows<wchar_t>({
        {"copy", 2, 2, [](It it) { const wchar_t* s = L"\U0001F600z"; return kub::copy(s, s + 2, it); },
         L"\U0001F600z", false, 0},
        {"copy stops behind the end-of-file unit", 8, 8,
         [&](It it) { return kub::copy(withEof.begin(), withEof.end(), it); }, withEof.substr(0, 2), true, 0},
        {"fill_n with the end-of-file unit", 8, 8, [&](It it) { return kub::fill_n(it, 3, eofUnit); },
         std::wstring(1, eofUnit), true, 0},
        {"fill_n through overflow, refused", 1, 1, [](It it) { return kub::fill_n(it, 4, L'w'); }, L"ww", true, 2},
    });
}

}  // namespace
