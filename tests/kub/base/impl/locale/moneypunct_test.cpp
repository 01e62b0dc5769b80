// The classic money punctuation in its four variants, and the dispatch of
// every public query to its do_ operation.
#include <string>

#include <gtest/gtest.h>

#include "kub/base/moneypunct"
#include "money_test_util.h"

using kub::money_base;
using kub::moneypunct;
using money_test::PunctSpec;

namespace {

// Holds one facet's answers in plain narrow form, so that the char and wchar_t variants can be
// compared with the same expected values. The point and separator are ints, so both character
// types compare by value and a mismatch prints as a number. Ask() and the expected rows fill the
// fields by position, so their order must not change alone.
struct Answers {
    int point;
    int sep;
    std::string grouping;
    std::string symbol;
    std::string pos_sign;
    std::string neg_sign;
    int frac_digits;
    std::string pos;  // the pattern's four parts as digits
    std::string neg;
};

// Each part becomes the character '0' plus its enumerator value, so a pattern compares and prints
// as one short word: sign, symbol, space, value reads "3214".
std::string PatternText(const money_base::pattern& p)
{
    std::string s;
    for (char f : p.field)
        s.push_back(char('0' + f));
    return s;
}

// The answers of any money punctuation, read through the public operations
// into strings that already hold text.
template <class CharT, bool Intl>
Answers Ask(const moneypunct<CharT, Intl>& mp)
{
    kub::allocator& a = kub_extern::getKubMallocAllocator();
    // The old text shows whether a query replaces its output or appends to it: an appended
    // grouping would come back starting with "stale".
    kub::basic_string<char> grouping("stale", a);
    // Spelled out element by element because a string literal has one fixed character type, while
    // this must work for either CharT; the zero ends it.
    const CharT stale[] = {CharT('x'), CharT('y'), CharT(0)};
    kub::basic_string<CharT> symbol(stale, a), pos_sign(stale, a), neg_sign(stale, a);
    mp.grouping(grouping);
    mp.curr_symbol(symbol);
    mp.positive_sign(pos_sign);
    mp.negative_sign(neg_sign);
    // Converts character by character to char, which loses nothing for the ASCII symbols and signs
    // used in these tests.
    auto narrow = [](const kub::basic_string<CharT>& s) { return std::string(s.begin(), s.end()); };
    return Answers{int(mp.decimal_point()), int(mp.thousands_sep()), std::string(grouping.c_str(), grouping.size()),
                   narrow(symbol), narrow(pos_sign), narrow(neg_sign), mp.frac_digits(), PatternText(mp.pos_format()),
                   PatternText(mp.neg_format())};
}

void ExpectSame(const Answers& want, const Answers& got, const char* what)
{
    // EXPECT rather than ASSERT, so one run reports each answer that differs.
    EXPECT_EQ(want.point, got.point) << what;
    EXPECT_EQ(want.sep, got.sep) << what;
    EXPECT_EQ(want.grouping, got.grouping) << what;
    EXPECT_EQ(want.symbol, got.symbol) << what;
    EXPECT_EQ(want.pos_sign, got.pos_sign) << what;
    EXPECT_EQ(want.neg_sign, got.neg_sign) << what;
    EXPECT_EQ(want.frac_digits, got.frac_digits) << what;
    EXPECT_EQ(want.pos, got.pos) << what;
    EXPECT_EQ(want.neg, got.neg) << what;
}

// A classic facet of one's own, destroyed by its owner.
struct OwnPunct : moneypunct<char, true> {
    explicit OwnPunct(size_t refs) : moneypunct<char, true>(refs) {}
};

TEST(Moneypunct, ClassicVariantsAllAnswerTheSame)
{
    // Blank point and separator, nothing else; symbol, sign, none, value.
    const Answers classic = {32, 32, "", "", "", "", 0, "2304", "2304"};
    const kub::locale& c = kub::locale::classic();
    ExpectSame(classic, Ask(kub::use_facet<moneypunct<char, false> >(c)), "char local");
    ExpectSame(classic, Ask(kub::use_facet<moneypunct<char, true> >(c)), "char intl");
    ExpectSame(classic, Ask(kub::use_facet<moneypunct<wchar_t, false> >(c)), "wchar_t local");
    ExpectSame(classic, Ask(kub::use_facet<moneypunct<wchar_t, true> >(c)), "wchar_t intl");

    // The extra parentheses keep the comma between the template arguments from splitting the
    // macro's argument.
    EXPECT_FALSE((moneypunct<char, false>::intl));
    EXPECT_TRUE((moneypunct<wchar_t, true>::intl));
    // The reference count given to the constructor must not change the answers; the object is a
    // local, gone at the end of each turn whatever refs was.
    for (size_t refs : {size_t(0), size_t(1), size_t(77)}) {
        const OwnPunct own(refs);
        ExpectSame(classic, Ask(own), "own instance");
    }
}

TEST(Moneypunct, FixedIdentifiers)
{
    // The same four numbers appear as slots in the monetary row of the combining constructor test.
    EXPECT_EQ(4u, (moneypunct<char, true>::id.index_));
    EXPECT_EQ(5u, (moneypunct<char, false>::id.index_));
    EXPECT_EQ(17u, (moneypunct<wchar_t, true>::id.index_));
    EXPECT_EQ(18u, (moneypunct<wchar_t, false>::id.index_));
}

TEST(Moneypunct, PublicQueriesAnswerWhatTheDerivedFacetSays)
{
    // The point differs from the separator and the two patterns differ from each other, so a query
    // sent to the wrong do_ operation gives a visible mismatch.
    const PunctSpec shape = {',', '.', "\3\2", "EUR", "+", "()", 2, {{money_base::sign, money_base::symbol,
                                                                       money_base::space, money_base::value}},
                            {{money_base::value, money_base::none, money_base::sign, money_base::symbol}}};
    const Answers want = {',', '.', "\3\2", "EUR", "+", "()", 2, "3214", "4032"};
    ExpectSame(want, Ask(money_test::TestPunct<char, false>(shape)), "char");
    ExpectSame(want, Ask(money_test::TestPunct<wchar_t, true>(shape)), "wchar_t");
}

}  // namespace
