// The writer behind kub::time_put (see kub/base/time_facets): one directive
// letter of a tm as text, from the facet's own table. Numbers are written in
// one of three shapes (two-digit, blank-padded, plain), the locale formats
// and the fixed sub-formats ("%I:%M:%S %p", "%H:%M", "%H:%M:%S") expand
// directive by directive, and wide numbers and fixed texts are narrow text
// zero-extended. Of the platform library only mktime ('s') and sprintf are
// used.
#ifndef KUB_BASE_IMPL_LOCALE_TIME_PUT_IMPL_H
#define KUB_BASE_IMPL_LOCALE_TIME_PUT_IMPL_H

#include "kub/base/time_facets"

namespace kub {
namespace impl {

// Appends the text of one directive to s. Letters without a meaning, and
// the name directives with a day, month or hour outside its range, write
// nothing; '#' matters only for c, x and the two-digit numbers.
void writeFormattedTime(basic_string<char>& s, const ctype<char>& ct, char format, char modifier,
                        const Time_InfoImpl<basic_string<char> >& info, const tm* t);
void writeFormattedTime(basic_string<wchar_t>& s, const ctype<wchar_t>& ct, char format, char modifier,
                        const Time_InfoImpl<basic_string<wchar_t> >& info, const tm* t);

// Decimal text of value ('-' when negative) at dst; returns its end.
char* writeInteger(char* dst, IosFmtflags flags, long value);

template <class CharT, class OutIt>
OutIt doPutTime(allocator& ma, OutIt out, ios_base& str, const Time_InfoImpl<basic_string<CharT> >& info,
                const tm* t, char format, char modifier)
{
    const locale loc(str.getloc());
    const ctype<CharT>& ct = use_facet<ctype<CharT> >(loc);
    basic_string<CharT> text(ma);
    writeFormattedTime(text, ct, format, modifier, info, t);
    const CharT* p = text.c_str();
    for (const CharT* end = p + text.size(); p != end; ++p) {
        *out = *p;
        ++out;
    }
    return out;
}

}  // namespace impl

template <class CharT, class OutputIterator>
typename time_put<CharT, OutputIterator>::iter_type time_put<CharT, OutputIterator>::do_put(
    iter_type out, ios_base& str, CharT, const tm* t, char format, char modifier) const
{
    return impl::doPutTime(*const_cast<allocator*>(this->p_ma_), out, str, this->timeinfo_, t, format, modifier);
}

template <class CharT, class OutputIterator>
typename time_put_base<CharT, OutputIterator>::iter_type time_put_base<CharT, OutputIterator>::put(
    iter_type out, ios_base& str, CharT fill, const tm* t, const CharT* pattern, const CharT* pattern_end) const
{
    while (pattern != pattern_end) {
        if (*pattern != CharT('%')) {
            *out = *pattern++;
            ++out;
            continue;
        }
        if (++pattern == pattern_end)
            break;
        char modifier = 0;
        if (*pattern == CharT('#')) {
            modifier = '#';
            if (++pattern == pattern_end)
                break;
        }
        out = do_put(out, str, fill, t, impl::directiveLetter(*pattern++), modifier);
    }
    return out;
}

}  // namespace kub

#endif
