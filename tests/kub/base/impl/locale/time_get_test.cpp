// Time input through the classic time_get facets, for char and wchar_t:
// the format-driven parse of times and dates, day and month names matched
// longest first, and years.
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "input_test_util.h"
#include "kub/base/time_facets"
#include "kub/new"
#include "support/counting_allocator.h"
#include "support/failing_allocator.h"

using namespace input_test;
using kub::impl::IosIostate;
using kub::impl::_S_eofbit;
using kub::impl::_S_failbit;
using kub::impl::_S_goodbit;

namespace {

template <class CharT>
using TimeGet = kub::time_get<CharT, InIt<CharT> >;

// A reader that runs out of input before its format is satisfied reports both bits; a mismatch
// with characters still left reports failbit alone.
const IosIostate kFailEof = IosIostate(_S_failbit | _S_eofbit);

// Picks the facet method that Get calls. Failure messages print the enumerator's number, from 0
// for kTime to 4 for kYear.
enum Reader { kTime, kDate, kWeekday, kMonthname, kYear };

// Every field starts at a value no directive writes by chance.
tm Untouched()
{
    tm t;
    memset(&t, 0, sizeof t);
    // These values are out of range for a real date or time, so a row can tell "not written" from
    // "written as 0". The year has its own start value because some reads adjust it without
    // storing a number first: 50 becomes 50 - 1900 = -1850 in the "abc" row.
    t.tm_sec = t.tm_min = t.tm_hour = t.tm_mday = t.tm_mon = t.tm_wday = t.tm_yday = -7;
    t.tm_year = 50;
    t.tm_isdst = 33;
    return t;
}

// What one read leaves behind: the broken-down time, the state it reported and the text still in
// the buffer.
struct Outcome {
    tm t;
    IosIostate err;
    std::string rest;
};

// Runs one reader over text in a fresh stream and buffer, so no row depends on an earlier one. The
// text is given as narrow characters and widened here, which lets the same rows serve char and
// wchar_t.
template <class CharT>
Outcome Get(const TimeGet<CharT>& facet, Reader reader, const std::string& text)
{
    FormatStream s;
    TextBuf<CharT> buf(Widen<CharT>(text));
    // The state starts with many bits set, so a row that expects goodbit or a single bit passes
    // only if the reader assigns the state instead of adding to what was there.
    Outcome o{Untouched(), IosIostate(0x7F), ""};
    const InIt<CharT> first(&buf), last;
    InIt<CharT> after;
    switch (reader) {
    case kTime:
        after = facet.get_time(first, last, s, o.err, &o.t);
        break;
    case kDate:
        after = facet.get_date(first, last, s, o.err, &o.t);
        break;
    case kWeekday:
        after = facet.get_weekday(first, last, s, o.err, &o.t);
        break;
    case kMonthname:
        after = facet.get_monthname(first, last, s, o.err, &o.t);
        break;
    case kYear:
        after = facet.get_year(first, last, s, o.err, &o.t);
        break;
    }
    o.rest = Narrow(buf.rest());
    // The returned iterator must equal the end iterator exactly when the buffer is used up. This
    // is checked apart from eofbit, because several rows consume all their input and still report
    // goodbit, such as the date "03/05/05".
    EXPECT_EQ(o.rest.empty(), after == last) << text;
    return o;
}

template <class CharT>
const TimeGet<CharT>& Classic()
{
    return kub::use_facet<TimeGet<CharT> >(kub::locale::classic());
}

// The fields a row checks; -7 (or 50 for the year) is "left alone".
struct Fields {
    // The order differs from that of tm: hour, minute and second come first, then day, month, year
    // and the two day numbers. Rows initialise by position, so a swapped pair would compile and
    // check the wrong field.
    int hour, min, sec, mday, mon, year, wday, yday;
};

struct Row {
    Reader reader;
    const char* text;
    Fields expected;
    IosIostate err;
    const char* rest;
};

// Must equal the start value that Untouched gives the fields, or every row with an untouched field
// fails. It does not fit the year column, where 50 plays that part.
const int U = -7;

// Compares each field on its own with non-fatal checks, so one bad row shows all its differences
// and the later rows still run.
void Check(const Row& r, const Outcome& o)
{
    const Fields& e = r.expected;
    const std::string where = std::string("\"") + r.text + "\" reader " + std::to_string(r.reader);
    EXPECT_EQ(e.hour, o.t.tm_hour) << where;
    EXPECT_EQ(e.min, o.t.tm_min) << where;
    EXPECT_EQ(e.sec, o.t.tm_sec) << where;
    EXPECT_EQ(e.mday, o.t.tm_mday) << where;
    EXPECT_EQ(e.mon, o.t.tm_mon) << where;
    EXPECT_EQ(e.year, o.t.tm_year) << where;
    EXPECT_EQ(e.wday, o.t.tm_wday) << where;
    EXPECT_EQ(e.yday, o.t.tm_yday) << where;
    // No row has a column for this field, since none of the reads may touch it: it must still hold
    // the 33 from Untouched.
    EXPECT_EQ(33, o.t.tm_isdst) << where;
    EXPECT_EQ(r.err, o.err) << where;
    EXPECT_EQ(std::string(r.rest), o.rest) << where;
}

// Empty on purpose: the fixture exists only so that each typed test runs once for char and once
// for wchar_t.
template <class CharT>
class TimeGetTest : public ::testing::Test {
};
typedef ::testing::Types<char, wchar_t> CharTypes;
TYPED_TEST_SUITE(TimeGetTest, CharTypes);

TYPED_TEST(TimeGetTest, ClassicReaders)
{
    // Numbers have no digit limit: "1230" is hour 1230, and a value too large stops at 2147483647
    // with failbit. A range error leaves the next separator unread, but a literal that does not
    // match is consumed, so "14-07" leaves "07". The month is lowered by one even if no digit was
    // read, hence U - 1 for "/05/05". get_year subtracts 1900 without any century rule, so "99"
    // gives -1801, while get_date keeps 1999 as read. Name characters already consumed are not
    // given back: "Tuesd" yields Tuesday and leaves nothing.
    const Row rows[] = {
        {kTime, "14:07:09", {14, 7, 9, U, U, 50, U, U}, _S_eofbit, ""},
        {kTime, "14:07:09x", {14, 7, 9, U, U, 50, U, U}, _S_goodbit, "x"},
        {kTime, "14:07", {14, 7, U, U, U, 50, U, U}, kFailEof, ""},
        {kTime, "", {U, U, U, U, U, 50, U, U}, kFailEof, ""},
        {kTime, "1230", {1230, U, U, U, U, 50, U, U}, kFailEof, ""},
        {kTime, "99999999999:1", {2147483647, U, U, U, U, 50, U, U}, _S_failbit, ":1"},
        {kTime, "14-07", {14, U, U, U, U, 50, U, U}, _S_failbit, "07"},
        {kTime, " 14:07:09", {U, U, U, U, U, 50, U, U}, _S_failbit, " 14:07:09"},
        {kDate, "03/05/05", {U, U, U, 5, 2, 105, U, U}, _S_goodbit, ""},
        {kDate, "03/05/05 rest", {U, U, U, 5, 2, 105, U, U}, _S_goodbit, " rest"},
        // Two-digit years: 0-68 in this century, 69-99 in the last; other
        // values stay as read.
        {kDate, "03/05/5", {U, U, U, 5, 2, 105, U, U}, _S_goodbit, ""},
        {kDate, "03/05/00", {U, U, U, 5, 2, 100, U, U}, _S_goodbit, ""},
        {kDate, "03/05/68", {U, U, U, 5, 2, 168, U, U}, _S_goodbit, ""},
        {kDate, "03/05/69", {U, U, U, 5, 2, 69, U, U}, _S_goodbit, ""},
        {kDate, "03/05/99", {U, U, U, 5, 2, 99, U, U}, _S_goodbit, ""},
        {kDate, "03/05/100", {U, U, U, 5, 2, 100, U, U}, _S_goodbit, ""},
        {kDate, "03/05/x", {U, U, U, 5, 2, 50, U, U}, _S_failbit, "x"},
        {kDate, "13/05/05", {U, U, U, U, 12, 50, U, U}, _S_failbit, "/05/05"},
        {kDate, "03/32/05", {U, U, U, 32, 2, 50, U, U}, _S_failbit, "/05"},
        {kDate, "03/00/05", {U, U, U, 0, 2, 50, U, U}, _S_failbit, "/05"},
        {kDate, "3 /05/05", {U, U, U, U, 2, 50, U, U}, _S_failbit, "/05/05"},
        {kDate, "03/05", {U, U, U, 5, 2, 50, U, U}, kFailEof, ""},
        {kDate, "/05/05", {U, U, U, U, U - 1, 50, U, U}, _S_failbit, "/05/05"},
        {kDate, "12/31/1999", {U, U, U, 31, 11, 1999, U, U}, _S_goodbit, ""},
        {kWeekday, "Sunday", {U, U, U, U, U, 50, 0, U}, _S_goodbit, ""},
        {kWeekday, "Sun,", {U, U, U, U, U, 50, 0, U}, _S_goodbit, ","},
        {kWeekday, "Saturday!", {U, U, U, U, U, 50, 6, U}, _S_goodbit, "!"},
        {kWeekday, "Thu", {U, U, U, U, U, 50, 4, U}, _S_goodbit, ""},
        {kWeekday, "Tuex", {U, U, U, U, U, 50, 2, U}, _S_goodbit, "x"},
        {kWeekday, "Tuesd", {U, U, U, U, U, 50, 2, U}, _S_goodbit, ""},
        {kWeekday, "sunday", {U, U, U, U, U, 50, U, U}, _S_failbit, "sunday"},
        {kWeekday, "Su", {U, U, U, U, U, 50, U, U}, kFailEof, ""},
        {kWeekday, "Sx", {U, U, U, U, U, 50, U, U}, _S_failbit, "x"},
        {kMonthname, "May", {U, U, U, U, 4, 50, U, U}, _S_goodbit, ""},
        {kMonthname, "September 5", {U, U, U, U, 8, 50, U, U}, _S_goodbit, " 5"},
        {kMonthname, "Jun ", {U, U, U, U, 5, 50, U, U}, _S_goodbit, " "},
        {kMonthname, "Ja", {U, U, U, U, U, 50, U, U}, kFailEof, ""},
        {kMonthname, "xyz", {U, U, U, U, U, 50, U, U}, _S_failbit, "xyz"},
        {kYear, "2005", {U, U, U, U, U, 105, U, U}, _S_eofbit, ""},
        {kYear, "2005 ", {U, U, U, U, U, 105, U, U}, _S_goodbit, " "},
        {kYear, "99", {U, U, U, U, U, -1801, U, U}, _S_eofbit, ""},
        {kYear, "abc", {U, U, U, U, U, -1850, U, U}, _S_failbit, "abc"},
        {kYear, "", {U, U, U, U, U, 50, U, U}, kFailEof, ""},
        {kYear, "-5", {U, U, U, U, U, -1850, U, U}, _S_failbit, "-5"},
    };
    for (const Row& r : rows)
        Check(r, Get(Classic<TypeParam>(), r.reader, r.text));
    // The classic facet reports no order even though its date format is month, day, year; callers
    // cannot learn the order from it.
    EXPECT_EQ(kub::time_base::no_order, Classic<TypeParam>().date_order());
}

TEST(TimeGetWide, CharactersOutsideTheNarrowRangeMatchNothing)
{
    FormatStream s;
    // The low byte of 0x13A is ':' and that of 0x131 is '1'. Code that cut a wide character down
    // to one byte would accept the first text as a time and read the second as a digit.
    const std::wstring texts[] = {std::wstring(L"14") + wchar_t(0x13A) + L"07:09", std::wstring(1, wchar_t(0x131))};
    for (const std::wstring& text : texts) {
        TextBuf<wchar_t> buf(text);
        IosIostate err = _S_goodbit;
        tm t = Untouched();
        Classic<wchar_t>().get_time(InIt<wchar_t>(&buf), InIt<wchar_t>(), s, err, &t);
        // Failbit alone: both texts fail on a character that is present, not at the end of the
        // input.
        EXPECT_EQ(_S_failbit, err);
    }
}

// A time_get with other names and formats, as a named locale would have.
template <class CharT>
struct TableGet : TimeGet<CharT> {
    // Replaces only the two formats the tests vary. The AM and PM texts stay as the base
    // constructor set them, and the %p rows below rely on that.
    TableGet(const char* time_format, const char* date_format)
        : TimeGet<CharT>(0, kub_extern::getKubMallocAllocator())
    {
        // The base class depends on CharT, so its member is found only through this->.
        this->timeinfo_.time_format_ = Widen<CharT>(time_format).c_str();
        this->timeinfo_.date_format_ = Widen<CharT>(date_format).c_str();
    }
    // Sets the first seven entries, the abbreviated names, in tm_wday order from Sunday. The full
    // names in entries 7 to 13 are left as they were.
    void days(const char* const names[7])
    {
        for (int k = 0; k < 7; ++k) {
            const std::basic_string<CharT> w = Widen<CharT>(names[k]);
            this->timeinfo_.dayname_[k].assign(w.data(), w.size());
        }
    }
};

TYPED_TEST(TimeGetTest, FormatsOfANamedLocale)
{
    const TableGet<TypeParam> facet("%I:%M %p", "%e/%d");
    const Row rows[] = {
        {kTime, "02:07 PM", {14, 7, U, U, U, 50, U, U}, _S_eofbit, ""},
        {kTime, "12:30 AM", {0, 30, U, U, U, 50, U, U}, _S_eofbit, ""},
        {kTime, "12:30 PM", {12, 30, U, U, U, 50, U, U}, _S_eofbit, ""},
        {kTime, "03:00 AMx", {3, 0, U, U, U, 50, U, U}, _S_goodbit, "x"},
        {kTime, "03:00 XM", {3, 0, U, U, U, 50, U, U}, _S_failbit, "XM"},
        // %e is unknown to the parser: it consumes nothing.
        {kDate, "/05", {U, U, U, 5, U, 50, U, U}, _S_goodbit, ""},
        {kDate, " 5/05", {U, U, U, U, U, 50, U, U}, _S_failbit, "5/05"},
    };
    for (const Row& r : rows)
        Check(r, Get(facet, r.reader, r.text));

    // A day of the year counts from 1; a failed read leaves the field alone.
    const TableGet<TypeParam> yday("%j", "%j");
    // Day 64 is stored as 63, since tm_yday counts from 0. Unlike the month of a failed date, the
    // field keeps its start value when no digit is found, as the next check shows.
    Check({kTime, "64", {U, U, U, U, U, 50, U, 63}, _S_eofbit, ""}, Get(yday, kTime, "64"));
    Check({kTime, "x64", {U, U, U, U, U, 50, U, U}, _S_failbit, "x64"}, Get(yday, kTime, "x64"));

    const TableGet<TypeParam> unknown_only("%e", "%#Y%");
    // A format made only of an unknown directive succeeds without reading, so the input is left
    // whole and the state is good.
    Check({kTime, " 5", {U, U, U, U, U, 50, U, U}, _S_goodbit, " 5"}, Get(unknown_only, kTime, " 5"));
    // "%#" skips the modifier; a '%' that ends the format ends the parse,
    // but only once the input test has passed.
    Check({kDate, "2005", {U, U, U, U, U, 105, U, U}, kFailEof, ""}, Get(unknown_only, kDate, "2005"));
    // The extra character keeps the input from ending after the year, so the lone '%' is reached
    // and ends the parse with goodbit. With "2005" alone the end of input is noticed first and
    // counts as a failure, although the year is already stored.
    Check({kDate, "2005x", {U, U, U, U, U, 105, U, U}, _S_goodbit, "x"}, Get(unknown_only, kDate, "2005x"));
}

// A wide format's literal matches its own character only, not one that
// shares its low byte; after a '%' a character beyond ASCII names no
// directive, even where its low byte is a letter (0x4D 'M').
TEST(TimeGetWide, FormatCharactersBeyondLatin1)
{
    TableGet<wchar_t> get("", "");
    // Assigned directly because the constructor takes narrow formats only. The low byte of 0x447
    // is 'G' and that of 0x14D is 'M', so a parser that looked at low bytes would accept a plain
    // 'G' here and then read minutes.
    get.timeinfo_.time_format_ = L"%H\u0447%\u014D.";
    // The unknown directive consumes nothing, so the '.' must follow the Cyrillic letter at once.
    // In the last row '.' meets '0', which is consumed as the mismatch and leaves "5"; a parser
    // that saw %M would have read 05 as minutes.
    const struct {
        std::wstring text;
        IosIostate err;
        int hour;
        std::wstring rest;
    } rows[] = {
        {L"14\u0447.", _S_eofbit, 14, L""},
        {L"14\u0447.5", _S_goodbit, 14, L"5"},
        {L"14G.", _S_failbit, 14, L"."},
        {L"14\u0447" L"05", _S_failbit, 14, L"5"},
    };
    for (const auto& r : rows) {
        FormatStream s;
        TextBuf<wchar_t> buf(r.text);
        IosIostate err = IosIostate(0x7F);
        tm t = Untouched();
        get.get_time(InIt<wchar_t>(&buf), InIt<wchar_t>(), s, err, &t);
        EXPECT_EQ(r.err, err) << Narrow(r.text);
        EXPECT_EQ(r.hour, t.tm_hour) << Narrow(r.text);
        // Still the start value in each row, which proves that the directive after the second '%'
        // was not taken for minutes.
        EXPECT_EQ(-7, t.tm_min) << Narrow(r.text);
        EXPECT_EQ(r.rest, buf.rest()) << Narrow(r.text);
    }
}

TYPED_TEST(TimeGetTest, NamesMatchLongestFirst)
{
    typedef TypeParam CharT;
    // The names are two letters long, shorter than the classic three, so the tests show that
    // lengths come from the table and are not assumed.
    TableGet<CharT> german("%a %H", "%A");
    const char* const abbreviated[7] = {"So", "Mo", "Di", "Mi", "Do", "Fr", "Sa"};
    german.days(abbreviated);

    FormatStream s;
    TextBuf<CharT> buf(Widen<CharT>("Mo 5"));
    InIt<CharT> first(&buf), last;
    // Calls the matcher directly, over the abbreviated names only. It returns the position in the
    // range, 1 for "Mo", and the check below shows that just the two letters of the name were
    // consumed.
    EXPECT_EQ(1u, kub::impl::findMatch(first, last, german.timeinfo_.dayname_ + 0, german.timeinfo_.dayname_ + 7));
    EXPECT_EQ(" 5", Narrow(buf.rest()));

    Check({kTime, "Mi 13", {13, U, U, U, U, 50, 3, U}, _S_eofbit, ""}, Get(german, kTime, "Mi 13"));
    Check({kWeekday, "Do", {U, U, U, U, U, 50, 4, U}, _S_goodbit, ""}, Get(german, kWeekday, "Do"));

    // Of names with a common prefix the longest present wins; of equal ones
    // the later; an empty name never matches.
    kub::allocator& a = kub_extern::getKubMallocAllocator();
    // The expected value is the index of the matching name, or the number of names when none
    // matches.
    struct MRow {
        std::vector<std::string> names;
        const char* input;
        size_t expected;
        const char* rest;
    };
    // Matching goes character by character as long as some name can still continue, and remembers
    // the last name completed. "abcx" completes "ab" and then "abc", giving index 2 with "x" left.
    // "xyq" completes nothing: the result is 1, the size of the list, and the "xy" already read is
    // gone.
    const MRow rows[] = {
        {{"ab", "abcd", "abc"}, "abcx", 2, "x"},
        {{"ab", "abcd", "abc"}, "abcd", 1, ""},
        {{"ab", "abcd", "abc"}, "abx", 0, "x"},
        {{"ab", "ab"}, "ab", 1, ""},
        {{"", "a"}, "b", 2, "b"},
        {{"", ""}, "a", 2, "a"},
        {{"xyz"}, "xyq", 1, "q"},
        {{"abc", "x"}, "", 2, ""},
    };
    for (const MRow& r : rows) {
        // Holds three strings, so a row may list at most three names.
        kub::impl::FixedSizeStringArray<kub::basic_string<CharT>, 3> names(a);
        for (size_t k = 0; k < r.names.size(); ++k) {
            const std::basic_string<CharT> w = Widen<CharT>(r.names[k]);
            names[int(k)].assign(w.data(), w.size());
        }
        TextBuf<CharT> mbuf(Widen<CharT>(r.input));
        InIt<CharT> mfirst(&mbuf), mlast;
        // The range ends after the row's own names and not after all three elements, because the
        // end position is also the "no match" result.
        EXPECT_EQ(r.expected, kub::impl::findMatch(mfirst, mlast, names + 0, names + int(r.names.size())))
            << r.input;
        EXPECT_EQ(std::string(r.rest), Narrow(mbuf.rest())) << r.input;
    }
}

TYPED_TEST(TimeGetTest, MissingCtypeIsBadCast)
{
    typedef TypeParam CharT;
    kub::impl::Locale* body = BodyForTest(size_t(28), "no-ctype");
    FormatStream s;
    // The facet comes from the classic locale but takes its ctype from the stream's locale, so the
    // stream alone decides whether the read can work.
    s.imbue(kub::locale_test_access::handle(body));
    TextBuf<CharT> buf(Widen<CharT>("14:07:09"));
    IosIostate err = _S_goodbit;
    tm t = Untouched();
    // The input is a valid time, so the missing ctype is the only thing that can make this call
    // fail.
    const Raised r = CatchKub([&] { Classic<CharT>().get_time(InIt<CharT>(&buf), InIt<CharT>(), s, err, &t); });
    EXPECT_EQ(1000088, r.error_no);
    EXPECT_EQ("Bad cast", r.message);
}

// The same formats in both tables, of the table's character type.
template <class CharT>
void ExpectClassicFormats(const kub::impl::Time_Info_Base<CharT>& f)
{
    // The table's strings are kub strings; going through c_str() gives a std string that can be
    // compared and printed.
    EXPECT_EQ(Widen<CharT>("%H:%M:%S"), std::basic_string<CharT>(f.time_format_.c_str()));
    EXPECT_EQ(Widen<CharT>("%m/%d/%y"), std::basic_string<CharT>(f.date_format_.c_str()));
    EXPECT_EQ(Widen<CharT>("%m/%d/%y"), std::basic_string<CharT>(f.date_time_format_.c_str()));
    // The long formats are empty in the classic table, which is why the '#' forms of c and x write
    // nothing in the time_put tests.
    EXPECT_TRUE(f.long_date_format_.empty());
    EXPECT_TRUE(f.long_date_time_format_.empty());
}

TEST(TimeTables, ClassicVocabularyAndFormats)
{
    const kub::impl::Time_Info& n = Classic<char>().timeinfo_;
    const kub::impl::WTime_Info& w = Classic<wchar_t>().timeinfo_;
    // Abbreviated names come first and full names second, so an index modulo 7 is the tm_wday
    // value: 6 and 13 are both Saturday.
    const char* const days[14] = {"Sun",    "Mon",    "Tue",     "Wed",       "Thu",      "Fri",    "Sat",
                                  "Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};
    // The same layout with 12 names in each half. "May" stands in both, at 4 and 16; a search that
    // takes the later of two equal names finds 16, and 16 modulo 12 is month 4 again.
    const char* const months[24] = {"Jan",     "Feb",      "Mar",   "Apr",   "May",       "Jun",
                                    "Jul",     "Aug",      "Sep",   "Oct",   "Nov",       "Dec",
                                    "January", "February", "March", "April", "May",       "June",
                                    "July",    "August",   "September", "October", "November", "December"};
    for (int k = 0; k < 14; ++k) {
        EXPECT_STREQ(days[k], n.dayname_[k].c_str());
        EXPECT_EQ(Widen<wchar_t>(days[k]), std::wstring(w.dayname_[k].c_str()));
    }
    for (int k = 0; k < 24; ++k) {
        EXPECT_STREQ(months[k], n.monthname_[k].c_str());
        EXPECT_EQ(Widen<wchar_t>(months[k]), std::wstring(w.monthname_[k].c_str()));
    }
    EXPECT_STREQ("AM", n.am_pm_[0].c_str());
    EXPECT_STREQ("PM", n.am_pm_[1].c_str());
    EXPECT_EQ(L"PM", std::wstring(w.am_pm_[1].c_str()));
    ExpectClassicFormats(n);
    ExpectClassicFormats(w);
    EXPECT_EQ(kub::time_base::no_order, Classic<char>().dateorder_);

    kub::impl::Locale* body = kub::locale_test_access::body(kub::locale::classic());
    // The iterator type is part of the facet type, so it must be spelled exactly as here for the
    // lookup to find the facets of the classic locale.
    typedef kub::time_put<char, kub::ostreambuf_iterator<char, kub::char_traits<char> > > NPut;
    typedef kub::time_put<wchar_t, kub::ostreambuf_iterator<wchar_t, kub::char_traits<wchar_t> > > WPut;
    // Fixes the slot numbers of the time facets: 12 and 13 for char, 25 and 26 for wchar_t.
    // Comparing addresses proves that use_facet hands out the very object stored in the slot.
    EXPECT_EQ(body->slot(12), &Classic<char>());
    EXPECT_EQ(body->slot(25), &Classic<wchar_t>());
    EXPECT_EQ(body->slot(13), &kub::use_facet<NPut>(kub::locale::classic()));
    EXPECT_EQ(body->slot(26), &kub::use_facet<WPut>(kub::locale::classic()));
    EXPECT_EQ(&TimeGet<char>::id, &kub::impl::getFacetId(static_cast<const TimeGet<char>*>(nullptr)));
    // The index kept in the id is the slot number checked above. The null pointer only carries the
    // facet type.
    EXPECT_EQ(26u, kub::impl::getFacetId(static_cast<const WPut*>(nullptr)).index_);
}

// A copy of a table with long texts takes its own storage; when an
// allocation fails, the strings already copied are given back.
TEST(TimeTables, CopyWithAFailingAllocatorLeavesNothingBehind)
{
    // The source has an allocator of its own, so its strings do not count towards the allocations
    // of the copy. It is declared first because it must outlive the table that uses it.
    test_support::CountingAllocator source_alloc;
    kub::impl::Time_Info source(source_alloc);
    const std::string long_text(60, 'n');
    // Long texts in all 24 months give the copy many allocations, and so many different points at
    // which it can fail.
    for (int k = 0; k < 24; ++k)
        source.monthname_[k].assign(long_text.c_str());
    source.long_date_format_.assign(long_text.c_str());
    // Each round lets the copy get further before an allocation fails, until one round succeeds
    // and ends the loop.
    for (size_t k = 1;; ++k) {
        test_support::FailingAllocator failing(k);
        bool failed = false;
        try {
            // Lives inside the try block, so on success the copy is destroyed before the check
            // that all memory came back.
            kub::impl::Time_Info copy(source, failing);
            EXPECT_EQ(long_text, std::string(copy.monthname_[23].c_str()));
        } catch (const kub::bad_alloc& e) {
            e.mark_processed();
            failed = true;
        }
        EXPECT_TRUE(failing.expect_all_returned()) << k;
        if (!failed)
            break;
        // Stops the test if the copy keeps failing, since the loop has no other bound.
        ASSERT_LT(k, 100u);
    }
}

}  // namespace
