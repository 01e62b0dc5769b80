// Time facets by name: tables copied from platform locales (checked against
// nl_langinfo_l), output equal to strftime_l and wcsftime_l, wide output
// equal to the narrow one as the locale decodes it, input that reads the
// output back, date orders, and the errors of the constructors with nothing
// left acquired or allocated.
#include <langinfo.h>

#include <cstring>
#include <ctime>
#include <string>

#include <gtest/gtest.h>

#include "../input_test_util.h"
#include "../time_test_util.h"
#include "byname_fixtures.h"
#include "kub/base/time_facets"
#include "kub/new"
#include "support/counting_allocator.h"
#include "support/failing_allocator.h"

using namespace input_test;
using namespace time_test;
using byname::FacetPtr;
using byname::Holders;
using byname::PlatformLocale;
using kub::impl::IosIostate;

namespace {

template <class CharT>
using OutIt = kub::ostreambuf_iterator<CharT, kub::char_traits<CharT> >;
template <class CharT>
using PutByname = kub::time_put_byname<CharT>;
template <class CharT>
using GetByname = kub::time_get_byname<CharT>;

kub::allocator& Malloc() { return kub_extern::getKubMallocAllocator(); }

// Formats t for one directive through the facet's own put and returns the characters that reached
// the sink. The blank is the fill character, and a modifier of 0 means none, so Put(f, t, 'x',
// '#') asks for the long date and Put(f, t, 'x') for the plain one.
template <class CharT>
std::basic_string<CharT> Put(const kub::time_put<CharT, OutIt<CharT> >& facet, const tm& t, char letter,
                             char modifier = 0)
{
    FormatStream s;
    SinkBuf<CharT> buf;
    facet.put(OutIt<CharT>(&buf), s, CharT(' '), &t, letter, modifier);
    return buf.text;
}

// Dates over every day of the week, several months and both day halves.
const tm kDates[] = {
    MakeTm(2005, 2, 5, 14, 7, 9, 6, 63),    MakeTm(1999, 11, 31, 0, 59, 58, 5, 364),
    MakeTm(2024, 1, 29, 12, 0, 0, 4, 59),   MakeTm(2031, 4, 4, 9, 30, 1, 0, 123),
    MakeTm(1971, 6, 19, 23, 1, 2, 1, 199),  MakeTm(2010, 9, 12, 11, 59, 59, 2, 284),
    MakeTm(2000, 7, 16, 18, 45, 0, 3, 228),
};

// The locales whose output is compared with glibc's, and the letters whose
// '#' form (the long formats) is compared with glibc's 'E' form: only where
// the long formats exist and use no directive the writer leaves out.
const struct {
    PlatformLocale locale;
    // An empty string makes the long-format loop in OutputEqualsStrftime run zero times for that
    // locale; only the KOI8 row, with "xc", enters it.
    const char* long_letters;
} kStrftimeLocales[] = {
    {byname::kGerman, ""},  {byname::kUS, ""},      {byname::kBritish, ""},    {byname::kJapanese, ""},
    {byname::kRussian, ""}, {byname::kTurkish, ""}, {byname::kGermanEuro, ""}, {byname::kKoi8, "xc"},
    {byname::kVietnamese, ""},
};

// The expected text of the facet's character type.
std::string Text(char*, const char* narrow, const wchar_t*) { return narrow; }
// The unnamed first parameter only selects the overload. Callers pass
// static_cast<CharT*>(nullptr), so a typed test can name both spellings and get the one of its
// character type; the pointer must not be read. Strftime and Item below choose in the same way.
std::wstring Text(wchar_t*, const char*, const wchar_t* wide) { return wide; }

// What glibc writes for one letter (with an optional modifier such as 'E'):
// strftime_l, or wcsftime_l for wide text.
std::string Strftime(char*, char letter, const tm& t, locale_t l, char modifier = 0)
{
    char out[256];
    // Without a modifier the letter moves up into the second place and a NUL follows: 'x' gives
    // "%x", while 'x' with 'E' gives "%Ex". The fourth element is the terminator of the longer
    // form.
    const char fmt[4] = {'%', modifier != 0 ? modifier : letter, modifier != 0 ? letter : '\0', '\0'};
    // strftime_l returns the length without the NUL, and 0 for an empty result such as "%p" in a
    // locale without day-half markers. Building the string from that count gives an empty string
    // then, without reading the buffer, whose contents are unspecified in that case.
    return std::string(out, strftime_l(out, sizeof out, fmt, &t, l));
}

std::wstring Strftime(wchar_t*, char letter, const tm& t, locale_t l, char modifier = 0)
{
    wchar_t out[256];
    const wchar_t fmt[4] = {L'%', wchar_t(modifier != 0 ? modifier : letter), modifier != 0 ? wchar_t(letter) : L'\0',
                            L'\0'};
    // The limit counts wide characters, not bytes, so it is 256 and not sizeof out, which would
    // overstate the room.
    return std::wstring(out, wcsftime_l(out, 256, fmt, &t, l));
}

// An item as glibc holds it: the narrow bytes, or the wide form it keeps
// beside them.
std::string Item(char*, nl_item narrow, nl_item, locale_t l) { return nl_langinfo_l(narrow, l); }

std::wstring Item(wchar_t*, nl_item, nl_item wide, locale_t l)
{
    // nl_langinfo_l is declared to return char*, but for glibc's _NL_W items the pointer leads to
    // wide text ended by a wide NUL, hence the cast. It is valid only for those items; a narrow
    // item number passed here would be read as garbage.
    return reinterpret_cast<const wchar_t*>(nl_langinfo_l(wide, l));
}

template <class CharT>
class TimeByname : public ::testing::Test {
};
typedef ::testing::Types<char, wchar_t> CharTypes;
TYPED_TEST_SUITE(TimeByname, CharTypes);

// Compares the facet with glibc letter by letter, over dates that reach all weekdays and both day
// halves. The expected text is computed at run time from the same platform locale, so a change in
// the installed locale data moves both sides together.
TYPED_TEST(TimeByname, OutputEqualsStrftime)
{
    typedef TypeParam CharT;
    for (const auto& row : kStrftimeLocales) {
        const PlatformLocale& l = row.locale;
        NEED_LOCALE(pl, l);
        const FacetPtr<PutByname<CharT> > facet(new PutByname<CharT>(l.name, 0, Malloc()));
        for (const tm& t : kDates) {
            for (const char letter : std::string("aAbBpxXc")) {
                EXPECT_EQ(Strftime(static_cast<CharT*>(nullptr), letter, t, pl), Put(*facet, t, letter))
                    << l.name << " %" << letter << " " << t.tm_year + 1900 << "-" << t.tm_mon + 1 << "-"
                    << t.tm_mday << " " << t.tm_hour << "h";
            }
            for (const char letter : std::string(row.long_letters)) {
                // The two sides take different modifiers on purpose: '#' asks the facet for its
                // long format, 'E' asks glibc for the era format, which is where the facet's long
                // formats are copied from.
                EXPECT_EQ(Strftime(static_cast<CharT*>(nullptr), letter, t, pl, 'E'), Put(*facet, t, letter, '#'))
                    << l.name << " %#" << letter << " " << t.tm_year + 1900 << "-" << t.tm_mon + 1 << "-"
                    << t.tm_mday;
            }
        }
    }
}

// Wide text is the narrow text as the locale decodes it, also for the
// directives glibc writes otherwise (the '#' forms, "%r", "%D").
TEST(TimeBynameWide, OutputIsTheNarrowOutputDecoded)
{
    // Two-character entries hold the modifier first and the letter second. Below, "#x" splits into
    // letter 'x' and modifier '#', while "a" has a NUL at d[1] and becomes letter 'a' with
    // modifier 0.
    const char* const kDirectives[] = {"a", "A", "b", "B", "p", "r", "D", "T", "x", "X", "c", "#x", "#c", "#d", "#H"};
    for (const PlatformLocale& l : {byname::kGerman, byname::kUS, byname::kJapanese, byname::kRussian,
                                    byname::kTurkish, byname::kGermanEuro, byname::kYmd, byname::kYdm,
                                    byname::kKoi8, byname::kVietnamese, byname::kTamil, byname::kJapaneseEuc,
                                    byname::kJapaneseSjis}) {
        NEED_LOCALE(pl, l);
        const FacetPtr<PutByname<char> > narrow(new PutByname<char>(l.name, 0, Malloc()));
        const FacetPtr<PutByname<wchar_t> > wide(new PutByname<wchar_t>(l.name, 0, Malloc()));
        for (const tm& t : kDates) {
            for (const char* d : kDirectives) {
                const char letter = d[1] != '\0' ? d[1] : d[0];
                const char modifier = d[1] != '\0' ? d[0] : 0;
                // The expected side runs the narrow facet and decodes its bytes under the platform
                // locale, so no glibc formatting is involved. That is what allows directives here
                // on which the facet and glibc differ.
                EXPECT_EQ(decodedUnder(Put(*narrow, t, letter, modifier), pl), Put(*wide, t, letter, modifier))
                    << l.name << " %" << d << " " << t.tm_year + 1900 << "-" << t.tm_mon + 1 << "-" << t.tm_mday;
            }
        }
    }
}

TYPED_TEST(TimeByname, TablesAreCopiesOfThePlatformTexts)
{
    typedef TypeParam CharT;
    struct Row {
        PlatformLocale locale;
        const char* time_format;  // as stored: "%T" and "%r" expanded
    };
    // A row equal to the platform's T_FMT is compared with the platform's own item, narrow or
    // wide. Only a differing row goes through Widen, which zero-extends bytes and so suits ASCII
    // alone; a non-ASCII row that stopped matching T_FMT would therefore fail for wchar_t. The
    // kYdm row expects "%T %Z" with its "%T" left in place, so a shorthand inside a longer format
    // is not expanded.
    const Row rows[] = {
        {byname::kGerman, "%H:%M:%S"},        {byname::kUS, "%I:%M:%S %p"},  {byname::kBritish, "%H:%M:%S"},
        {byname::kJapanese, "%H時%M分%S秒"}, {byname::kYmd, "%H:%M:%S"},     {byname::kYdm, "%T %Z"},
        {byname::kRussian, "%H:%M:%S"},       {byname::kTurkish, "%H:%M:%S"}, {byname::kGermanEuro, "%H:%M:%S"},
        {byname::kKoi8, "%H\xDE%M\xCD%S\xD3"}, {byname::kVietnamese, "%H:%M:%S"},
        {byname::kFrenchUtf8, "%H:%M:%S"},    {byname::kRussianUtf8, "%H:%M:%S"},
    };
    for (const Row& r : rows) {
        NEED_LOCALE(pl, r.locale);
        const FacetPtr<GetByname<CharT> > facet(new GetByname<CharT>(r.locale.name, 0, Malloc()));
        const kub::impl::Time_InfoImpl<kub::basic_string<CharT> >& info = facet->timeinfo_;
        // Compares one stored string with the platform item of the right width. The stored side is
        // built from pointer and size rather than up to a NUL, so a wrong length or an embedded
        // NUL shows as a difference.
        const auto same = [&](const kub::basic_string<CharT>& got, nl_item item, nl_item wide_item) {
            EXPECT_EQ(Item(static_cast<CharT*>(nullptr), item, wide_item, pl),
                      std::basic_string<CharT>(got.c_str(), got.size()))
                << r.locale.name << " item " << item;
        };
        // Fourteen day names in one array: 0 to 6 abbreviated, 7 to 13 full, both starting with
        // Sunday as ABDAY_1 and DAY_1 do. Index 9 is thus the full name of Tuesday. The loop
        // relies on the platform's item numbers being consecutive.
        for (int k = 0; k < 7; ++k) {
            same(info.dayname_[k], ABDAY_1 + k, _NL_WABDAY_1 + k);
            same(info.dayname_[7 + k], DAY_1 + k, _NL_WDAY_1 + k);
        }
        // Month names follow the same layout with 24 entries: 0 to 11 abbreviated, 12 to 23 full,
        // so 12 is the full name of January and 23 that of December.
        for (int k = 0; k < 12; ++k) {
            same(info.monthname_[k], ABMON_1 + k, _NL_WABMON_1 + k);
            same(info.monthname_[12 + k], MON_1 + k, _NL_WMON_1 + k);
        }
        same(info.am_pm_[0], AM_STR, _NL_WAM_STR);
        same(info.am_pm_[1], PM_STR, _NL_WPM_STR);
        // A shorthand expanded is ASCII; an unchanged format is the platform's.
        if (strcmp(r.time_format, nl_langinfo_l(T_FMT, pl)) == 0)
            same(info.time_format_, T_FMT, _NL_WT_FMT);
        else
            EXPECT_EQ(Widen<CharT>(r.time_format), std::basic_string<CharT>(info.time_format_.c_str()))
                << r.locale.name;
        same(info.date_format_, D_FMT, _NL_WD_FMT);
        same(info.date_time_format_, D_T_FMT, _NL_WD_T_FMT);
        // The long formats come from the era items, not from D_FMT and D_T_FMT. A locale without
        // era formats has empty strings there, and the facet has to hold them empty too.
        same(info.long_date_format_, ERA_D_FMT, _NL_WERA_D_FMT);
        same(info.long_date_time_format_, ERA_D_T_FMT, _NL_WERA_D_T_FMT);
    }
    // Spot checks of what the comparison above relies on.
    NEED_LOCALE(ja, byname::kJapanese);
    const FacetPtr<PutByname<CharT> > ja_put(new PutByname<CharT>(byname::kJapanese.name, 0, Malloc()));
    EXPECT_EQ(Text(static_cast<CharT*>(nullptr), "%EY%m\xE6\x9C\x88%d\xE6\x97\xA5", L"%EY%m\u6708%d\u65E5"),
              std::basic_string<CharT>(ja_put->timeinfo_.long_date_format_.c_str()));
    NEED_LOCALE(koi8, byname::kKoi8);
    const FacetPtr<PutByname<CharT> > koi8_put(new PutByname<CharT>(byname::kKoi8.name, 0, Malloc()));
    EXPECT_EQ(Text(static_cast<CharT*>(nullptr), "%d\xC4%m\xCD%y\xC7", L"%d\u0434%m\u043C%y\u0433"),
              std::basic_string<CharT>(koi8_put->timeinfo_.date_format_.c_str()));
    EXPECT_EQ(Text(static_cast<CharT*>(nullptr), "\xE5\x8D\x88\xE5\xBE\x8C", L"\u5348\u5F8C"),
              std::basic_string<CharT>(ja_put->timeinfo_.am_pm_[1].c_str()));
    NEED_LOCALE(ymd, byname::kYmd);
    const FacetPtr<PutByname<CharT> > ymd_put(new PutByname<CharT>(byname::kYmd.name, 0, Malloc()));
    // This locale has no day-half markers, which the "%r" check below depends on: kDates[0] is
    // 14:07:09, so the hour becomes 02 and the blank before the missing marker stays as a trailing
    // one, "02:07:09 ".
    EXPECT_TRUE(ymd_put->timeinfo_.am_pm_[0].empty());
    EXPECT_TRUE(ymd_put->timeinfo_.am_pm_[1].empty());
    EXPECT_EQ(Widen<CharT>("Sunday, a name far beyond inline"),
              std::basic_string<CharT>(ymd_put->timeinfo_.dayname_[7].c_str()));
    // Empty markers write nothing.
    EXPECT_EQ(Widen<CharT>("02:07:09 "), Put(*ymd_put, kDates[0], 'r'));
}

TYPED_TEST(TimeByname, WideNamesKeep127Characters)
{
    typedef TypeParam CharT;
    if (!byname::BuildLongNameLocale())
        MISSING_TOOL("localedef");
    // Only the time category is taken from the long-name locale; with a null base the other
    // categories are those of "C".
    const locale_t pl = newlocale(LC_TIME_MASK, byname::kLongNameLocale, locale_t(0));
    ASSERT_NE(locale_t(0), pl);
    // The names are copied into strings before freelocale, because the pointers nl_langinfo_l
    // returns belong to the locale object and end with it.
    const std::string sunday = nl_langinfo_l(DAY_1, pl);
    const std::string monday = nl_langinfo_l(DAY_2, pl);
    freelocale(pl);
    // Checks the fixture before the facet: if the platform itself had shortened the name, the
    // comparison below would no longer test the facet's limit.
    ASSERT_EQ(byname::kLongNameLength, sunday.size());
    ASSERT_EQ("Monday", monday);

    const FacetPtr<PutByname<CharT> > put(new PutByname<CharT>(byname::kLongNameLocale, 0, Malloc()));
    const kub::basic_string<CharT>& stored = put->timeinfo_.dayname_[7];
    // The narrow facet keeps the name whole, while the wide one stops after 127 characters. Size
    // and content are both compared, so a cut at another place or a counted terminator would fail.
    EXPECT_EQ(Widen<CharT>(sunday.substr(0, sizeof(CharT) == 1 ? sunday.size() : 127)),
              std::basic_string<CharT>(stored.c_str(), stored.size()));
    // The entries after the cut name have to be intact: the truncation may not leave a remainder
    // that shifts or spoils Tuesday's neighbour or the month names.
    EXPECT_EQ(Widen<CharT>("Monday"), std::basic_string<CharT>(put->timeinfo_.dayname_[8].c_str()));
    EXPECT_EQ(Widen<CharT>("January"), std::basic_string<CharT>(put->timeinfo_.monthname_[12].c_str()));
}

TEST(TimeBynameDateOrder, FirstThreeLettersWithLowerCaseYearOnly)
{
    // Traced examples: "%y%d%m%Y" yields y, d, m and is ydm, the fourth letter being ignored;
    // "%Ey%m%d" yields E, m, d and has no order, since a modifier counts as a letter; "%d%m%" runs
    // out before a third letter; "%m%m%y" repeats one and so names no order.
    const struct {
        const char* format;
        kub::time_base::dateorder order;
    } rows[] = {
        {"%m/%d/%y", kub::time_base::mdy},   {"%d/%m/%y", kub::time_base::dmy},
        {"%y/%m/%d", kub::time_base::ymd},   {"%y/%d/%m", kub::time_base::ydm},
        {"%d.%m.%Y", kub::time_base::no_order}, {"%Y-%m-%d", kub::time_base::no_order},
        {"%x", kub::time_base::no_order},    {"%m/%d", kub::time_base::no_order},
        {"", kub::time_base::no_order},      {"%", kub::time_base::no_order},
        {"%d%m%", kub::time_base::no_order}, {"%d%m%y trailing", kub::time_base::dmy},
        {"%y%d%m%Y", kub::time_base::ydm},   {"%m%m%y", kub::time_base::no_order},
        // A '%' letter serves as the next '%': "%%d" gives '%' then 'd'.
        {"%%d%y", kub::time_base::no_order}, {"%%m%d", kub::time_base::no_order},
        {"%Ey%m%d", kub::time_base::no_order}, {"%#d/%m/%y", kub::time_base::no_order},
    };
    for (const auto& r : rows)
        EXPECT_EQ(r.order, kub::impl::getDateOrder(r.format)) << '"' << r.format << '"';
}

TYPED_TEST(TimeByname, DateOrderOfNamedLocales)
{
    typedef TypeParam CharT;
    const struct {
        PlatformLocale locale;
        kub::time_base::dateorder order;
    } rows[] = {
        {byname::kBritish, kub::time_base::dmy},     {byname::kYmd, kub::time_base::ymd},
        {byname::kYdm, kub::time_base::ydm},         {byname::kGerman, kub::time_base::no_order},
        {byname::kUS, kub::time_base::no_order},     {byname::kJapanese, kub::time_base::no_order},
        {byname::kKoi8, kub::time_base::dmy},
    };
    for (const auto& r : rows) {
        NEED_LOCALE(pl, r.locale);
        const FacetPtr<GetByname<CharT> > facet(new GetByname<CharT>(r.locale.name, 0, Malloc()));
        EXPECT_EQ(r.order, facet->date_order()) << r.locale.name;
    }
    // "C" needs no NEED_LOCALE, as it exists on every platform. Its date format is "%m/%d/%y",
    // whose lower-case year gives mdy.
    const FacetPtr<GetByname<CharT> > c_facet(new GetByname<CharT>("C", 0, Malloc()));
    EXPECT_EQ(kub::time_base::mdy, c_facet->date_order());
}

// Names whose bytes zero-extended give other characters: Cyrillic in
// KOI8-R, the dotless i of ISO-8859-9; in TCVN5712-1 names whose last
// character the converter gives only at the end of the text.
TEST(TimeBynameWide, NamesOfSingleByteLocalesAreDecoded)
{
    const struct {
        PlatformLocale locale;
        // Chooses the table that index refers to: true for monthname_, false for dayname_. The row
        // {kTurkish, true, 23} is therefore the full name of December, and {kTurkish, false, 9}
        // the full name of Tuesday.
        bool month;
        int index;  // into the day or month names, abbreviated first
        const wchar_t* expected;
    } rows[] = {
        {byname::kRussian, false, 7, L"\u0412\u043E\u0441\u043A\u0440\u0435\u0441\u0435\u043D\u044C\u0435"},
        {byname::kRussian, false, 0, L"\u0412\u0441"},
        {byname::kRussian, true, 12, L"\u044F\u043D\u0432\u0430\u0440\u044F"},
        {byname::kTurkish, false, 9, L"Sal\u0131"},
        {byname::kTurkish, false, 2, L"Sal"},
        {byname::kTurkish, true, 23, L"Aral\u0131k"},
        {byname::kGermanEuro, true, 14, L"M\u00E4rz"},
        {byname::kVietnamese, false, 11, L"Th\u1EE9 n\u0103m"},
        {byname::kVietnamese, false, 10, L"Th\u1EE9 t\u01B0"},
        {byname::kVietnamese, false, 4, L"T5"},
        {byname::kVietnamese, true, 13, L"Th\u00E1ng 2"},
    };
    for (const auto& r : rows) {
        NEED_LOCALE(pl, r.locale);
        const FacetPtr<PutByname<wchar_t> > facet(new PutByname<wchar_t>(r.locale.name, 0, Malloc()));
        const kub::basic_string<wchar_t>& got =
            r.month ? facet->timeinfo_.monthname_[r.index] : facet->timeinfo_.dayname_[r.index];
        EXPECT_EQ(std::wstring(r.expected), std::wstring(got.c_str(), got.size())) << r.locale.name << " " << r.index;
    }
    // In KOI8-R every name is Cyrillic: none is left a byte above 0x7F.
    NEED_LOCALE(ru, byname::kRussian);
    const FacetPtr<GetByname<wchar_t> > facet(new GetByname<wchar_t>(byname::kRussian.name, 0, Malloc()));
    // 38 is the 14 day names plus the 24 month names; k = 14 maps to month entry 0 and k = 37 to
    // entry 23.
    for (int k = 0; k < 38; ++k) {
        const kub::basic_string<wchar_t>& name =
            k < 14 ? facet->timeinfo_.dayname_[k] : facet->timeinfo_.monthname_[k - 14];
        // The accepted range covers the Russian letters from U+0410 to U+0451. A byte merely
        // zero-extended is at most 0xFF and falls below it, so one undecoded character in a name
        // is enough to fail.
        for (size_t i = 0; i < name.size(); ++i)
            EXPECT_TRUE(name.c_str()[i] >= 0x410 && name.c_str()[i] <= 0x451) << k << " " << i;
    }
}

template <class CharT>
struct Read {
    tm t;
    IosIostate err;
    // What the reader left unread in the buffer, narrowed so that it can be compared with a plain
    // literal for both character types.
    std::string rest;
};

// Feeds text to one of the get functions, passed in as a callable, and collects the fields, the
// error state and the leftover. A default-constructed InIt serves as the end of input.
template <class CharT, class Reader>
Read<CharT> ReadBack(const std::basic_string<CharT>& text, Reader reader)
{
    FormatStream s;
    TextBuf<CharT> buf(text);
    // The error state starts at 0x7F rather than good, so a reader that only adds bits, or leaves
    // the state alone on success, is caught when the caller compares with an exact value. The tm
    // starts zeroed, so fields not read stay 0.
    Read<CharT> r{tm(), IosIostate(0x7F), ""};
    reader(InIt<CharT>(&buf), InIt<CharT>(), s, r.err, &r.t);
    // Has to follow the reader call, since rest() reports the buffer's position at that moment.
    r.rest = Narrow(buf.rest());
    return r;
}

TYPED_TEST(TimeByname, InputReadsBackWhatOutputWrote)
{
    typedef TypeParam CharT;
    using kub::impl::_S_eofbit;
    using kub::impl::_S_goodbit;
    for (const PlatformLocale& l : {byname::kGerman, byname::kUS, byname::kBritish, byname::kJapanese,
                                    byname::kYmd, byname::kYdm, byname::kKoi8}) {
        NEED_LOCALE(pl, l);
        const FacetPtr<PutByname<CharT> > put(new PutByname<CharT>(l.name, 0, Malloc()));
        const FacetPtr<GetByname<CharT> > get(new GetByname<CharT>(l.name, 0, Malloc()));
        const GetByname<CharT>& g = *get;
        for (const tm& t : kDates) {
            const std::string where = std::string(l.name) + " " + std::to_string(t.tm_year + 1900) + "-" +
                                      std::to_string(t.tm_mon + 1) + "-" + std::to_string(t.tm_mday);
            // The lambda's parameters are named, so they are passed on as lvalues; the stream, the
            // error state and the tm thus reach get_date as the objects ReadBack owns, and its
            // results land in r.
            const Read<CharT> date = ReadBack<CharT>(Put(*put, t, 'x'), [&](auto&&... a) { g.get_date(a...); });
            // The date reader reports good even when it has used up the text, whereas the time
            // reader below reports end of file for the same situation. The two expectations differ
            // deliberately and should not be made alike.
            EXPECT_EQ(_S_goodbit, date.err) << where;
            EXPECT_EQ(t.tm_mday, date.t.tm_mday) << where;
            EXPECT_EQ(t.tm_mon, date.t.tm_mon) << where;
            // Formats with a two-digit year have to restore the century as well: 71 must come back
            // as 1971 and 31 as 2031. A date added to kDates outside 1969 to 2068 would not
            // survive such a format.
            EXPECT_EQ(t.tm_year, date.t.tm_year) << where;

            // Without day-half markers 2 and 14 o'clock look the same; "%T" is
            // no directive of the reader.
            const std::basic_string<CharT> time_format(put->timeinfo_.time_format_.c_str());
            // kYmd drops out through its empty markers and kYdm through the "%T" in "%T %Z". The
            // test is for markers and not for a 12-hour directive, so a 24-hour format in a locale
            // without markers is skipped as well.
            if (!put->timeinfo_.am_pm_[0].empty() && time_format.find(Widen<CharT>("%T")) == time_format.npos) {
                const Read<CharT> time = ReadBack<CharT>(Put(*put, t, 'X'), [&](auto&&... a) { g.get_time(a...); });
                EXPECT_EQ(_S_eofbit, time.err) << where;
                EXPECT_EQ(t.tm_hour, time.t.tm_hour) << where;
                EXPECT_EQ(t.tm_min, time.t.tm_min) << where;
                EXPECT_EQ(t.tm_sec, time.t.tm_sec) << where;
            }
            for (const char letter : {'a', 'A'}) {
                const Read<CharT> day = ReadBack<CharT>(Put(*put, t, letter), [&](auto&&... a) { g.get_weekday(a...); });
                EXPECT_EQ(_S_goodbit, day.err) << where << " %" << letter;
                EXPECT_EQ(t.tm_wday, day.t.tm_wday) << where << " %" << letter;
                // The full name has to be consumed too: stopping after a matching abbreviation
                // would give the right weekday but leave the remaining letters in the buffer.
                EXPECT_EQ("", day.rest) << where;
            }
            for (const char letter : {'b', 'B'}) {
                const Read<CharT> mon =
                    ReadBack<CharT>(Put(*put, t, letter), [&](auto&&... a) { g.get_monthname(a...); });
                EXPECT_EQ(_S_goodbit, mon.err) << where << " %" << letter;
                EXPECT_EQ(t.tm_mon, mon.t.tm_mon) << where << " %" << letter;
            }
        }
    }
}

// The literals of a wide format are the locale's characters: glibc's wide
// text reads back, and the same text with a literal's bytes zero-extended
// does not.
TEST(TimeBynameWide, InputMatchesDecodedLiterals)
{
    using kub::impl::_S_eofbit;
    using kub::impl::_S_failbit;
    using kub::impl::_S_goodbit;
    // 5 March 2005, 14:07:09; the texts in the rows below spell this moment out.
    const tm& t = kDates[0];
    const struct {
        PlatformLocale locale;
        bool date;  // get_date, else get_time
        // Adjacent literals such as "\xB4" "03" are split because a hexadecimal escape takes as
        // many hex digits as follow; joined, the 03 would become part of the escape.
        std::wstring text;
        IosIostate err;
        std::wstring rest;
    } rows[] = {
        {byname::kJapanese, true, L"2005\u5E7403\u670805\u65E5", _S_goodbit, L""},
        {byname::kJapanese, false, L"14\u664207\u520609\u79D2", _S_eofbit, L""},
        {byname::kJapanese, true, Widen<wchar_t>("2005\xE5\xB9\xB4" "03"), _S_failbit, Widen<wchar_t>("\xB9\xB4" "03")},
        {byname::kKoi8, true, L"05\u043403\u043C05\u0433 ", _S_goodbit, L" "},
        {byname::kKoi8, false, L"14\u044707\u043C09\u0441", _S_eofbit, L""},
        {byname::kKoi8, true, L"05\u00C403\u00CD05\u00C7", _S_failbit, L"03\u00CD05\u00C7"},
        {byname::kKoi8, false, L"14\u0447" L"07\u043C", _S_failbit | _S_eofbit, L""},
    };
    for (const auto& r : rows) {
        NEED_LOCALE(pl, r.locale);
        const FacetPtr<GetByname<wchar_t> > get(new GetByname<wchar_t>(r.locale.name, 0, Malloc()));
        FormatStream s;
        TextBuf<wchar_t> buf(r.text);
        IosIostate err = IosIostate(0x7F);
        tm got = tm();
        if (r.date)
            get->get_date(InIt<wchar_t>(&buf), InIt<wchar_t>(), s, err, &got);
        else
            get->get_time(InIt<wchar_t>(&buf), InIt<wchar_t>(), s, err, &got);
        EXPECT_EQ(r.err, err) << r.locale.name << " " << Narrow(r.text);
        EXPECT_EQ(r.rest, buf.rest()) << r.locale.name << " " << Narrow(r.text);
        // A lone failbit means a literal was refused partway, so there are no complete fields to
        // compare. The row with failbit and end of file passes this line, but the exact comparison
        // with _S_eofbit below keeps its time fields out.
        if (r.err == _S_failbit)
            continue;
        if (r.date) {
            EXPECT_EQ(t.tm_mday, got.tm_mday) << r.locale.name;
            EXPECT_EQ(t.tm_mon, got.tm_mon) << r.locale.name;
            EXPECT_EQ(t.tm_year, got.tm_year) << r.locale.name;
            // Cutting off the rest leaves exactly what the reader consumed, here without the
            // trailing blank of the KOI8 row. Comparing it with wcsftime proves that the row's
            // text is what glibc writes and not just something the reader accepts.
            EXPECT_EQ(Strftime(static_cast<wchar_t*>(nullptr), 'x', t, pl), r.text.substr(0, r.text.size() - r.rest.size()));
        } else if (r.err == _S_eofbit) {
            EXPECT_EQ(t.tm_hour, got.tm_hour) << r.locale.name;
            EXPECT_EQ(t.tm_min, got.tm_min) << r.locale.name;
            EXPECT_EQ(t.tm_sec, got.tm_sec) << r.locale.name;
            EXPECT_EQ(Strftime(static_cast<wchar_t*>(nullptr), 'X', t, pl), r.text);
        }
    }
}

// The protected constructors from a platform time object, as the builders
// of named locales call them.
template <class CharT>
struct GetFromObject : kub::time_get<CharT, InIt<CharT> > {
    // A derived class may call the protected base constructor, and its own destructor is public,
    // so the test can keep these facets on the stack. The platform object stays the caller's, who
    // has to release it.
    GetFromObject(KubLocale_time* t, kub::allocator& a) : kub::time_get<CharT, InIt<CharT> >(t, 0, a) {}
};
template <class CharT>
struct PutFromObject : kub::time_put<CharT, OutIt<CharT> > {
    PutFromObject(KubLocale_time* t, kub::allocator& a) : kub::time_put<CharT, OutIt<CharT> >(t, 0, a) {}
};

TYPED_TEST(TimeByname, TableFromAnObjectOnlyReadsIt)
{
    typedef TypeParam CharT;
    NEED_LOCALE(pl, byname::kYdm);
    char buf[256];
    const char* name = byname::kYdm.name;
    int err = 0;
    KubLocale_time* obj = kub::impl::acquireTime(name, buf, nullptr, &err);
    ASSERT_NE(nullptr, obj);
    {
        // The inner scope ends both facets before obj is released. The holder count has to stay at
        // 1, the test's own acquisition: 2 would mean a facet had acquired it again.
        const GetFromObject<CharT> get(obj, Malloc());
        const PutFromObject<CharT> put(obj, Malloc());
        EXPECT_EQ(1u, Holders(kub::impl::timeHash(), byname::kYdm.name)) << "nothing acquired or released";
        EXPECT_EQ(kub::time_base::ydm, get.date_order());
        EXPECT_EQ(Widen<CharT>("%T %Z"), std::basic_string<CharT>(put.timeinfo_.time_format_.c_str()));
        // Year, day, month: 5 March 2005 becomes "05/05/03". The last field is the month, which
        // tells this order from ymd, where it would read "05/03/05".
        EXPECT_EQ(Widen<CharT>("05/05/03"), Put(put, kDates[0], 'x'));
        EXPECT_EQ(Widen<CharT>("nachm"), Put(put, kDates[0], 'p'));
    }
    // Balances the acquireTime above. The count then drops to 0, which also shows that the
    // destructors of the facets released nothing on their own.
    kub::impl::releaseTime(obj);
    EXPECT_EQ(0u, Holders(kub::impl::timeHash(), byname::kYdm.name));
}

TYPED_TEST(TimeByname, ByNameHoldsNothingAfterConstruction)
{
    typedef TypeParam CharT;
    NEED_LOCALE(pl, byname::kGerman);
    // The second round repeats everything after the platform object has been given up completely,
    // so the locale must be obtainable afresh and not only on first use.
    for (int round = 0; round < 2; ++round) {
        test_support::CountingAllocator counting;
        {
            const FacetPtr<PutByname<CharT> > put(new PutByname<CharT>(byname::kGerman.name, 0, counting));
            // Checked while the facet is still alive: the constructor copies its tables and gives
            // the platform object back before it returns. The 'B' output further down then has to
            // come from the copies.
            EXPECT_EQ(0u, Holders(kub::impl::timeHash(), byname::kGerman.name)) << round;
            const FacetPtr<GetByname<CharT> > get(new GetByname<CharT>(byname::kGerman.name, 0, counting));
            EXPECT_EQ(0u, Holders(kub::impl::timeHash(), byname::kGerman.name)) << round;
            // Widen only zero-extends, which is right here because the byte 0xE4 in this locale's
            // character set has the same value as the Unicode character.
            EXPECT_EQ(Widen<CharT>("M\xE4rz"), Put(*put, kDates[0], 'B'));
        }
        EXPECT_TRUE(counting.expect_all_returned()) << round;
    }
}

// Each constructor by name with its error lines.
template <class CharT>
struct Constructors {
    // The temporary FacetPtr destroys the facet at the end of the statement, so after a successful
    // call nothing is left. If the constructor throws, no FacetPtr exists yet and the constructor
    // itself has to undo what it acquired.
    static void put(const char* name, kub::allocator& a) { FacetPtr<PutByname<CharT> >(new PutByname<CharT>(name, 0, a)); }
    static void get(const char* name, kub::allocator& a) { FacetPtr<GetByname<CharT> >(new GetByname<CharT>(name, 0, a)); }
};

TYPED_TEST(TimeByname, NullAndUnknownNames)
{
    typedef TypeParam CharT;
    // The expected line depends on the character type only, not on put or get: both facets have to
    // report the same place for the same error. Moving code in the library file that raises these
    // errors means updating the four numbers here.
    const int null_line = sizeof(CharT) == 1 ? 535 : 568;
    const int create_line = sizeof(CharT) == 1 ? 541 : 574;
    for (void (*make)(const char*, kub::allocator&) : {&Constructors<CharT>::put, &Constructors<CharT>::get}) {
        test_support::CountingAllocator counting;
        const Raised null_name = CatchKub([&] { make(nullptr, counting); });
        EXPECT_EQ(1000021, null_name.error_no);
        EXPECT_EQ("Invalid null locale name", null_name.message);
        EXPECT_EQ("kub/base/impl/locale/time_facets", null_name.file);
        EXPECT_EQ(null_line, null_name.line);

        const Raised unknown = CatchKub([&] { make("xx_YY", counting); });
        EXPECT_EQ(1000088, unknown.error_no);
        EXPECT_EQ("Unable to create facet time from name 'xx_YY'", unknown.desrc);
        EXPECT_EQ("kub/base/impl/locale/time_facets", unknown.file);
        EXPECT_EQ(create_line, unknown.line);

        EXPECT_TRUE(counting.expect_all_returned());
        // Looks at the whole catalog, not at one name, so a time object still held by an earlier
        // test in the same process fails here as well.
        EXPECT_EQ(nullptr, kub::impl::timeHash()->first) << "nothing held in the catalog";
    }
}

TYPED_TEST(TimeByname, FailedAllocationReleasesEverything)
{
    typedef TypeParam CharT;
    NEED_LOCALE(pl, byname::kYmd);
    // Raises the failure point by one per pass until construction succeeds, so each allocation the
    // constructor makes gets its turn to fail. After each pass the blocks must be back and the
    // platform locale must have no holders, whether it failed or not.
    for (size_t k = 1;; ++k) {
        test_support::FailingAllocator failing(k);
        bool failed = false;
        try {
            const FacetPtr<GetByname<CharT> > get(new GetByname<CharT>(byname::kYmd.name, 0, failing));
            EXPECT_EQ(kub::time_base::ymd, get->date_order());
        } catch (const kub::bad_alloc& e) {
            e.mark_processed();
            failed = true;
        }
        // The facet lives inside the try block, so on the successful pass it is already destroyed
        // here and its blocks count as returned too.
        EXPECT_TRUE(failing.expect_all_returned()) << k;
        EXPECT_EQ(0u, Holders(kub::impl::timeHash(), byname::kYmd.name)) << k;
        if (!failed) {
            if (sizeof(CharT) != 1) {
                // Leaving with k = 1 would mean that no allocation failed and the loop proved
                // nothing. The wide facet must allocate for the 32-character Sunday name of this
                // locale; for the narrow one no such claim is made.
                EXPECT_GT(k, 1u) << "the long wide name takes a block";
            }
            break;
        }
        // Ends the test if construction never succeeds, which would otherwise loop forever.
        ASSERT_LT(k, 100u);
    }
}

}  // namespace
