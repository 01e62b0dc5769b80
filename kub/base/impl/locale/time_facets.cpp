// The classic time vocabulary and that of a platform locale, the directive
// writer of time_put and the identifiers of the four standard time facets.
#include "kub/base/time_facets"

#include <cstdio>
#include <cstring>
#include <cwchar>

#include "kub/base/impl/locale/c_locale.h"
#include "kub/base/impl/locale/facets_byname.h"
#include "kub/base/impl/locale/locale_catalog.h"
#include "kub/base/impl/locale/num_put_impl.h"
#include "kub/streambuf"

namespace kub {

// Each of the four facets gets its own constant, 12 and 13 for char, 25 and 26 for wchar_t. The
// specialisations stand before getFacetId because C++ wants them declared ahead of their first
// use.
template <>
locale::id time_get<char, istreambuf_iterator<char, char_traits<char> > >::id = {12};
template <>
locale::id time_put<char, ostreambuf_iterator<char, char_traits<char> > >::id = {13};
template <>
locale::id time_get<wchar_t, istreambuf_iterator<wchar_t, char_traits<wchar_t> > >::id = {25};
template <>
locale::id time_put<wchar_t, ostreambuf_iterator<wchar_t, char_traits<wchar_t> > >::id = {26};

namespace impl {

// The pointer only selects the overload by its type; its value is not read, so nothing is
// dereferenced. The result refers to the static member itself, not to a copy.
locale::id& getFacetId(const time_put<char, ostreambuf_iterator<char, char_traits<char> > >*)
{
    return time_put<char, ostreambuf_iterator<char, char_traits<char> > >::id;
}

locale::id& getFacetId(const time_put<wchar_t, ostreambuf_iterator<wchar_t, char_traits<wchar_t> > >*)
{
    return time_put<wchar_t, ostreambuf_iterator<wchar_t, char_traits<wchar_t> > >::id;
}

locale::id& getFacetId(const time_get<char, istreambuf_iterator<char, char_traits<char> > >*)
{
    return time_get<char, istreambuf_iterator<char, char_traits<char> > >::id;
}

locale::id& getFacetId(const time_get<wchar_t, istreambuf_iterator<wchar_t, char_traits<wchar_t> > >*)
{
    return time_get<wchar_t, istreambuf_iterator<wchar_t, char_traits<wchar_t> > >::id;
}

namespace {

// The classic names: Sunday and January first, abbreviated then full.
const char kDayNames[14][14] = {"Sun",    "Mon",    "Tue",     "Wed",       "Thu",      "Fri",    "Sat",
                                "Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};
// A month number indexes the first half directly and the second half with 12 added: 1 gives "Feb"
// at 1 and "February" at 13. "May" therefore has to appear in both halves.
const char kMonthNames[24][24] = {"Jan",     "Feb",      "Mar",   "Apr",   "May",  "Jun",
                                  "Jul",     "Aug",      "Sep",   "Oct",   "Nov",  "Dec",
                                  "January", "February", "March", "April", "May",  "June",
                                  "July",    "August",   "September", "October", "November", "December"};
const wchar_t kWDayNames[14][14] = {L"Sun",    L"Mon",    L"Tue",     L"Wed",       L"Thu",      L"Fri",
                                    L"Sat",    L"Sunday", L"Monday",  L"Tuesday",   L"Wednesday", L"Thursday",
                                    L"Friday", L"Saturday"};
const wchar_t kWMonthNames[24][24] = {L"Jan",     L"Feb",      L"Mar",       L"Apr",     L"May",      L"Jun",
                                      L"Jul",     L"Aug",      L"Sep",       L"Oct",     L"Nov",      L"Dec",
                                      L"January", L"February", L"March",     L"April",   L"May",      L"June",
                                      L"July",    L"August",   L"September", L"October", L"November", L"December"};

// The step through unsigned char zero-extends: where char is signed, byte 0xE9 would otherwise
// turn into a huge or negative wchar_t instead of 0xE9.
template <class CharT>
void appendNarrow(basic_string<CharT>& s, const char* first, const char* last)
{
    for (; first != last; ++first)
        s.push_back(CharT(static_cast<unsigned char>(*first)));
}

template <class CharT>
void assignAscii(basic_string<CharT>& s, const char* text)
{
    s.clear();
    appendNarrow(s, text, text + strlen(text));
}

// Array widths are deduced, so the tables can change their row length freely, but the 14 and 24
// rows are fixed by the index arithmetic of appendName's callers. The two long formats are not
// assigned here; fillFromPlatform sets them.
template <class CharT, int DayW, int MonthW>
void fillClassic(Time_InfoImpl<basic_string<CharT> >& info, const CharT (&days)[14][DayW],
                 const CharT (&months)[24][MonthW], const CharT* am, const CharT* pm)
{
    for (int k = 0; k < 14; ++k)
        info.dayname_[k] = days[k];
    for (int k = 0; k < 24; ++k)
        info.monthname_[k] = months[k];
    info.am_pm_[0] = am;
    info.am_pm_[1] = pm;
    assignAscii(info.time_format_, "%H:%M:%S");
    assignAscii(info.date_format_, "%m/%d/%y");
    assignAscii(info.date_time_format_, "%m/%d/%y");
}

}  // namespace

// The order stays no_order for the classic table; only the fill from a platform locale derives it
// with getDateOrder.
template <>
time_init<char>::time_init(allocator& a) : timeinfo_(a), dateorder_(time_base::no_order)
{
    fillClassic(timeinfo_, kDayNames, kMonthNames, "AM", "PM");
}

template <>
time_init<wchar_t>::time_init(allocator& a) : timeinfo_(a), dateorder_(time_base::no_order)
{
    fillClassic(timeinfo_, kWDayNames, kWMonthNames, L"AM", L"PM");
}

// Takes the characters behind the first three '%' and compares them, in order and case, with the
// four known orders. "%m/%d/%y" yields "mdy" and so time_base::mdy; fewer than three directives or
// any other triple yields no_order.
time_base::dateorder getDateOrder(const char* date_format)
{
    char letters[3];
    const char* p = date_format;
    for (char& letter : letters) {
        // The search starts at the previous letter, so "%%" serves twice.
        p = strchr(p, '%');
        // The test of p[1] keeps a lone '%' at the end of the format from storing the terminator
        // as a letter and moving p onto it.
        if (p == nullptr || p[1] == '\0')
            return time_base::no_order;
        letter = *++p;
    }
    static const struct {
        char letters[4];
        time_base::dateorder order;
    } kOrders[] = {{"mdy", time_base::mdy}, {"ydm", time_base::ydm}, {"ymd", time_base::ymd}, {"dmy", time_base::dmy}};
    // letters has no terminator, hence memcmp over exactly three characters and not strcmp.
    for (const auto& o : kOrders)
        if (memcmp(letters, o.letters, 3) == 0)
            return o.order;
    return time_base::no_order;
}

namespace {

const char kTimeFacetsFile[] = "kub/base/impl/locale/time_facets";

typedef const char* (*TimeTextFn)(KubLocale_time*);
typedef const char* (*TimeNameFn)(KubLocale_time*, int);
typedef const wchar_t* (*WTimeTextFn)(KubLocale_time*, wchar_t*, size_t);
typedef const wchar_t* (*WTimeNameFn)(KubLocale_time*, int, wchar_t*, size_t);

// The assignName overloads let fillFromPlatform spell one call for both character types: it passes
// the narrow and the wide accessor, and the type of s decides which of them is called.
void assignName(basic_string<char>& s, KubLocale_time* t, TimeNameFn narrow, WTimeNameFn, int k)
{
    s = narrow(t, k);
}

void assignName(basic_string<wchar_t>& s, KubLocale_time* t, TimeNameFn, WTimeNameFn wide, int k)
{
    // The size handed over counts characters, 128, not bytes. The returned text may lie in buf, so
    // it is assigned to s before buf goes out of scope.
    wchar_t buf[128];
    s = wide(t, k, buf, sizeof buf / sizeof buf[0]);
}

void assignName(basic_string<char>& s, KubLocale_time* t, TimeTextFn narrow, WTimeTextFn)
{
    s = narrow(t);
}

void assignName(basic_string<wchar_t>& s, KubLocale_time* t, TimeTextFn, WTimeTextFn wide)
{
    wchar_t buf[128];
    s = wide(t, buf, sizeof buf / sizeof buf[0]);
}

void assignFormat(basic_string<char>& s, KubLocale_time*, const char* text)
{
    s = text;
}

// The platform's formats are fetched as narrow text only, so the wide table has to decode them,
// with t at hand for the locale's encoding.
void assignFormat(basic_string<wchar_t>& s, KubLocale_time* t, const char* text) { assignDecoded(s, t, text); }

// Fills the whole table from t, which is only read and stays the caller's. Abbreviated names go to
// k and full names to 7 + k or 12 + k, the layout that the %a, %A, %b and %B directives index.
template <class CharT>
void fillFromPlatform(time_init<CharT>& init, KubLocale_time* t)
{
    Time_InfoImpl<basic_string<CharT> >& info = init.timeinfo_;
    for (int k = 0; k < 7; ++k) {
        assignName(info.dayname_[k], t, KubLocale_abbrev_dayofweek, KubWLocale_abbrev_dayofweek, k);
        assignName(info.dayname_[7 + k], t, KubLocale_full_dayofweek, KubWLocale_full_dayofweek, k);
    }
    for (int k = 0; k < 12; ++k) {
        assignName(info.monthname_[k], t, KubLocale_abbrev_monthname, KubWLocale_abbrev_monthname, k);
        assignName(info.monthname_[12 + k], t, KubLocale_full_monthname, KubWLocale_full_monthname, k);
    }
    assignName(info.am_pm_[0], t, KubLocale_am_str, KubWLocale_am_str);
    assignName(info.am_pm_[1], t, KubLocale_pm_str, KubWLocale_pm_str);

    // Only these three shorthands are expanded, and only when they are the
    // whole format.
    static const char* const kShorthands[][2] = {{"%T", "%H:%M:%S"}, {"%r", "%I:%M:%S %p"}, {"%R", "%H:%M"}};
    const char* time_format = KubLocale_t_fmt(t);
    // The loop may run on after a match, since no expansion equals another shorthand: "%R" becomes
    // "%H:%M" and is left alone from then on.
    for (const auto& sh : kShorthands)
        if (strcmp(time_format, sh[0]) == 0)
            time_format = sh[1];
    assignFormat(info.time_format_, t, time_format);
    assignFormat(info.date_format_, t, KubLocale_d_fmt(t));
    assignFormat(info.date_time_format_, t, KubLocale_d_t_fmt(t));
    assignFormat(info.long_date_format_, t, KubLocale_long_d_fmt(t));
    assignFormat(info.long_date_time_format_, t, KubLocale_long_d_t_fmt(t));
    // Derived from the narrow platform text rather than from info.date_format_, which is wide for
    // wchar_t while getDateOrder reads char.
    init.dateorder_ = getDateOrder(KubLocale_d_fmt(t));
}

// The time object of name, held for the filling only.
template <class CharT>
void fillFromName(time_init<CharT>& init, const char* name, int null_line, int create_line)
{
    // Neither throw helper may return: the code below them uses name and t without another check.
    if (name == nullptr)
        locale::throwOnNullName(kTimeFacetsFile, null_line);
    char buf[256];
    int err_code = 0;
    KubLocale_time* t = acquireTime(name, buf, nullptr, &err_code);
    if (t == nullptr)
        locale::throwOnCreationFailure(kTimeFacetsFile, create_line, err_code, name, "time");
    // String assignments can throw when memory runs out. The handler releases t before passing the
    // exception on, so t is released exactly once on either path.
    try {
        fillFromPlatform(init, t);
    } catch (...) {
        releaseTime(t);
        throw;
    }
    releaseTime(t);
}

}  // namespace

// t is borrowed: this constructor neither acquires nor releases it, unlike the one taking a name.
template <>
time_init<char>::time_init(KubLocale_time* t, allocator& a) : timeinfo_(a), dateorder_(time_base::no_order)
{
    fillFromPlatform(*this, t);
}

template <>
time_init<wchar_t>::time_init(KubLocale_time* t, allocator& a) : timeinfo_(a), dateorder_(time_base::no_order)
{
    fillFromPlatform(*this, t);
}

// The two numbers accompany kTimeFacetsFile into the throw helpers, the first for a null name, the
// second for a failed creation. The wide constructor passes its own pair.
template <>
time_init<char>::time_init(const char* name, allocator& a) : timeinfo_(a), dateorder_(time_base::no_order)
{
    fillFromName(*this, name, 535, 541);
}

template <>
time_init<wchar_t>::time_init(const char* name, allocator& a) : timeinfo_(a), dateorder_(time_base::no_order)
{
    fillFromName(*this, name, 568, 574);
}

// Digits are produced last first, so the text is built against the end of buf and then copied to
// the front of dst. For -45 in decimal, three characters are copied and dst + 3 is returned. No
// terminator is written, and dst must have room for up to IntegerTextSize characters.
char* writeInteger(char* dst, IosFmtflags flags, long value)
{
    char buf[IntegerTextSize];
    char* const end = buf + sizeof buf;
    const char* first = writeIntegerBackward(end, flags, value);
    const size_t n = size_t(end - first);
    memcpy(dst, first, n);
    return dst + n;
}

namespace {

// Locale formats that name each other would recurse without end; deeper
// sub-formats than this write nothing.
const int kMaxSubFormatDepth = 4;

bool isLeapYear(long y) { return y % 4 == 0 && (y % 100 != 0 || y % 400 == 0); }

// The ISO 8601 week-based year of t.
long weekBasedYear(const tm* t)
{
    long y = t->tm_year + 1900L;
    // Counts the days from the Monday of ISO week 1 to day yd; a negative count means the date
    // still belongs to the previous year. Friday, 1 January 2021 has yd 0 and weekday 5: 377 % 7
    // is 6, and 0 - 6 + 3 is -3, so the year is 2020. Adding 382 keeps the left side of % positive
    // even when yd is below zero, as in the test against the next year.
    const auto days = [t](long yd) { return yd - ((yd - t->tm_wday + 382) % 7) + 3; };
    if (days(t->tm_yday) < 0)
        --y;
    else if (days(t->tm_yday - 365 - (isLeapYear(y) ? 1 : 0)) >= 0)
        ++y;
    return y;
}

// The first `keep` characters of value printed by fmt.
template <class CharT>
void appendPrinted(basic_string<CharT>& s, const char* fmt, long value, size_t keep)
{
    // A 64-bit long takes at most 20 characters with its sign, so the text and its terminator fit
    // for the formats used here. The format must consume exactly one long.
    char text[24];
    const int n = snprintf(text, sizeof text, fmt, value);
    const size_t len = n < 0 ? 0 : size_t(n) < keep ? size_t(n) : keep;
    appendNarrow(s, text, text + len);
}

// With '#' the leading zero is dropped: 7 gives "7" instead of "07", while 45 gives "45" either
// way.
template <class CharT>
void appendTwoDigit(basic_string<CharT>& s, long value, char modifier)
{
    if (modifier == '#')
        appendPrinted(s, "%ld", value, value <= 9 ? 1 : 2);
    else
        appendPrinted(s, "%.2ld", value, 2);
}

template <class CharT>
void appendPlain(basic_string<CharT>& s, long value)
{
    char text[IntegerTextSize];
    // Flags of 0 select decimal without a plus sign. The inner call fills text first, and its
    // result marks the end, as there is no terminator.
    appendNarrow(s, text, writeInteger(text, IosFmtflags(0), value));
}

// names[k] when k lies in [0, n), else nothing.
template <class CharT, int N>
void appendName(basic_string<CharT>& s, const FixedSizeStringArray<basic_string<CharT>, N>& names, long k, long n,
                long offset)
{
    // The check keeps an out-of-range tm field from indexing outside the table. With offset 7,
    // weekday 2 picks entry 9, "Tuesday" in the classic names.
    if (k >= 0 && k < n)
        s += names[int(offset + k)];
}

// Declared ahead because subFormat and this function call each other.
template <class CharT>
void writeFormattedTimeT(basic_string<CharT>& s, char format, char modifier,
                         const Time_InfoImpl<basic_string<CharT> >& info, const tm* t, int depth);

// A format of the table (of the text's character type) or a fixed narrow one.
template <class CharT, class FmtT>
void subFormat(basic_string<CharT>& s, const FmtT* first, const FmtT* last,
               const Time_InfoImpl<basic_string<CharT> >& info, const tm* t, int depth)
{
    // A directive called from outside starts at depth 0, so a date format that contains "%x" is
    // expanded at depths 0 to 4 and cut off at 5.
    if (depth > kMaxSubFormatDepth)
        return;
    while (first != last) {
        if (*first != FmtT('%')) {
            s.push_back(CharT(formatChar(*first++)));
            continue;
        }
        // A format that ends right after '%' or "%#" drops the unfinished directive and keeps the
        // text written so far.
        if (++first == last)
            return;
        char modifier = 0;
        if (*first == FmtT('#')) {
            modifier = '#';
            if (++first == last)
                return;
        }
        // Each directive gets only the modifier written in front of it; a '#' on the enclosing
        // directive is not handed down.
        writeFormattedTimeT(s, directiveLetter(*first++), modifier, info, t, depth + 1);
    }
}

template <class CharT>
void subFormat(basic_string<CharT>& s, const basic_string<CharT>& format,
               const Time_InfoImpl<basic_string<CharT> >& info, const tm* t, int depth)
{
    subFormat(s, format.c_str(), format.c_str() + format.size(), info, t, depth);
}

// Serves the fixed formats, which are narrow literals even when the output is wide; this is why
// the range form has separate types for format and text.
template <class CharT>
void subFormat(basic_string<CharT>& s, const char* format, const Time_InfoImpl<basic_string<CharT> >& info,
               const tm* t, int depth)
{
    subFormat(s, format, format + strlen(format), info, t, depth);
}

template <class CharT>
void writeFormattedTimeT(basic_string<CharT>& s, char format, char modifier,
                         const Time_InfoImpl<basic_string<CharT> >& info, const tm* t, int depth)
{
    // Hours 0 and 12 both become 12, and 13 becomes 1. This runs before the switch, so t must
    // point to a valid tm even for directives that need no time field, such as "%%".
    const long hour12 = t->tm_hour % 12 == 0 ? 12 : t->tm_hour % 12;
    switch (format) {
    case '%':
        s.push_back(CharT('%'));
        break;
    case 'a':
        appendName(s, info.dayname_, t->tm_wday, 7, 0);
        break;
    case 'A':
        appendName(s, info.dayname_, t->tm_wday, 7, 7);
        break;
    case 'b':
    case 'h':
        appendName(s, info.monthname_, t->tm_mon, 12, 0);
        break;
    case 'B':
        appendName(s, info.monthname_, t->tm_mon, 12, 12);
        break;
    case 'c':
        // '#' picks the locale's long format here and in 'x'; in the two-digit fields it drops the
        // zero, and the remaining directives ignore it.
        subFormat(s, modifier == '#' ? info.long_date_time_format_ : info.date_time_format_, info, t, depth);
        break;
    case 'C':
    case 'e':
        appendPrinted(s, "%2ld", long(t->tm_mday), 2);
        break;
    case 'd':
        appendTwoDigit(s, t->tm_mday, modifier);
        break;
    case 'D':
        subFormat(s, info.date_format_, info, t, depth);
        break;
    case 'g': {
        const long y = weekBasedYear(t);
        // Adding 100 before the second % keeps the result in 0 to 99 for negative years too: -1 %
        // 100 is -1, which becomes 99.
        appendPlain(s, (y % 100 + 100) % 100);
        break;
    }
    case 'G':
        appendPlain(s, weekBasedYear(t));
        break;
    case 'H':
        appendTwoDigit(s, t->tm_hour, modifier);
        break;
    case 'I':
        appendTwoDigit(s, hour12, modifier);
        break;
    case 'j':
        appendPlain(s, t->tm_yday + 1L);
        break;
    case 'k':
        // Pads with a blank instead of a zero: hour 7 gives " 7".
        appendPrinted(s, "%2ld", long(t->tm_hour), 2);
        break;
    case 'l':
        appendPrinted(s, "%2ld", hour12, 2);
        break;
    case 'm':
        appendTwoDigit(s, t->tm_mon + 1L, modifier);
        break;
    case 'M':
        appendTwoDigit(s, t->tm_min, modifier);
        break;
    case 'n':
        s.push_back(CharT('\n'));
        break;
    case 'p':
        // am_pm_ is indexed with 0 or 1: hours 0 to 11 give the first entry, 12 to 23 the second.
        // Hour 24 would give 2, so anything outside the day writes nothing.
        if (t->tm_hour >= 0 && t->tm_hour < 24)
            s += info.am_pm_[t->tm_hour / 12];
        break;
    case 'r':
        // 'r', 'R' and 'T' have a fixed layout that does not depend on the table's formats,
        // although %p still takes its text from info.
        subFormat(s, "%I:%M:%S %p", info, t, depth);
        break;
    case 'R':
        subFormat(s, "%H:%M", info, t, depth);
        break;
    case 's': {
        // mktime normalises the tm it is given, and t is const, so it works on a copy. It reads
        // the fields as local time.
        tm copy = *t;
        appendPlain(s, long(mktime(&copy)));
        break;
    }
    case 'S':
        appendTwoDigit(s, t->tm_sec, modifier);
        break;
    case 't':
        s.push_back(CharT('\t'));
        break;
    case 'T':
        subFormat(s, "%H:%M:%S", info, t, depth);
        break;
    case 'u':
        // Turns Sunday-based 0 to 6 into Monday-based 1 to 7: Sunday 0 gives 6 % 7 + 1 = 7, Monday
        // 1 gives 7 % 7 + 1 = 1.
        appendPlain(s, (t->tm_wday + 6L) % 7 + 1);
        break;
    case 'U':
        // Weeks start on Sunday, and days before the first Sunday are in week 0. If 1 January is a
        // Wednesday, (0 + 7 - 3) / 7 is 0; the next Sunday, day 4, gives 11 / 7 = 1.
        appendPlain(s, (t->tm_yday + 7L - t->tm_wday) / 7);
        break;
    case 'w':
        appendPlain(s, t->tm_wday);
        break;
    case 'W':
        // Weeks start on Monday, so Sunday counts as the last day of its week and needs its own
        // formula. A Sunday on 1 January gives 1 / 7 = 0, and the Monday after it gives (1 + 8 -
        // 1) / 7 = 1.
        appendPlain(s, t->tm_wday == 0 ? (t->tm_yday + 1L) / 7 : (t->tm_yday + 8L - t->tm_wday) / 7);
        break;
    case 'x':
        subFormat(s, modifier == '#' ? info.long_date_format_ : info.date_format_, info, t, depth);
        break;
    case 'X':
        subFormat(s, info.time_format_, info, t, depth);
        break;
    case 'y':
        appendPrinted(s, "%.2ld", ((t->tm_year + 1900L) % 100 + 100) % 100, 2);
        break;
    case 'Y':
        appendPlain(s, t->tm_year + 1900L);
        break;
    // An unknown letter writes nothing, and its '%' has already been consumed by the caller.
    default:
        break;
    }
}

}  // namespace

// Appends to s without clearing it. The ctype argument is not used; depth starts at 0 here, so
// outside callers cannot shift the recursion limit.
void writeFormattedTime(basic_string<char>& s, const ctype<char>&, char format, char modifier,
                        const Time_InfoImpl<basic_string<char> >& info, const tm* t)
{
    writeFormattedTimeT(s, format, modifier, info, t, 0);
}

void writeFormattedTime(basic_string<wchar_t>& s, const ctype<wchar_t>&, char format, char modifier,
                        const Time_InfoImpl<basic_string<wchar_t> >& info, const tm* t)
{
    writeFormattedTimeT(s, format, modifier, info, t, 0);
}

}  // namespace impl

// Explicit instantiation emits these facets' members here for the two character types, which needs
// their definitions visible through the included headers.
template class time_put<char, ostreambuf_iterator<char, char_traits<char> > >;
template class time_put<wchar_t, ostreambuf_iterator<wchar_t, char_traits<wchar_t> > >;
template class time_get<char, istreambuf_iterator<char, char_traits<char> > >;
template class time_get<wchar_t, istreambuf_iterator<wchar_t, char_traits<wchar_t> > >;
template class time_put_byname<char>;
template class time_put_byname<wchar_t>;
template class time_get_byname<char>;
template class time_get_byname<wchar_t>;

}  // namespace kub
