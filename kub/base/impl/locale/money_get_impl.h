// The shared input algorithm of kub::money_get: one amount read by the
// stream locale's money punctuation, over any input iterator (see
// kub/base/money_get), and the pieces it is made of.
#ifndef KUB_BASE_IMPL_LOCALE_MONEY_GET_IMPL_H
#define KUB_BASE_IMPL_LOCALE_MONEY_GET_IMPL_H

#include "kub/base/ctype"
#include "kub/base/impl/locale/num_get_impl.h"
#include "kub/base/moneypunct"
#include "kub/ios"
#include "kub/iterator"
#include "kub/utility"

namespace kub {
namespace impl {

// [str_first, str_last) against the input; the characters that matched stay
// consumed. Second: whether the whole range matched (an empty one always does).
template <class It, class CharT>
pair<It, bool> getString(It fst_itr, It lst_itr, const CharT* str_first, const CharT* str_last)
{
    while (!(fst_itr == lst_itr) && str_first != str_last && *fst_itr == *str_first) {
        ++fst_itr;
        ++str_first;
    }
    return pair<It, bool>(fst_itr, str_first == str_last);
}

// The value field: digits (with separators when grouping_str is not empty),
// then point and exactly frac_digits digits; without a point the fraction is
// made up as zeros. Digits go to out_ite, separators and the point do not.
// False when no digit starts here (nothing consumed); syntax_ok tells whether
// the groups and the fraction count were right.
template <class It, class OutIt, class CharT>
bool get_MonetaryValue(It& fst_itr, It lst_itr, OutIt out_ite, const ctype<CharT>& ch_type, CharT point,
                       int frac_digits, CharT sep, const basic_string<char>& grouping_str, bool& syntax_ok)
{
    if (fst_itr == lst_itr || !ch_type.is(ctype_base::digit, *fst_itr))
        return false;
    const bool grouped = !grouping_str.empty();
    // One entry per separator and one for the last group; a value with more
    // groups than the record holds cannot be checked and fails.
    char group_sizes[128];
    char* group_sizes_end = group_sizes;
    bool too_many_groups = false;
    unsigned char current_group_size = 0;
    while (!(fst_itr == lst_itr)) {
        const CharT c = *fst_itr;
        if (ch_type.is(ctype_base::digit, c)) {
            *out_ite = c;
            ++out_ite;
            ++current_group_size;
        } else if (grouped && c == sep) {
            if (group_sizes_end == group_sizes + sizeof group_sizes - 1)
                too_many_groups = true;
            else
                *group_sizes_end++ = char(current_group_size);
            current_group_size = 0;
        } else {
            break;
        }
        ++fst_itr;
    }
    if (grouped) {
        if (group_sizes_end != group_sizes)
            *group_sizes_end++ = char(current_group_size);
        syntax_ok = !too_many_groups && validGrouping(group_sizes, group_sizes_end, grouping_str.c_str(),
                                                      grouping_str.c_str() + grouping_str.size());
    } else {
        syntax_ok = true;
    }
    if (fst_itr == lst_itr || !(*fst_itr == point)) {
        for (int i = 0; i < frac_digits; ++i) {
            *out_ite = CharT('0');
            ++out_ite;
        }
        return true;
    }
    ++fst_itr;
    int digits = 0;
    while (!(fst_itr == lst_itr) && ch_type.is(ctype_base::digit, *fst_itr)) {
        *out_ite = *fst_itr;
        ++out_ite;
        ++digits;
        ++fst_itr;
    }
    syntax_ok = syntax_ok && digits == frac_digits;
    return true;
}

template <class CharT, class It, class Punct>
It moneyGetWith(const Punct& mp, const ctype<CharT>& ch_type, allocator& ma, It fst_itr, It lst_itr,
                ios_base& str, IosIostate& err, basic_string<CharT>& digits, bool& is_positive)
{
    typedef basic_string<CharT> string_type;
    // Input follows the negative pattern for every amount.
    const money_base::pattern format = mp.neg_format();
    string_type ns(ma);
    string_type ps(ma);
    mp.negative_sign(ns);
    mp.positive_sign(ps);
    const bool symbol_required = (str.flags() & _S_showbase) != 0;
    string_type buf(ma);

    for (int f = 0; f < 4; ++f) {
        switch (format.field[f]) {
        case money_base::space:
            // Tested also at the end, on the end-of-file character.
            if (!ch_type.is(ctype_base::space, *fst_itr)) {
                err = _S_failbit;
                return fst_itr;
            }
            ++fst_itr;
            [[fallthrough]];
        case money_base::none:
            while (!(fst_itr == lst_itr) && ch_type.is(ctype_base::space, *fst_itr))
                ++fst_itr;
            break;
        case money_base::symbol: {
            string_type curs(ma);
            mp.curr_symbol(curs);
            const pair<It, bool> m = getString(fst_itr, lst_itr, curs.c_str(), curs.c_str() + curs.size());
            fst_itr = m.first;
            if (!m.second && symbol_required)
                err = _S_failbit;
            break;
        }
        case money_base::sign:
            if (fst_itr == lst_itr) {
                if (!ps.empty()) {
                    if (!ns.empty()) {
                        err = _S_failbit;
                        return fst_itr;
                    }
                    is_positive = false;
                }
            } else {
                const CharT c = *fst_itr;
                if (!ps.empty()) {
                    if (c == ps[0]) {
                        ++fst_itr;
                    } else if (ns.empty()) {
                    } else if (c == ns[0]) {
                        ++fst_itr;
                        is_positive = false;
                    } else {
                        err = _S_failbit;
                        return fst_itr;
                    }
                } else if (!ns.empty() && c == ns[0]) {
                    ++fst_itr;
                    is_positive = false;
                }
            }
            break;
        case money_base::value: {
            const CharT point = mp.decimal_point();
            const int frac_digits = mp.frac_digits();
            basic_string<char> grouping_str(ma);
            mp.grouping(grouping_str);
            const CharT sep = grouping_str.empty() ? CharT() : mp.thousands_sep();
            bool syntax_ok = true;
            const bool got = get_MonetaryValue(fst_itr, lst_itr, back_insert_iterator<string_type>(buf), ch_type,
                                               point, frac_digits, sep, grouping_str, syntax_ok);
            if (!syntax_ok)
                err |= _S_failbit;
            if (!got) {
                err = _S_failbit;
                return fst_itr;
            }
            break;
        }
        default:
            break;
        }
    }

    const string_type& sgn = is_positive ? ps : ns;
    if (sgn.size() >= 2) {
        const pair<It, bool> m = getString(fst_itr, lst_itr, sgn.c_str() + 1, sgn.c_str() + sgn.size());
        fst_itr = m.first;
        if (!m.second)
            err |= _S_failbit;
    }
    if (!(err & _S_failbit)) {
        if (is_positive) {
            digits = buf;
        } else {
            string_type negative(ma);
            negative.push_back(CharT('-'));
            negative += buf;
            digits = negative;
        }
    }
    if (fst_itr == lst_itr)
        err |= _S_eofbit;
    return fst_itr;
}

// Reads one amount by the punctuation that intl selects. On success digits
// becomes the amount's digits (with a leading '-' and is_positive false for
// a negative one); bad input sets failbit in err, nothing is ever put back.
// is_positive must be true on entry.
template <class CharT, class It>
It moneyDoGet(allocator& ma, It fst_itr, It lst_itr, bool intl, ios_base& str, IosIostate& err,
              basic_string<CharT>& digits, bool& is_positive)
{
    if (fst_itr == lst_itr) {
        err |= _S_eofbit;
        return fst_itr;
    }
    const locale loc(str.getloc());
    const moneypunct<CharT, false>& local = use_facet<moneypunct<CharT, false> >(loc);
    const moneypunct<CharT, true>& international = use_facet<moneypunct<CharT, true> >(loc);
    const ctype<CharT>& ch_type = use_facet<ctype<CharT> >(loc);
    if (intl)
        return moneyGetWith(international, ch_type, ma, fst_itr, lst_itr, str, err, digits, is_positive);
    return moneyGetWith(local, ch_type, ma, fst_itr, lst_itr, str, err, digits, is_positive);
}

// The decimal digits [first, last) accumulated in a long double; the first
// other character ends them. The limit is checked before each step, so up
// to two above 9223372036854775807 pass. False with val unchanged when there
// is no digit or the digits go beyond that.
template <class CharT>
bool moneyUnits(const CharT* first, const CharT* last, long double& val)
{
    static const long double limit = 9223372036854775807.0L;
    const long double over_base = limit / 10;
    long double result = 0;
    bool over_flow = false;
    bool got = false;
    for (unsigned d; first != last && (d = digitValue(*first)) < 10; ++first) {
        got = true;
        if (result > over_base)
            over_flow = true;
        else
            result = result * 10 + d;
    }
    if (!got || over_flow)
        return false;
    val = result;
    return true;
}

// The long double form: the digit string read by moneyDoGet, converted when
// the read succeeded; units is unchanged otherwise. An amount beyond the
// 64-bit limit sets failbit: no long double given back could stand for it.
template <class CharT, class It>
It doMoneyGet(allocator& ma, It fst_itr, It lst_itr, bool intl, ios_base& str, IosIostate& err, long double& units)
{
    basic_string<CharT> buf(ma);
    bool is_positive = true;
    fst_itr = moneyDoGet(ma, fst_itr, lst_itr, intl, str, err, buf, is_positive);
    if (err == _S_goodbit || err == _S_eofbit) {
        const CharT* first = buf.c_str();
        const CharT* const last = first + buf.size();
        if (!is_positive && first != last)
            ++first;
        long double val;
        if (moneyUnits(first, last, val))
            units = is_positive ? val : -val;
        else if (first != last)
            err |= _S_failbit;
    }
    return fst_itr;
}

}  // namespace impl
}  // namespace kub

#endif
