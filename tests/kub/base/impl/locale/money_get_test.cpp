// Money input through the classic money_get facets from a stream buffer, in
// the classic locale and in locales with a full money punctuation. Every row
// runs through the char and the wchar_t facet, which must agree.
#include <string>

#include <gtest/gtest.h>

#include "kub/base/money_get"
#include "money_test_util.h"

using kub::money_base;
using namespace kub::impl;
using namespace money_test;

namespace {

// Drives the money_get facets with a table row per input and compares the digits, the units, the
// error state and the unread input. A row goes from Check to Get, which calls GetOne for char and
// for wchar_t and compares the two results. GetOne reads the input twice, once into a digit string
// and once into a long double, each time from a new buffer. The later tests leave this path where
// the facets cannot share a row: wide characters without a narrow form, and locales with a facet
// taken out.
template <class CharT>
using Facet = kub::money_get<CharT, kub::istreambuf_iterator<CharT> >;

// Both outputs are preset to these values before a call. No row expects a parse to produce them,
// so finding them afterwards shows that get did not write. The value -0.5 is exact in binary, so
// comparing it with == is sound.
const char kUnchanged[] = "old";
const long double kUnchangedUnits = -0.5L;

struct In {
    std::string digits;  // kUnchanged when not written
    long double units;   // kUnchangedUnits when not written
    IosIostate err;
    std::string rest;  // what is left in the input
    // Kept apart from err because an amount can be fine as a digit string and still be too large
    // for the long double form.
    IosIostate units_err;
};

// Units are compared with ==, for which -0.0 equals 0.0, so the sign of a zero shows in digits and
// not in units.
bool operator==(const In& a, const In& b)
{
    return a.digits == b.digits && a.units == b.units && a.err == b.err && a.rest == b.rest &&
           a.units_err == b.units_err;
}

struct Format {
    IosFmtflags flags;
    bool intl;
};

const Format kPlain = {IosFmtflags(0), false};

// Runs both get overloads on the same input with the same stream and flags, and expects them to
// stop at the same place. The facet and the punctuation both come from loc: the facet through
// use_facet, the punctuation through the imbued stream.
template <class CharT>
In GetOne(const kub::locale& loc, const Format& f, const std::basic_string<CharT>& input)
{
    TestStream s;
    s.imbue(loc);
    s.flags(f.flags);
    const Facet<CharT>& facet = kub::use_facet<Facet<CharT> >(loc);
    kub::allocator& a = kub_extern::getKubMallocAllocator();
    In r;

    TextBuf<CharT> buf(input);
    const std::basic_string<CharT> old = Widen<CharT>(kUnchanged);
    kub::basic_string<CharT> digits(old.c_str(), a);
    IosIostate err = _S_goodbit;
    kub::istreambuf_iterator<CharT> end;
    facet.get(kub::istreambuf_iterator<CharT>(&buf), end, f.intl, s, err, digits);
    r.digits = Narrow(std::basic_string<CharT>(digits.c_str(), digits.size()));
    r.err = err;
    r.rest = Narrow(buf.rest());

    // The first call has consumed buf, so the second form needs its own buffer over the same
    // input.
    TextBuf<CharT> again(input);
    r.units_err = _S_goodbit;
    r.units = kUnchangedUnits;
    facet.get(kub::istreambuf_iterator<CharT>(&again), end, f.intl, s, r.units_err, r.units);
    EXPECT_EQ(r.rest, Narrow(again.rest())) << "both forms consume alike";
    return r;
}

// Expects the wide and the narrow result to match in full and returns the narrow one, which then
// stands for both in Check.
In Get(const kub::locale& loc, const Format& f, const std::string& input)
{
    const In narrow = GetOne<char>(loc, f, input);
    const In wide = GetOne<wchar_t>(loc, f, Widen<wchar_t>(input));
    EXPECT_TRUE(narrow == wide) << "wide and narrow facets agree on '" << input << "': " << wide.digits << " "
                                << wide.err << " '" << wide.rest << "'";
    return narrow;
}

struct Row {
    const char* input;
    const char* digits;
    long double units;
    IosIostate err;
    const char* rest;
    // The default -1 is no combination of state bits. Check reads any negative value as "same as
    // err", so a row names this state just where the two forms part.
    int units_err = -1;  // the long double form's state when it differs from err
};

const IosIostate kGood = _S_goodbit;
const IosIostate kEof = _S_eofbit;
const IosIostate kFail = _S_failbit;
const IosIostate kFailEof = IosIostate(_S_failbit | _S_eofbit);

void Check(const kub::locale& loc, const Format& f, const Row& r)
{
    const In got = Get(loc, f, r.input);
    EXPECT_EQ(r.digits, got.digits) << "'" << r.input << "'";
    EXPECT_EQ(r.units, got.units) << "'" << r.input << "'";
    EXPECT_EQ(r.err, got.err) << "'" << r.input << "'";
    EXPECT_EQ(r.units_err < 0 ? r.err : IosIostate(r.units_err), got.units_err) << "'" << r.input << "'";
    EXPECT_EQ(r.rest, got.rest) << "'" << r.input << "'";
}

TEST(MoneyGet, Classic)
{
    // The classic decimal point is a blank and the classic locale has no fraction digits. In "42
    // 5" the blank after 42 is taken as the point and the 5 as one fraction digit too many, so the
    // read fails with both characters consumed. In "42 " nothing follows the point and 42 stands.
    // Leading zeros stay in the digit string, as "007" shows, while the units become 7.
    const Row rows[] = {
        {"", kUnchanged, kUnchangedUnits, kEof, ""},
        {"42x", "42", 42, kGood, "x"},
        {"42", "42", 42, kEof, ""},
        {"  42x", "42", 42, kGood, "x"},
        {"007x", "007", 7, kGood, "x"},
        {"42 5", kUnchanged, kUnchangedUnits, kFailEof, ""},  // the blank is the point: one fraction digit
        {"42 5x", kUnchanged, kUnchangedUnits, kFail, "x"},
        {"42 ", "42", 42, kEof, ""},
        {"-5", kUnchanged, kUnchangedUnits, kFail, "-5"},
        {"1,234", "1", 1, kGood, ",234"},
        {"x", kUnchanged, kUnchangedUnits, kFail, "x"},
        {"   ", kUnchanged, kUnchangedUnits, kFail, ""},  // no eofbit on the early exit
    };
    for (const Row& r : rows) {
        Check(kub::locale::classic(), kPlain, r);
        Check(kub::locale::classic(), Format{_S_showbase, true}, r);  // the classic symbol is empty
    }
}

// Reading follows the negative pattern, whatever the sign of the amount. In kDollar that is this
// one, so "-$5.00" is in the right order and "$-5" fails at the '-'.
const money_base::pattern kSignSymbolValueNone = {
    {money_base::sign, money_base::symbol, money_base::value, money_base::none}};
const money_base::pattern kClassicPattern = {
    {money_base::symbol, money_base::sign, money_base::none, money_base::value}};

// Full stop, comma, groups of 3, 2 fraction digits, '$', negative sign '-'.
const PunctSpec kDollar = {'.', ',', "\3", "$", "", "-", 2, kClassicPattern, kSignSymbolValueNone};

TEST(MoneyGet, FullPunctuation)
{
    const kub::locale loc = LocaleWithMoney(kDollar);
    // For "-$1,234.56" the sign and the symbol are taken first, then 1 and 234 pass as groups, and
    // the two fraction digits are joined on without the point: "-123456". With no point at all,
    // the two missing digits are filled with zeros, so "$1,234" gives "123400". Once a point is
    // there the count must be exactly two, which fails "$1,234." and "$1,234.567". A wrong group,
    // as in "$12,34.00", is found after the whole value has been consumed, hence the empty rest
    // and the eofbit.
    const Row rows[] = {
        {"-$1,234.56", "-123456", -123456, kEof, ""},
        {"-$1,234.56 x", "-123456", -123456, kGood, "x"},
        {"$1,234", "123400", 123400, kEof, ""},
        {"1,234,567.00;", "123456700", 123456700, kGood, ";"},
        {"$1234.5", kUnchanged, kUnchangedUnits, kFailEof, ""},
        {"$12,34.00", kUnchanged, kUnchangedUnits, kFailEof, ""},
        {"$1,234.", kUnchanged, kUnchangedUnits, kFailEof, ""},
        {"$1,234.567", kUnchanged, kUnchangedUnits, kFailEof, ""},
        {"$1,,234.00", kUnchanged, kUnchangedUnits, kFailEof, ""},
        {"$,123.00", kUnchanged, kUnchangedUnits, kFail, ",123.00"},  // the value starts with a digit
        {"USD 5", kUnchanged, kUnchangedUnits, kFail, "USD 5"},
        {"$.50", kUnchanged, kUnchangedUnits, kFail, ".50"},
        {"$-5", kUnchanged, kUnchangedUnits, kFail, "-5"},
        {"-", kUnchanged, kUnchangedUnits, kFail, ""},
    };
    for (const Row& r : rows)
        Check(loc, kPlain, r);

    // With showbase the symbol is no longer optional. A missing '$' does not stop the read at
    // once: "-5.00x" fails with just the "x" left.
    const Row with_showbase[] = {
        {"1,234.56", kUnchanged, kUnchangedUnits, kFailEof, ""},  // the value is still read
        {"-$5.00", "-500", -500, kEof, ""},
        {"-5.00x", kUnchanged, kUnchangedUnits, kFail, "x"},
    };
    for (const Row& r : with_showbase)
        Check(loc, Format{_S_showbase, false}, r);
}

TEST(MoneyGet, SignStrings)
{
    // The positive sign is "+", the negative one is empty, and the sign field comes after the
    // value. What follows the value then decides: the end of the input reads as -5, while "+" or
    // some other character reads as 5.
    PunctSpec plus_only = {' ', ' ', "", "", "+", "", 0, kClassicPattern,
                           {{money_base::value, money_base::none, money_base::sign, money_base::symbol}}};
    const kub::locale plus = LocaleWithMoney(plus_only);
    Check(plus, kPlain, Row{"5", "-5", -5, kEof, ""});  // the sign field at the end: negative
    Check(plus, kPlain, Row{"5x", "5", 5, kGood, "x"});
    Check(plus, kPlain, Row{"5+", "5", 5, kEof, ""});

    // With both sign strings filled, input that starts with neither is refused at the sign field,
    // before anything is consumed.
    PunctSpec both = kDollar;
    both.pos_sign = "+";
    const kub::locale two = LocaleWithMoney(both);
    Check(two, kPlain, Row{"x5", kUnchanged, kUnchangedUnits, kFail, "x5"});
    Check(two, kPlain, Row{"+5.00", "500", 500, kEof, ""});
    Check(two, kPlain, Row{"-5.00", "-500", -500, kEof, ""});

    // Of a sign string longer than one character, the first is matched at the sign field and the
    // rest after the whole pattern. For "(5)" the '(' is taken before the value and the ')' after
    // it. An input that ends before the ')' fails with eofbit, a different character there fails
    // and stays unread. Without the '(' the amount is positive and a ')' is left alone.
    PunctSpec parens = {' ', ' ', "", "", "", "()", 0, kClassicPattern, kClassicPattern};
    const kub::locale par = LocaleWithMoney(parens);
    Check(par, kPlain, Row{"(5)", "-5", -5, kEof, ""});
    Check(par, kPlain, Row{"(5)x", "-5", -5, kGood, "x"});
    Check(par, kPlain, Row{"(5", kUnchanged, kUnchangedUnits, kFailEof, ""});
    Check(par, kPlain, Row{"(5]", kUnchanged, kUnchangedUnits, kFail, "]"});
    Check(par, kPlain, Row{"5)", "5", 5, kGood, ")"});

    PunctSpec two_char_pos = parens;
    two_char_pos.pos_sign = "<>";
    two_char_pos.neg_sign = "";
    // The tail is required even when the first character was not there.
    Check(LocaleWithMoney(two_char_pos), kPlain, Row{"5>", "5", 5, kEof, ""});
    Check(LocaleWithMoney(two_char_pos), kPlain, Row{"5", kUnchanged, kUnchangedUnits, kFailEof, ""});
}

TEST(MoneyGet, SpaceField)
{
    // A space field between the value and the symbol demands at least one blank and skips further
    // ones, so "5   $" reads like "5 $". The symbol itself is optional here, yet a bare "5" still
    // fails for want of the blank.
    PunctSpec spaced = {'.', ' ', "", "$", "", "", 0, kClassicPattern,
                        {{money_base::value, money_base::space, money_base::symbol, money_base::sign}}};
    const kub::locale loc = LocaleWithMoney(spaced);
    Check(loc, kPlain, Row{"5", kUnchanged, kUnchangedUnits, kFail, ""});  // at the end: no eofbit
    Check(loc, kPlain, Row{"5x", kUnchanged, kUnchangedUnits, kFail, "x"});
    Check(loc, kPlain, Row{"5   $", "5", 5, kEof, ""});
    Check(loc, kPlain, Row{"5 $x", "5", 5, kGood, "x"});
}

// Beyond the 64-bit limit the long double form fails and leaves units as
// they were; the digit string form reads every amount.
TEST(MoneyGet, UnitsBeyondTheLongLongLimitFail)
{
    PunctSpec minus = {' ', ' ', "", "", "", "-", 0, kClassicPattern, kClassicPattern};
    const kub::locale loc = LocaleWithMoney(minus);
    const long double max = 9223372036854775807.0L;
    // The rows put the limit slightly above max: 9223372036854775809, which is max + 2, is still
    // read, and 9223372036854775810 is refused. The refusal adds failbit to the state of the long
    // double form alone; the digit string form keeps kEof or kGood, and both consume the same
    // input.
    const Row rows[] = {
        {"9223372036854775807", "9223372036854775807", max, kEof, ""},
        {"9223372036854775809", "9223372036854775809", 9223372036854775809.0L, kEof, ""},
        {"9223372036854775810", "9223372036854775810", kUnchangedUnits, kEof, "", kFailEof},
        {"99999999999999999999", "99999999999999999999", kUnchangedUnits, kEof, "", kFailEof},
        {"-99999999999999999999", "-99999999999999999999", kUnchangedUnits, kEof, "", kFailEof},
        {"-9223372036854775809", "-9223372036854775809", -9223372036854775809.0L, kEof, ""},
        {"9223372036854775810 x", "9223372036854775810", kUnchangedUnits, kGood, "x", kFail},
        {"-0", "-0", -0.0L, kEof, ""},
    };
    for (const Row& r : rows)
        Check(loc, kPlain, r);
}

TEST(MoneyGet, WideCharactersBeyondByteRangeHaveNoClass)
{
    const struct {
        std::wstring input;
        std::string digits;
        IosIostate err;
        size_t rest;
    } rows[] = {
        {L"4\x0663", "4", kGood, 1},              // an Arabic-Indic digit ends the value
        {L"\x3000" L"5", kUnchanged, kFail, 2},  // an ideographic space is no blank
        {L"\x0134" L"5", kUnchanged, kFail, 2},
    };
    for (const auto& r : rows) {
        // Calls GetOne directly, since these inputs have no char counterpart for Get to compare
        // with. What is left is checked by its length.
        const In got = GetOne<wchar_t>(kub::locale::classic(), kPlain, r.input);
        EXPECT_EQ(r.digits, got.digits);
        EXPECT_EQ(r.err, got.err);
        EXPECT_EQ(r.rest, got.rest.size());
    }
}

TEST(MoneyGet, MissingFacetIsBadCastUnlessTheInputIsEmpty)
{
    const kub::locale::id* missing[] = {
        &kub::ctype<char>::id, &kub::moneypunct<char, true>::id, &kub::moneypunct<char, false>::id};
    // The facet comes from the intact classic locale, while the stream carries the one with a
    // facet taken out. The failing look-up is therefore the one get makes through the stream.
    const Facet<char>& facet = kub::use_facet<Facet<char> >(kub::locale::classic());
    for (const kub::locale::id* i : missing) {
        TestStream s;
        s.imbue(LocaleWithout(*i));
        kub::basic_string<char> digits("old", kub_extern::getKubMallocAllocator());
        TextBuf<char> empty(std::string(""));
        IosIostate err = _S_goodbit;
        facet.get(kub::istreambuf_iterator<char>(&empty), kub::istreambuf_iterator<char>(), false, s, err, digits);
        EXPECT_EQ(_S_eofbit, err);

        TextBuf<char> buf(std::string("42"));
        // The call passes intl as false, yet taking out moneypunct<char, true> raises as well, so
        // both punctuations are looked up whichever is asked for. The string still holds "old"
        // because the look-up comes before any writing.
        const Raised r = CatchKub([&] {
            facet.get(kub::istreambuf_iterator<char>(&buf), kub::istreambuf_iterator<char>(), false, s, err, digits);
        });
        EXPECT_TRUE(r.raised) << i->index_;
        EXPECT_EQ(1000088, r.error_no);
        EXPECT_EQ("Bad cast", r.message);
        EXPECT_STREQ("old", digits.c_str());
    }
}

TEST(MoneyGet, GroupRecordBeyondItsSizeFailsWithoutOverrun)
{
    PunctSpec ones = {'.', ',', "\1", "", "", "", 0, kClassicPattern, kClassicPattern};
    const kub::locale loc = LocaleWithMoney(ones);
    // Groups of one digit give the most separators for an amount. With 127 of them the input has
    // 128 digits and still fits; with 128 it fails, although the input is consumed to its end.
    for (int separators : {1, 126, 127, 128, 300}) {
        std::string input = "1";
        for (int k = 0; k < separators; ++k)
            input += ",1";
        const bool fits = separators <= 127;  // one entry each, and one for the last group
        const std::string all_ones(size_t(separators + 1), '1');
        // Beyond one separator the ones pass the 64-bit limit of the long double form.
        const long double units = separators == 1 ? 11.0L : kUnchangedUnits;
        // Row holds bare pointers, so input and all_ones must live until Check returns. With one
        // separator "1,1" gives 11 in both forms. With 126 or 127 the digit string is fine but the
        // long double form fails, hence the separate state. Beyond that both forms fail alike and
        // -1 is enough.
        Check(loc, kPlain,
              Row{input.c_str(), fits ? all_ones.c_str() : kUnchanged, units, fits ? kEof : kFailEof, "",
                  fits && separators != 1 ? kFailEof : -1});
    }
}

TEST(MoneyGet, FixedIdentifiersAndClassicSlots)
{
    const kub::locale& c = kub::locale::classic();
    EXPECT_EQ(8u, Facet<char>::id.index_);
    EXPECT_EQ(21u, Facet<wchar_t>::id.index_);
    // The null pointer is there for its type, which selects the facet whose id is returned.
    EXPECT_EQ(&Facet<char>::id, &getFacetId(static_cast<const Facet<char>*>(nullptr)));
    EXPECT_EQ(&Facet<wchar_t>::id, &getFacetId(static_cast<const Facet<wchar_t>*>(nullptr)));
    Locale* body = kub::locale_test_access::body(c);
    EXPECT_EQ(body->slot(8), &kub::use_facet<Facet<char> >(c));
    EXPECT_EQ(body->slot(21), &kub::use_facet<Facet<wchar_t> >(c));
}

}  // namespace
