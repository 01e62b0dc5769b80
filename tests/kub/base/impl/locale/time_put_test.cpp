// Time output through the classic time_put facets, for char and wchar_t.
// The directives that agree with glibc's strftime in the C locale are
// checked against it over a seeded sample of dates; the letters whose rules
// differ (no padding for j, U, W and g, the day of the month for C) are
// compared with the glibc form that writes the same thing, and the examples
// are rows of their own.
#include <clocale>
#include <cstring>
#include <ctime>
#include <random>
#include <string>

#include <gtest/gtest.h>

#include "input_test_util.h"
#include "kub/base/time_facets"
#include "kub/ostream"
#include "time_test_util.h"

using namespace input_test;
using namespace time_test;

namespace {

template <class CharT>
using OutIt = kub::ostreambuf_iterator<CharT, kub::char_traits<CharT> >;
template <class CharT>
using TimePut = kub::time_put<CharT, OutIt<CharT> >;

// Writes one directive into a fresh buffer and returns the text as narrow characters. The fill is
// '*', so a facet that padded with the fill would show it: 'e' for the 5th must give " 5", not
// "*5".
template <class CharT>
std::string Put(const TimePut<CharT>& facet, const tm& t, char letter, char modifier = 0,
                const kub::locale& loc = kub::locale::classic())
{
    FormatStream s;
    s.imbue(loc);
    SinkBuf<CharT> buf;
    const OutIt<CharT> out = facet.put(OutIt<CharT>(&buf), s, CharT('*'), &t, letter, modifier);
    // This buffer is given no limit, so a failed iterator here means that the facet itself went
    // wrong.
    EXPECT_FALSE(out.failed());
    return Narrow(buf.text);
}

// The short form for the classic facet. CharT cannot be deduced from these arguments, so callers
// must name it.
template <class CharT>
std::string Put(const tm& t, char letter, char modifier = 0)
{
    return Put(kub::use_facet<TimePut<CharT> >(kub::locale::classic()), t, letter, modifier);
}

template <class CharT>
class TimePutTest : public ::testing::Test {
};
typedef ::testing::Types<char, wchar_t> CharTypes;
TYPED_TEST_SUITE(TimePutTest, CharTypes);

// One directive and its text. A modifier of 0 means none.
struct Row {
    char letter;
    char modifier;
    const char* expected;
};

// 5 March 2005, 14:07:09, a Saturday, day 63 of the year.
const tm kMarch5 = MakeTm(2005, 2, 5, 14, 7, 9, 6, 63);

TYPED_TEST(TimePutTest, EveryDirectiveOfOneDate)
{
    // 'j' is 63 + 1 = 64, and 'U' is (63 + 7 - 6) / 7 = 9. 'C' writes the day of the month, as 'e'
    // does, and c, D and x share one date format. Letters the facet does not know write nothing.
    // '#' drops the leading zero of d, m, I, M and S, turns c and x to the long formats, which are
    // empty here, and changes nothing for X and e; 'E' has no effect on d.
    const Row rows[] = {
        {'a', 0, "Sat"},      {'A', 0, "Saturday"}, {'b', 0, "Mar"},         {'h', 0, "Mar"},
        {'B', 0, "March"},    {'c', 0, "03/05/05"},  {'C', 0, " 5"},          {'e', 0, " 5"},
        {'d', 0, "05"},       {'D', 0, "03/05/05"},  {'H', 0, "14"},          {'I', 0, "02"},
        {'j', 0, "64"},       {'k', 0, "14"},       {'l', 0, " 2"},          {'m', 0, "03"},
        {'M', 0, "07"},       {'p', 0, "PM"},       {'r', 0, "02:07:09 PM"}, {'R', 0, "14:07"},
        {'S', 0, "09"},       {'T', 0, "14:07:09"}, {'u', 0, "6"},           {'U', 0, "9"},
        {'w', 0, "6"},        {'W', 0, "9"},        {'x', 0, "03/05/05"},     {'X', 0, "14:07:09"},
        {'y', 0, "05"},       {'Y', 0, "2005"},     {'G', 0, "2005"},        {'g', 0, "5"},
        {'t', 0, "\t"},       {'n', 0, "\n"},       {'%', 0, "%"},           {'E', 0, ""},
        {'O', 0, ""},         {'Z', 0, ""},         {'z', 0, ""},            {'F', 0, ""},
        {'P', 0, ""},         {'7', 0, ""},         {'\0', 0, ""},
        // The alternative forms.
        {'d', '#', "5"},      {'m', '#', "3"},      {'H', '#', "14"},        {'I', '#', "2"},
        {'M', '#', "7"},      {'S', '#', "9"},      {'c', '#', ""},          {'x', '#', ""},
        {'X', '#', "14:07:09"}, {'e', '#', " 5"},   {'d', 'E', "05"},
    };
    for (const Row& r : rows)
        EXPECT_EQ(std::string(r.expected), Put<TypeParam>(kMarch5, r.letter, r.modifier))
            << "%" << (r.modifier ? std::string(1, r.modifier) : "") << r.letter;
}

TYPED_TEST(TimePutTest, HoursWeeksAndWeekBasedYears)
{
    struct DateRow {
        tm t;
        Row row;
    };
    // The arguments of MakeTm are year, month from 0, day, hour, minute, second, day of the week
    // and day of the year. 1 January 2005 is a Saturday and belongs to the last ISO week of 2004,
    // so G gives 2004 and g an unpadded 4; 31 December 2008 is a Wednesday in week 1 of 2009.
    // Years before 0 count up within their century: -105 lies 95 above -200, hence "95". 'd' keeps
    // to two characters, so day 123 gives "12".
    const DateRow rows[] = {
        {MakeTm(2005, 0, 1, 0, 0, 0, 6, 0), {'I', 0, "12"}},
        {MakeTm(2005, 0, 1, 0, 0, 0, 6, 0), {'l', 0, "12"}},
        {MakeTm(2005, 0, 1, 0, 0, 0, 6, 0), {'p', 0, "AM"}},
        {MakeTm(2005, 0, 1, 0, 0, 0, 6, 0), {'k', 0, " 0"}},
        {MakeTm(2005, 0, 1, 12, 0, 0, 6, 0), {'I', 0, "12"}},
        {MakeTm(2005, 0, 1, 12, 0, 0, 6, 0), {'l', 0, "12"}},
        {MakeTm(2005, 0, 1, 12, 0, 0, 6, 0), {'p', 0, "PM"}},
        {MakeTm(2005, 0, 1, 0, 0, 0, 6, 0), {'G', 0, "2004"}},
        {MakeTm(2005, 0, 1, 0, 0, 0, 6, 0), {'g', 0, "4"}},
        {MakeTm(2005, 0, 1, 0, 0, 0, 6, 0), {'U', 0, "0"}},
        {MakeTm(2005, 0, 1, 0, 0, 0, 6, 0), {'W', 0, "0"}},
        {MakeTm(2008, 11, 31, 0, 0, 0, 3, 365), {'G', 0, "2009"}},
        {MakeTm(2008, 11, 31, 0, 0, 0, 3, 365), {'g', 0, "9"}},
        // 'y' is always two digits, also for the years 2000 and before 0.
        {MakeTm(2000, 0, 1, 0, 0, 0, 6, 0), {'y', 0, "00"}},
        {MakeTm(2000, 0, 1, 0, 0, 0, 6, 0), {'y', '#', "00"}},
        {MakeTm(1999, 0, 1, 0, 0, 0, 5, 0), {'y', 0, "99"}},
        {MakeTm(-1, 0, 1, 0, 0, 0, 5, 0), {'y', 0, "99"}},
        {MakeTm(-105, 0, 1, 0, 0, 0, 5, 0), {'y', 0, "95"}},
        // Values outside their ranges are written as computed.
        {MakeTm(2005, 2, 123, 0, 75, 0, 6, 63), {'M', 0, "75"}},
        {MakeTm(2005, 2, 123, 0, 75, 0, 6, 63), {'d', 0, "12"}},
        {MakeTm(2005, 2, -5, 0, 0, 0, 6, 63), {'d', 0, "-0"}},
        {MakeTm(2005, 2, -5, 0, 0, 0, 6, 63), {'d', '#', "-"}},
        // Names out of range write nothing rather than read past the table.
        {MakeTm(2005, 12, 1, 24, 0, 0, 7, 0), {'a', 0, ""}},
        {MakeTm(2005, 12, 1, 24, 0, 0, -1, 0), {'A', 0, ""}},
        {MakeTm(2005, 12, 1, 24, 0, 0, 7, 0), {'b', 0, ""}},
        {MakeTm(2005, -1, 1, 24, 0, 0, 7, 0), {'B', 0, ""}},
        {MakeTm(2005, 12, 1, 24, 0, 0, 7, 0), {'p', 0, ""}},
        {MakeTm(2005, 12, 1, -1, 0, 0, 7, 0), {'p', 0, ""}},
    };
    for (const DateRow& r : rows)
        EXPECT_EQ(std::string(r.row.expected), Put<TypeParam>(r.t, r.row.letter, r.row.modifier))
            << "%" << r.row.letter << " year " << r.t.tm_year + 1900 << " yday " << r.t.tm_yday;
}

// Days since 1970-01-01 of a proleptic Gregorian date.
long DaysFromCivil(long y, unsigned m, unsigned d)
{
    // Counts years from March, so January and February belong to the year before and a leap day
    // falls at the very end.
    y -= m <= 2;
    // Division truncates towards zero, so negative years are shifted by 399 first to round down:
    // year -1 gives era -1, not 0. This keeps yoe within 0 to 399.
    const long era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = unsigned(y - era * 400);
    // Days since 1 March. With March as month 0, (153 * month + 2) / 5 gives the days before each
    // month: 0 for March, 31 for April, 61 for May.
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // An era of 400 years has 146097 days, and 719468 is the distance from 1 March of year 0 to
    // 1970-01-01, so that this date yields 0.
    return era * 146097 + long(doe) - 719468;
}

// Pairs a letter of the facet with the strftime format that must write the same text; the two
// letters need not be equal.
struct OracleForm {
    char letter;
    const char* glibc;
};

TYPED_TEST(TimePutTest, AgreesWithStrftimeInTheCLocale)
{
    // The '-' in "%-j" and its like is the glibc flag for no padding, needed because the facet
    // writes j, U, W and g without leading zeros. 'c' is compared with %D because the classic date
    // and time format holds the date alone.
    const OracleForm forms[] = {
        {'a', "%a"},  {'A', "%A"},  {'b', "%b"},   {'h', "%h"},  {'B', "%B"},  {'d', "%d"},
        {'e', "%e"},  {'H', "%H"},  {'I', "%I"},   {'k', "%k"},  {'l', "%l"},  {'m', "%m"},
        {'M', "%M"},  {'p', "%p"},  {'r', "%r"},   {'R', "%R"},  {'S', "%S"},  {'T', "%T"},
        {'X', "%X"},  {'Y', "%Y"},  {'G', "%G"},   {'n', "%n"},  {'t', "%t"},  {'%', "%%"},
        {'u', "%u"},  {'w', "%w"},  {'j', "%-j"},  {'U', "%-U"}, {'W', "%-W"}, {'y', "%y"}, 
        {'g', "%-g"}, {'C', "%e"},  {'D', "%D"}, {'x', "%D"}, {'c', "%D"},
    };
    // A locale object of its own makes the expected text independent of whatever locale the
    // process has set.
    const locale_t c_locale = newlocale(LC_ALL_MASK, "C", locale_t(0));
    ASSERT_NE(locale_t(0), c_locale);
    // A fixed seed lets a failing date come up again on the next run.
    std::mt19937 gen(20050305);
    for (int n = 0; n < 400; ++n) {
        // Years run from 1000 to 9999, so each has four digits and the padding of short years
        // plays no part.
        const long year = 1000 + long(gen() % 9000);
        const unsigned mon = 1 + gen() % 12;
        // The distance between the first of this month and the first of the next. For December,
        // mon % 12 + 1 wraps to January and the year moves on by one.
        const unsigned month_days = unsigned(DaysFromCivil(mon == 12 ? year + 1 : year, mon % 12 + 1, 1) -
                                             DaysFromCivil(year, mon, 1));
        const unsigned mday = 1 + gen() % month_days;
        const long days = DaysFromCivil(year, mon, mday);
        // Adding 11 keeps the sum positive for dates before 1970, where the remainder can be as
        // low as -6. Day 0 gives 11 % 7 = 4, a Thursday, and day -1 gives 10 % 7 = 3, a Wednesday.
        const int wday = int(((days % 7) + 11) % 7);  // 1970-01-01 was a Thursday
        const int yday = int(days - DaysFromCivil(year, 1, 1));
        // Seconds reach 60, the leap second that tm allows.
        const tm t = MakeTm(int(year), int(mon - 1), int(mday), int(gen() % 24), int(gen() % 60), int(gen() % 61),
                            wday, yday);
        for (const OracleForm& f : forms) {
            char expected[64];
            const size_t len = strftime_l(expected, sizeof expected, f.glibc, &t, c_locale);
            // Uses the length strftime_l returned instead of searching for the terminator.
            EXPECT_EQ(std::string(expected, len), Put<TypeParam>(t, f.letter))
                << f.glibc << " for " << year << "-" << mon << "-" << mday << " yday " << yday;
        }
    }
    freelocale(c_locale);
}

TYPED_TEST(TimePutTest, SecondsSinceTheEpochComeFromMktime)
{
    for (int year : {1970, 2005, 2037}) {
        const tm t = MakeTm(year, 5, 15, 10, 30, 0, 0, 0);
        // mktime normalises the tm it is given, so it works on a copy and the facet receives the
        // original fields. Both sides use the same local time zone, so the test holds in any zone.
        tm copy = t;
        const long expected = long(mktime(&copy));
        EXPECT_EQ(std::to_string(expected), Put<TypeParam>(t, 's')) << year;
    }
    // Outside the 32-bit range mktime fails.
    EXPECT_EQ("-1", Put<TypeParam>(MakeTm(2200, 0, 1, 0, 0, 0, 0, 0), 's'));
}

TYPED_TEST(TimePutTest, FillWidthAndStreamStateAreNotUsed)
{
    typedef TypeParam CharT;
    FormatStream s;
    // Width 20 and left adjustment would pad "05" with '#' if the facet honoured them.
    s.width(20);
    s.flags(kub::impl::IosFmtflags(kub::impl::_S_left | kub::impl::_S_dec));
    SinkBuf<CharT> buf;
    const TimePut<CharT>& facet = kub::use_facet<TimePut<CharT> >(kub::locale::classic());
    facet.put(OutIt<CharT>(&buf), s, CharT('#'), &kMarch5, 'd', 0);
    EXPECT_EQ("05", Narrow(buf.text));
    // The width also survives the call, whereas formatted number output resets it to 0.
    EXPECT_EQ(20, s.width());
}

TYPED_TEST(TimePutTest, ARefusingBufferDropsTheRest)
{
    typedef TypeParam CharT;
    FormatStream s;
    // Accepts three characters and refuses the fourth, so "Saturday" is cut to "Sat".
    SinkBuf<CharT> buf(3);
    const TimePut<CharT>& facet = kub::use_facet<TimePut<CharT> >(kub::locale::classic());
    const OutIt<CharT> out = facet.put(OutIt<CharT>(&buf), s, CharT(' '), &kMarch5, 'A', 0);
    // The failure is reported only through the returned iterator; the facet does not throw, so a
    // caller has to look at it.
    EXPECT_TRUE(out.failed());
    EXPECT_EQ("Sat", Narrow(buf.text));
}

TYPED_TEST(TimePutTest, PatternWritesPlainCharactersAndDirectives)
{
    typedef TypeParam CharT;
    FormatStream s;
    const TimePut<CharT>& facet = kub::use_facet<TimePut<CharT> >(kub::locale::classic());
    struct PRow {
        const char* pattern;
        const char* expected;
    };
    // A '%' or "%#" at the end of the pattern has no letter to act on and writes nothing. An
    // unknown directive is dropped without ending the output, so "%Q%H" still writes the hour.
    const PRow rows[] = {
        {"%d.%m.%Y %% x", "05.03.2005 % x"}, {"%#d/%#m", "5/3"}, {"[%A]%", "[Saturday]"},
        {"%#", ""},                           {"", ""},          {"%Q%H", "14"},
    };
    for (const PRow& r : rows) {
        SinkBuf<CharT> buf;
        const std::basic_string<CharT> pattern = Widen<CharT>(r.pattern);
        // This overload takes the pattern as a begin and an end pointer, so its length comes from
        // size() and an empty pattern is a valid, empty range.
        facet.put(OutIt<CharT>(&buf), s, CharT(' '), &kMarch5, pattern.data(), pattern.data() + pattern.size());
        EXPECT_EQ(std::string(r.expected), Narrow(buf.text)) << r.pattern;
    }
}

// A time_put whose locale formats are given, as a named locale would have.
template <class CharT>
struct FormatsPut : TimePut<CharT> {
    // Note the order of the parameters: date, date and time, then time. All three are plain
    // strings, so a mix-up would compile.
    FormatsPut(const char* date, const char* date_time, const char* time)
        : TimePut<CharT>(0, kub_extern::getKubMallocAllocator())
    {
        this->timeinfo_.date_format_ = Widen<CharT>(date).c_str();
        this->timeinfo_.date_time_format_ = Widen<CharT>(date_time).c_str();
        this->timeinfo_.time_format_ = Widen<CharT>(time).c_str();
    }
};

TYPED_TEST(TimePutTest, LocaleFormatsExpandDirectiveByDirective)
{
    // In a locale format 'E' is an unknown directive and not a modifier: "%E" writes nothing and
    // the 'y' after it is plain text. %d then gives 05, and the '%' at the end gives nothing. The
    // other two formats contain themselves, to test the limit on nesting.
    const FormatsPut<TypeParam> odd("%Ey|%d%", "%c", "[%X]");
    EXPECT_EQ("y|05", Put(odd, kMarch5, 'x'));
    EXPECT_EQ("y|05", Put(odd, kMarch5, 'D'));
    // Formats that name themselves stop after a few levels.
    EXPECT_EQ("", Put(odd, kMarch5, 'c'));
    // Five levels are expanded, each adding a pair of brackets, and the innermost %X writes
    // nothing. Without a limit the expansion would never end.
    EXPECT_EQ("[[[[[]]]]]", Put(odd, kMarch5, 'X'));
}

// A wide format keeps its characters beyond Latin-1; after a '%' such a
// character names no directive, even where its low byte is a letter.
TEST(TimePutWide, FormatCharactersBeyondLatin1)
{
    FormatsPut<wchar_t> put("", "", "");
    // The low byte of 0x159 is 'Y' and that of 0x148 is 'H', so a facet that cut characters to a
    // byte would write 2005 and 14 here. The letter 0x434 follows a finished directive and is
    // copied as plain text.
    put.timeinfo_.date_format_ = L"%d\u0434%\u0159|%#\u0148.";
    FormatStream s;
    SinkBuf<wchar_t> buf;
    put.put(OutIt<wchar_t>(&buf), s, L' ', &kMarch5, 'x', 0);
    EXPECT_EQ(L"05\u0434|.", buf.text);
}

TYPED_TEST(TimePutTest, MissingCtypeIsBadCast)
{
    typedef TypeParam CharT;
    kub::impl::Locale* body = BodyForTest(size_t(28), "no-ctype");
    FormatStream s;
    // Only the stream gets the locale without a ctype; the facet is still the classic one, so the
    // error shows that put looks in the stream's locale.
    s.imbue(kub::locale_test_access::handle(body));
    SinkBuf<CharT> buf;
    const TimePut<CharT>& facet = kub::use_facet<TimePut<CharT> >(kub::locale::classic());
    const Raised r = CatchKub([&] { facet.put(OutIt<CharT>(&buf), s, CharT(' '), &kMarch5, 'Y', 0); });
    EXPECT_EQ(1000088, r.error_no);
    EXPECT_EQ("Bad cast", r.message);
    // The ctype is fetched before the first character is written, so a failed call leaves no
    // partial output.
    EXPECT_TRUE(buf.text.empty());
}

}  // namespace
