// The shared output algorithm of kub::money_put: an amount given as a digit
// string (an optional leading '-', then digits) laid out by the stream
// locale's money punctuation, over any output iterator (see kub/base/money_put).
#ifndef KUB_BASE_IMPL_LOCALE_MONEY_PUT_IMPL_H
#define KUB_BASE_IMPL_LOCALE_MONEY_PUT_IMPL_H

#include "kub/base/ctype"
#include "kub/base/impl/locale/num_put_impl.h"
#include "kub/base/moneypunct"
#include "kub/ios"

namespace kub {
namespace impl {

// The whole-number digits of a money amount, of the facet's character type.
inline void moneyDigitsOf(allocator& ma, basic_string<char>& out, ios_base& str, long double units)
{
    getMoneyDigitsAux(ma, out, str, units);
}
inline void moneyDigitsOf(allocator& ma, basic_string<wchar_t>& out, ios_base& str, long double units)
{
    getMoneyDigits<wchar_t>(ma, out, str, units);
}

template <class CharT, class OutIt, class Punct>
OutIt moneyPutWith(const Punct& mp, const ctype<CharT>& ct, allocator& ma, OutIt out_itr, ios_base& str,
                   CharT fill, const basic_string<CharT>& digits, bool chk_digits)
{
    typedef basic_string<CharT> string_type;
    const CharT point = mp.decimal_point();
    const CharT sep = mp.thousands_sep();
    basic_string<char> grouping_str(ma);
    mp.grouping(grouping_str);
    string_type curr_sym(ma);
    mp.curr_symbol(curr_sym);
    // A negative count would place the point outside the value: none is shown.
    const int frac_digits = mp.frac_digits() > 0 ? mp.frac_digits() : 0;

    if (digits.empty())
        return out_itr;
    const CharT* first = digits.c_str();
    const CharT* const end = first + digits.size();
    const bool negative = *first == CharT('-');
    if (negative)
        ++first;
    string_type sgn(ma);
    if (negative)
        mp.negative_sign(sgn);
    else
        mp.positive_sign(sgn);

    const CharT* last = end;
    if (chk_digits) {
        if (first == end || !ct.is(ctype_base::digit, *first))
            return out_itr;
        last = first + 1;
        while (last != end && ct.is(ctype_base::digit, *last))
            ++last;
    }
    string_type grouped(ma);
    if (!grouping_str.empty()) {
        grouped.assign(first, last);
        insertGrouping(grouped, unsigned(grouped.size() - unsigned(frac_digits)), grouping_str, sep, CharT('+'),
                       CharT('-'), 0);
        first = grouped.c_str();
        last = first + grouped.size();
    }

    const money_base::pattern format = negative ? mp.neg_format() : mp.pos_format();
    const IosFmtflags flags = str.flags();
    const bool showbase = (flags & _S_showbase) != 0;
    const streamsize n = last - first;
    streamsize length = frac_digits == 0 ? n : frac_digits < n ? n + 1 : streamsize(frac_digits) + 2;
    length += streamsize(sgn.size());
    if (showbase)
        length += streamsize(curr_sym.size());
    if (format.field[1] == money_base::space || format.field[2] == money_base::space)
        ++length;
    const streamsize width = str.width();
    const streamsize fill_amt = width > length ? width - length : 0;
    const IosFmtflags fill_pos = flags & _S_adjustfield;

    if (!(flags & (_S_left | _S_internal)))
        out_itr = putFill(out_itr, fill, fill_amt);
    for (int f = 0; f < 4; ++f) {
        switch (format.field[f]) {
        case money_base::space:
            *out_itr = CharT(' ');
            ++out_itr;
            [[fallthrough]];
        case money_base::none:
            if (fill_pos == _S_internal)
                out_itr = putFill(out_itr, fill, fill_amt);
            break;
        case money_base::symbol:
            if (showbase)
                out_itr = putRange(out_itr, curr_sym.c_str(), curr_sym.c_str() + curr_sym.size());
            break;
        case money_base::sign:
            if (!sgn.empty()) {
                *out_itr = sgn[0];
                ++out_itr;
            }
            break;
        case money_base::value:
            if (frac_digits == 0) {
                out_itr = putRange(out_itr, first, last);
            } else if (frac_digits < n) {
                out_itr = putRange(out_itr, first, last - frac_digits);
                *out_itr = point;
                ++out_itr;
                out_itr = putRange(out_itr, last - frac_digits, last);
            } else {
                *out_itr = CharT('0');
                ++out_itr;
                *out_itr = point;
                ++out_itr;
                out_itr = putFill(out_itr, CharT('0'), streamsize(frac_digits) - n);
                out_itr = putRange(out_itr, first, last);
            }
            break;
        default:
            break;
        }
    }
    if (sgn.size() >= 2)
        out_itr = putRange(out_itr, sgn.c_str() + 1, sgn.c_str() + sgn.size());
    if (fill_pos == _S_left)
        out_itr = putFill(out_itr, fill, fill_amt);
    return out_itr;
}

// Writes the amount in digits by the punctuation that intl selects; returns
// the iterator after the last character. An empty amount, or (with
// chk_digits) one whose value does not start with a digit, writes nothing.
// The stream's width is read, not reset.
template <class CharT, class OutIt>
OutIt moneyDoPut(allocator& ma, OutIt out_itr, bool intl, ios_base& str, CharT fill,
                 const basic_string<CharT>& digits, bool chk_digits)
{
    const locale loc(str.getloc());
    const ctype<CharT>& ct = use_facet<ctype<CharT> >(loc);
    const moneypunct<CharT, false>& local = use_facet<moneypunct<CharT, false> >(loc);
    const moneypunct<CharT, true>& international = use_facet<moneypunct<CharT, true> >(loc);
    if (intl)
        return moneyPutWith(international, ct, ma, out_itr, str, fill, digits, chk_digits);
    return moneyPutWith(local, ct, ma, out_itr, str, fill, digits, chk_digits);
}

}  // namespace impl
}  // namespace kub

#endif
