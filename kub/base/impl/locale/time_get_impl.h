// The parser behind kub::time_get (see kub/base/time_facets): a format
// walked against the input with the facet's own table, names matched
// exactly and longest first, decimal numbers read by the integer reader of
// num_get (no sign, no white space, every digit consumed).
//
// What a directive stores goes straight into its tm field: a number that
// is out of range (a day of 32, a month of 13) or whose read failed still
// leaves its trace there ('Y' subtracts 1900, 'm' subtracts 1). A 'y' of
// 0-68 is a year of this century, 69-99 one of the last.
#ifndef KUB_BASE_IMPL_LOCALE_TIME_GET_IMPL_H
#define KUB_BASE_IMPL_LOCALE_TIME_GET_IMPL_H

#include "kub/base/impl/locale/num_get_impl.h"
#include "kub/base/time_facets"

namespace kub {
namespace impl {

// The index of the longest name that prefixes the input (the higher index
// among names of equal length), or the count of names when none does. At
// most 24 names; an empty name never matches. The characters of a longer
// name that matched in part stay consumed; the character at which every
// remaining name failed is left unless some name matched it.
template <class It, class CharT>
size_t findMatch(It& first, It& last, const basic_string<CharT>* names, const basic_string<CharT>* names_end)
{
    enum { MaxNames = 24 };
    size_t n = size_t(names_end - names);
    if (n > MaxNames)
        n = MaxNames;
    bool candidate[MaxNames];
    for (size_t i = 0; i < n; ++i)
        candidate[i] = !names[i].empty();
    size_t result = size_t(names_end - names);
    for (size_t p = 0; !(first == last); ++p) {
        const CharT c = *first;
        bool matched = false, remaining = false;
        for (size_t i = 0; i < n; ++i) {
            if (!candidate[i])
                continue;
            if (names[i][p] != c) {
                candidate[i] = false;
                continue;
            }
            matched = true;
            if (p + 1 == names[i].size()) {
                result = i;
                candidate[i] = false;
            } else {
                remaining = true;
            }
        }
        if (!remaining) {
            if (matched)
                ++first;
            break;
        }
        ++first;
    }
    return result;
}

// One decimal int: true when a digit was read and it did not overflow
// (then 2147483647 is stored); value is left alone without a digit.
template <class It>
bool getDecimalInteger(allocator& a, It& first, It& last, int& value)
{
    typedef typename std::remove_cv<typename std::remove_reference<decltype(*first)>::type>::type CharT;
    const basic_string<char> grouping(a);
    return getInteger(first, last, 10, value, 0, false, CharT(0), grouping, false_type());
}

// Walks the format against the input; returns fmt_end when the whole format
// matched, else the position of the literal or directive letter that failed
// (or of the format when the input ran out first).
template <class It, class CharT>
const CharT* getFormattedTime(allocator& a, It& first, It& last, const CharT* fmt, const CharT* fmt_end,
                             const Time_InfoImpl<basic_string<CharT> >& info, const ios_base& str,
                             IosIostate& err, tm* t)
{
    use_facet<ctype<CharT> >(str.getloc());
    for (;;) {
        if (first == last)
            return fmt;
        if (fmt == fmt_end)
            return fmt_end;
        if (*fmt != CharT('%')) {
            const CharT c = *first;
            ++first;
            if (c != CharT(formatChar(*fmt)))
                return fmt;
            ++fmt;
            continue;
        }
        const CharT* letter = fmt + 1;
        if (letter != fmt_end && *letter == CharT('#'))
            ++letter;
        if (letter == fmt_end)
            return fmt_end;
        bool ok = true;
        size_t k;
        switch (directiveLetter(*letter)) {
        case 'a':
        case 'A':
            k = findMatch(first, last, info.dayname_ + (*letter == 'a' ? 0 : 7),
                          info.dayname_ + (*letter == 'a' ? 7 : 14));
            ok = k < 7;
            if (ok)
                t->tm_wday = int(k);
            break;
        case 'b':
        case 'B':
            k = findMatch(first, last, info.monthname_ + (*letter == 'b' ? 0 : 12),
                          info.monthname_ + (*letter == 'b' ? 12 : 24));
            ok = k < 12;
            if (ok)
                t->tm_mon = int(k);
            break;
        case 'd':
            ok = getDecimalInteger(a, first, last, t->tm_mday);
            if (ok && (t->tm_mday < 1 || t->tm_mday > 31)) {
                err |= _S_failbit;
                ok = false;
            }
            break;
        case 'H':
        case 'I':
            ok = getDecimalInteger(a, first, last, t->tm_hour);
            break;
        case 'j':
            ok = getDecimalInteger(a, first, last, t->tm_yday);
            if (ok)
                t->tm_yday -= 1;
            break;
        case 'm':
            ok = getDecimalInteger(a, first, last, t->tm_mon);
            t->tm_mon -= 1;
            if (ok && (t->tm_mon < 0 || t->tm_mon > 11)) {
                err |= _S_failbit;
                ok = false;
            }
            break;
        case 'M':
            ok = getDecimalInteger(a, first, last, t->tm_min);
            break;
        case 'p':
            k = findMatch(first, last, info.am_pm_ + 0, info.am_pm_ + 2);
            ok = k < 2;
            if (k == 0 && t->tm_hour == 12)
                t->tm_hour = 0;
            else if (k == 1 && t->tm_hour != 12)
                t->tm_hour += 12;
            break;
        case 'S':
            ok = getDecimalInteger(a, first, last, t->tm_sec);
            break;
        case 'y':
            ok = getDecimalInteger(a, first, last, t->tm_year);
            // Two digits name a year of 1969-2068.
            if (ok && t->tm_year >= 0 && t->tm_year <= 68)
                t->tm_year += 100;
            break;
        case 'Y':
            ok = getDecimalInteger(a, first, last, t->tm_year);
            t->tm_year -= 1900;
            break;
        default:
            // Unknown directives consume nothing.
            break;
        }
        if (!ok)
            return letter;
        fmt = letter + 1;
    }
}

// do_get_time and do_get_date: the parse with one of the table's formats;
// eofbit is added by the caller's rule.
template <class It, class CharT>
IosIostate parseWithFormat(allocator& a, It& first, It& last, const basic_string<CharT>& format,
                           const Time_InfoImpl<basic_string<CharT> >& info, const ios_base& str, tm* t)
{
    IosIostate err = _S_goodbit;
    const CharT* fmt_end = format.c_str() + format.size();
    return getFormattedTime(a, first, last, format.c_str(), fmt_end, info, str, err, t) == fmt_end ? _S_goodbit
                                                                                                    : _S_failbit;
}

}  // namespace impl

template <class CharT, class InputIterator>
typename time_get<CharT, InputIterator>::iter_type time_get<CharT, InputIterator>::do_get_time(
    iter_type first, iter_type last, ios_base& str, impl::IosIostate& err, tm* t) const
{
    err = impl::parseWithFormat(*const_cast<allocator*>(this->p_ma_), first, last, this->timeinfo_.time_format_,
                                this->timeinfo_, str, t);
    if (first == last)
        err |= impl::_S_eofbit;
    return first;
}

template <class CharT, class InputIterator>
typename time_get<CharT, InputIterator>::iter_type time_get<CharT, InputIterator>::do_get_date(
    iter_type first, iter_type last, ios_base& str, impl::IosIostate& err, tm* t) const
{
    err = impl::parseWithFormat(*const_cast<allocator*>(this->p_ma_), first, last, this->timeinfo_.date_format_,
                                this->timeinfo_, str, t);
    if (err != impl::_S_goodbit && first == last)
        err |= impl::_S_eofbit;
    return first;
}

template <class CharT, class InputIterator>
typename time_get<CharT, InputIterator>::iter_type time_get<CharT, InputIterator>::do_get_weekday(
    iter_type first, iter_type last, ios_base&, impl::IosIostate& err, tm* t) const
{
    const size_t k = impl::findMatch(first, last, this->timeinfo_.dayname_ + 0, this->timeinfo_.dayname_ + 14);
    if (k < 14) {
        t->tm_wday = int(k % 7);
        err = impl::_S_goodbit;
    } else {
        err = first == last ? impl::IosIostate(impl::_S_failbit | impl::_S_eofbit) : impl::_S_failbit;
    }
    return first;
}

template <class CharT, class InputIterator>
typename time_get<CharT, InputIterator>::iter_type time_get<CharT, InputIterator>::do_get_monthname(
    iter_type first, iter_type last, ios_base&, impl::IosIostate& err, tm* t) const
{
    const size_t k = impl::findMatch(first, last, this->timeinfo_.monthname_ + 0, this->timeinfo_.monthname_ + 24);
    if (k < 24) {
        t->tm_mon = int(k % 12);
        err = impl::_S_goodbit;
    } else {
        err = first == last ? impl::IosIostate(impl::_S_failbit | impl::_S_eofbit) : impl::_S_failbit;
    }
    return first;
}

template <class CharT, class InputIterator>
typename time_get<CharT, InputIterator>::iter_type time_get<CharT, InputIterator>::do_get_year(
    iter_type first, iter_type last, ios_base&, impl::IosIostate& err, tm* t) const
{
    if (first == last) {
        err = impl::IosIostate(impl::_S_failbit | impl::_S_eofbit);
        return first;
    }
    const bool ok = impl::getDecimalInteger(*const_cast<allocator*>(this->p_ma_), first, last, t->tm_year);
    t->tm_year -= 1900;
    err = ok ? impl::_S_goodbit : impl::_S_failbit;
    if (first == last)
        err |= impl::_S_eofbit;
    return first;
}

}  // namespace kub

#endif
