// Money output through the classic money_put facets onto a stream buffer,
// in the classic locale and in locales with a full money punctuation. Every
// row runs through the char and the wchar_t facet, which must agree.
#include <string>

#include <gtest/gtest.h>

#include "kub/base/money_put"
#include "money_test_util.h"

using kub::money_base;
using kub::streamsize;
using namespace kub::impl;
using namespace money_test;

namespace {

// Drives the money_put facets with digit strings and long doubles and compares the text that
// reaches a bounded buffer. Put runs PutOne for char and for wchar_t, expects equal text and no
// failure, and hands back the narrow text. Tests that expect a refused write call PutOne
// themselves, and the one for missing facets calls the facet directly. Locales built from a
// PunctSpec supply the symbol, signs, grouping and patterns, while Format carries the stream state
// and the room in the buffer.
template <class CharT>
using Facet = kub::money_put<CharT, kub::ostreambuf_iterator<CharT> >;

struct Out {
    std::string text;
    bool failed;
};

struct Format {
    IosFmtflags flags;
    streamsize width;
    bool intl;
    // How many characters the buffer accepts before it refuses. The 512 used in most places is far
    // more than the longest row needs.
    size_t room;
};

const Format kPlain = {IosFmtflags(0), 0, false, 512};

// Writes through the facet of the locale; Amount is a digit string or a
// long double.
template <class CharT, class Amount>
Out PutOne(const kub::locale& loc, const Format& f, const Amount& amount)
{
    TestStream s;
    s.imbue(loc);
    s.flags(f.flags);
    s.width(f.width);
    ArrayBuf<CharT> buf(f.room);
    const Facet<CharT>& facet = kub::use_facet<Facet<CharT> >(loc);
    kub::ostreambuf_iterator<CharT> it(&buf);
    // A digit string must be rebuilt in the character type of the facet. A long double goes to its
    // own overload as it is, and the branch for strings would not compile for it.
    if constexpr (std::is_same<Amount, std::string>::value) {
        const std::basic_string<CharT> wide = Widen<CharT>(amount);
        const kub::basic_string<CharT> digits(wide.c_str(), wide.size(), kub_extern::getKubMallocAllocator());
        it = facet.put(it, f.intl, s, CharT('*'), digits);
    } else {
        it = facet.put(it, f.intl, s, CharT('*'), amount);
    }
    // std::money_put resets the width to 0 after writing; this facet does not, so a caller that
    // reuses the stream keeps the width.
    EXPECT_EQ(f.width, s.width()) << "the width is left as it was";
    // The failure is recorded in the iterator that put returns, which is why it is assigned back
    // above.
    return Out{Narrow(buf.text()), it.failed()};
}

template <class Amount>
std::string Put(const kub::locale& loc, const Format& f, const Amount& amount)
{
    const Out narrow = PutOne<char>(loc, f, amount);
    const Out wide = PutOne<wchar_t>(loc, f, amount);
    EXPECT_EQ(narrow.text, wide.text) << "wide and narrow facets agree";
    EXPECT_FALSE(narrow.failed);
    return narrow.text;
}

struct Row {
    const char* digits;
    IosFmtflags flags;
    streamsize width;
    const char* want;
};

TEST(MoneyPut, ClassicDigitStrings)
{
    const IosFmtflags none = IosFmtflags(0);
    // One leading '-' is taken as the sign, then digits are read up to the first other character:
    // "12-3" gives "12" and "--5" gives nothing. Without a digit nothing is written, whatever the
    // width. Fill goes in front unless left is set, and two adjustment flags together switch it
    // off: left with right at width 8 still gives "1234". A width no larger than the text, or a
    // negative one, adds nothing.
    const Row rows[] = {
        {"1234", none, 0, "1234"},
        {"0042", none, 0, "0042"},
        {"-1234", none, 0, "1234"},  // the classic negative sign is empty
        {"12ab", none, 0, "12"},
        {"12-3", none, 0, "12"},
        {"ab", none, 0, ""},
        {"+5", none, 0, ""},
        {" 5", none, 0, ""},
        {"-", none, 0, ""},
        {"--5", none, 0, ""},
        {"", none, 0, ""},
        {"", none, 8, ""},  // nothing at all, not even fill
        {"1234", _S_right, 8, "****1234"},
        {"1234", none, 8, "****1234"},
        {"1234", _S_left, 8, "1234****"},
        {"1234", _S_internal, 8, "****1234"},
        {"1234", IosFmtflags(_S_left | _S_right), 8, "1234"},
        {"1234", IosFmtflags(_S_left | _S_internal), 8, "1234"},
        {"1234", IosFmtflags(_S_right | _S_internal), 8, "1234"},
        {"1234", _S_right, 4, "1234"},
        {"1234", _S_right, 3, "1234"},
        {"1234", _S_right, 0, "1234"},
        {"1234", _S_right, -8, "1234"},
        {"1234", _S_showbase, 0, "1234"},
    };
    for (const Row& r : rows) {
        const Format f = {r.flags, r.width, false, 512};
        EXPECT_EQ(r.want, Put(kub::locale::classic(), f, std::string(r.digits)))
            << "'" << r.digits << "' flags " << r.flags << " width " << r.width;
        // In the classic locale both punctuations give the same text, so each row is repeated with
        // intl set.
        const Format intl = {r.flags, r.width, true, 512};
        EXPECT_EQ(r.want, Put(kub::locale::classic(), intl, std::string(r.digits))) << "intl '" << r.digits << "'";
    }
}

TEST(MoneyPut, ClassicUnitsAreRoundedToWholeNumbers)
{
    const struct {
        long double units;
        const char* want;
    } rows[] = {
        {1234.56L, "1235"}, {-1234.56L, "1235"}, {1234.4L, "1234"}, {0.0L, "0"},
        {1e20L, "100000000000000000000"},
    };
    for (const auto& r : rows)
        EXPECT_EQ(r.want, Put(kub::locale::classic(), kPlain, r.units)) << double(r.units);
}

const money_base::pattern kSignSymbolValueNone = {
    {money_base::sign, money_base::symbol, money_base::value, money_base::none}};
// Used for positive amounts in kDollar. The space field is written even when the symbol is not,
// which is why "12" without showbase gives " 0.12".
const money_base::pattern kSymbolSpaceValueSign = {
    {money_base::symbol, money_base::space, money_base::value, money_base::sign}};

// Full stop, comma, groups of 3, 2 fraction digits, '$', negative "()".
const PunctSpec kDollar = {'.', ',', "\3", "$", "", "()", 2, kSymbolSpaceValueSign, kSignSymbolValueNone};

TEST(MoneyPut, LocalPunctuationLaysOutTheAmount)
{
    const kub::locale loc = LocaleWithMoney(kDollar);
    const IosFmtflags base = _S_showbase;
    // In "-1234567" the '-' selects the negative pattern and is not printed itself. The last two
    // digits become the fraction, 12345 is grouped to 12,345, the '(' goes to the sign field and
    // the ')' after the last field. Short amounts are filled up with zeros, so "-5" gives 0.05.
    // Internal fill goes where the pattern has its space or none field: after the blank in "$
    // ****0.12", and before the ')' in "($0.05**)".
    const Row rows[] = {
        {"-1234567", base, 0, "($12,345.67)"},
        {"-1234567", IosFmtflags(0), 0, "(12,345.67)"},
        {"-5", base, 0, "($0.05)"},
        {"-5", IosFmtflags(base | _S_right), 8, "*($0.05)"},
        {"-5", IosFmtflags(base | _S_left), 9, "($0.05)**"},
        {"-5", IosFmtflags(base | _S_internal), 9, "($0.05**)"},  // the none field is last
        {"12", base, 0, "$ 0.12"},
        {"12", IosFmtflags(base | _S_internal), 10, "$ ****0.12"},
        {"12", IosFmtflags(0), 0, " 0.12"},
        {"123", base, 0, "$ 1.23"},
        {"1234", base, 0, "$ 12.34"},
        {"123456", base, 0, "$ 1,234.56"},
        {"123456789012", base, 0, "$ 1,234,567,890.12"},
        {"-00", base, 0, "($0.00)"},
        {"1234x5", base, 0, "$ 12.34"},
    };
    for (const Row& r : rows)
        EXPECT_EQ(r.want, Put(loc, Format{r.flags, r.width, false, 512}, std::string(r.digits)))
            << "'" << r.digits << "' flags " << r.flags << " width " << r.width;

    EXPECT_EQ("($12,345.67)", Put(loc, Format{base, 0, false, 512}, -1234567.0L));
    // 4.6 is rounded to 5 units first, and those are then laid out as 0.05.
    EXPECT_EQ("$ 0.05", Put(loc, Format{base, 0, false, 512}, 4.6L)) << "rounded before the layout";
}

TEST(MoneyPut, GroupingAndFractionCounts)
{
    const struct {
        std::string grouping;
        int frac_digits;
        const char* digits;
        const char* want;
    } rows[] = {
        {"\3", 0, "1234567", "1,234,567"},
        {"\3", 3, "1234567", "1,234.567"},
        {"\3", 7, "1234567", "0.1234567"},
        {"\3", 9, "1234567", "0.001234567"},
        {"\1\2", 0, "1234567", "12,34,56,7"},
        {std::string("\3\0", 2), 0, "1234567", "1234,567"},
        {"\377", 0, "1234567", "1234567"},
        {"", 2, "1234567", "12345.67"},
        {"\3", -2, "1234567", "1,234,567"},  // a negative count shows no point
        {"\3", 2, "", ""},
    };
    for (const auto& r : rows) {
        PunctSpec shape = kDollar;
        // This pattern has no space field, so the wanted texts start with the first digit.
        shape.pos = kSignSymbolValueNone;
        shape.grouping = r.grouping;
        shape.frac_digits = r.frac_digits;
        EXPECT_EQ(r.want, Put(LocaleWithMoney(shape), kPlain, std::string(r.digits)))
            << r.digits << " frac " << r.frac_digits;
    }
}

TEST(MoneyPut, IntlSelectsTheInternationalPunctuation)
{
    // The two punctuations differ in symbol and negative sign, so the text shows which one was
    // used. The blank after USD belongs to the symbol, not to the pattern.
    PunctSpec intl = kDollar;
    intl.symbol = "USD ";
    intl.neg_sign = "-";
    const kub::locale loc = LocaleWithMoney(kDollar, intl);
    EXPECT_EQ("-USD 12,345.67", Put(loc, Format{_S_showbase, 0, true, 512}, std::string("-1234567")));
    EXPECT_EQ("($12,345.67)", Put(loc, Format{_S_showbase, 0, false, 512}, std::string("-1234567")));
}

TEST(MoneyPut, RefusingBufferFailsTheIteratorAndTheCallEnds)
{
    const kub::locale loc = LocaleWithMoney(kDollar);
    // The full text has 12 characters. With room for 11 just the closing ')' is refused, and that
    // alone must fail the iterator. What was accepted before the refusal stays in the buffer.
    for (size_t room : {size_t(0), size_t(1), size_t(5), size_t(11)}) {
        const Format f = {_S_showbase, 0, false, room};
        const Out narrow = PutOne<char>(loc, f, std::string("-1234567"));
        const Out wide = PutOne<wchar_t>(loc, f, std::string("-1234567"));
        EXPECT_TRUE(narrow.failed) << room;
        EXPECT_TRUE(wide.failed) << room;
        EXPECT_EQ(std::string("($12,345.67)").substr(0, room), narrow.text);
        EXPECT_EQ(narrow.text, wide.text);
    }
    const Out fits = PutOne<char>(loc, Format{_S_showbase, 0, false, 12}, std::string("-1234567"));
    EXPECT_FALSE(fits.failed);
    EXPECT_EQ("($12,345.67)", fits.text);
}

TEST(MoneyPut, MissingFacetIsBadCastBeforeAnyOutput)
{
    const kub::locale::id* missing[] = {
        &kub::ctype<char>::id, &kub::moneypunct<char, true>::id, &kub::moneypunct<char, false>::id};
    for (const kub::locale::id* i : missing) {
        const kub::locale loc = LocaleWithout(*i);
        // Both values of intl raise for each missing facet, so put looks up both punctuations and
        // not just the one it writes with. The buffer stays empty because this comes before the
        // first character.
        for (bool intl : {false, true}) {
            TestStream s;
            s.imbue(loc);
            ArrayBuf<char> buf;
            const Facet<char>& facet = kub::use_facet<Facet<char> >(kub::locale::classic());
            const kub::basic_string<char> digits("1234", kub_extern::getKubMallocAllocator());
            const Raised r = CatchKub([&] { facet.put(kub::ostreambuf_iterator<char>(&buf), intl, s, ' ', digits); });
            EXPECT_TRUE(r.raised) << i->index_;
            EXPECT_EQ(1000088, r.error_no);
            EXPECT_EQ("Bad cast", r.message);
            EXPECT_EQ("", buf.text());
        }
    }
}

TEST(MoneyPut, FixedIdentifiersAndClassicSlots)
{
    const kub::locale& c = kub::locale::classic();
    EXPECT_EQ(9u, Facet<char>::id.index_);
    EXPECT_EQ(22u, Facet<wchar_t>::id.index_);
    EXPECT_EQ(&Facet<char>::id, &getFacetId(static_cast<const Facet<char>*>(nullptr)));
    EXPECT_EQ(&Facet<wchar_t>::id, &getFacetId(static_cast<const Facet<wchar_t>*>(nullptr)));
    // A facet's index is also its slot in the locale body, so the numbers here must match the
    // identifiers checked above.
    Locale* body = kub::locale_test_access::body(c);
    EXPECT_EQ(body->slot(9), &kub::use_facet<Facet<char> >(c));
    EXPECT_EQ(body->slot(22), &kub::use_facet<Facet<wchar_t> >(c));
    EXPECT_EQ(body->slot(4), (&kub::use_facet<kub::moneypunct<char, true> >(c)));
    EXPECT_EQ(body->slot(18), (&kub::use_facet<kub::moneypunct<wchar_t, false> >(c)));
}

}  // namespace
