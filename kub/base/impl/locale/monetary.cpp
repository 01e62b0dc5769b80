// The classic money punctuation and the fixed identifiers of the money facets.
#include "kub/base/money_get"
#include "kub/base/money_put"
#include "kub/base/moneypunct"

namespace kub {

// Supplies the money punctuation of the classic locale, the same for both character types and for
// local and international use, and fixes the slot indexes under which a locale body stores the
// money facets. Money input asks this punctuation for its pattern, signs, symbol and digits rules
// field by field. Each wide index is its narrow counterpart plus 13, such as 4 and 17.
template <>
const locale::id moneypunct<char, true>::id = {4};
template <>
const locale::id moneypunct<char, false>::id = {5};
template <>
const locale::id moneypunct<wchar_t, true>::id = {17};
template <>
const locale::id moneypunct<wchar_t, false>::id = {18};
// Not const, unlike the punctuation identifiers, because getFacetId returns them as locale::id&.
template <>
locale::id money_get<char, istreambuf_iterator<char, char_traits<char> > >::id = {8};
template <>
locale::id money_put<char, ostreambuf_iterator<char, char_traits<char> > >::id = {9};
template <>
locale::id money_get<wchar_t, istreambuf_iterator<wchar_t, char_traits<wchar_t> > >::id = {21};
template <>
locale::id money_put<wchar_t, ostreambuf_iterator<wchar_t, char_traits<wchar_t> > >::id = {22};

namespace impl {

// The pointer only selects the overload and is not read, so its value does not matter.
locale::id& getFacetId(const money_get<char, istreambuf_iterator<char, char_traits<char> > >*)
{
    return money_get<char, istreambuf_iterator<char, char_traits<char> > >::id;
}

locale::id& getFacetId(const money_get<wchar_t, istreambuf_iterator<wchar_t, char_traits<wchar_t> > >*)
{
    return money_get<wchar_t, istreambuf_iterator<wchar_t, char_traits<wchar_t> > >::id;
}

locale::id& getFacetId(const money_put<char, ostreambuf_iterator<char, char_traits<char> > >*)
{
    return money_put<char, ostreambuf_iterator<char, char_traits<char> > >::id;
}

locale::id& getFacetId(const money_put<wchar_t, ostreambuf_iterator<wchar_t, char_traits<wchar_t> > >*)
{
    return money_put<wchar_t, ostreambuf_iterator<wchar_t, char_traits<wchar_t> > >::id;
}

}  // namespace impl

template <class CharT, bool Intl>
moneypunct<CharT, Intl>::moneypunct(size_t refs) : facet(refs)
{
    // Input follows the negative pattern: symbol and sign are empty and consume nothing, none
    // skips blanks, value reads the digits. With "-5" the value field meets '-' instead of a digit
    // and sets failbit.
    static const pattern classic = {{symbol, sign, none, value}};
    pos_format_ = classic;
    neg_format_ = classic;
}

template <class CharT, bool Intl>
moneypunct<CharT, Intl>::~moneypunct()
{
}

// Both are a blank: with no grouping and no fraction digits neither reaches
// classic output.
template <class CharT, bool Intl>
CharT moneypunct<CharT, Intl>::do_decimal_point() const
{
    // Input does compare it with the character after the digits, so the blank in "12 " is consumed
    // as the point.
    return CharT(' ');
}

template <class CharT, bool Intl>
CharT moneypunct<CharT, Intl>::do_thousands_sep() const
{
    return CharT(' ');
}

template <class CharT, bool Intl>
void moneypunct<CharT, Intl>::do_grouping(basic_string<char>& out) const
{
    // Empty means no separators: input of "1,234" gives 1 and stops at the comma.
    out.clear();
}

template <class CharT, bool Intl>
void moneypunct<CharT, Intl>::do_curr_symbol(string_type& out) const
{
    // An empty symbol matches at once, so input cannot fail on it even with showbase set.
    out.clear();
}

template <class CharT, bool Intl>
void moneypunct<CharT, Intl>::do_positive_sign(string_type& out) const
{
    out.clear();
}

template <class CharT, bool Intl>
void moneypunct<CharT, Intl>::do_negative_sign(string_type& out) const
{
    out.clear();
}

template <class CharT, bool Intl>
int moneypunct<CharT, Intl>::do_frac_digits() const
{
    // Input appends no zeros: "12" stays 12, where two fraction digits would make it 1200.
    return 0;
}

template <class CharT, bool Intl>
money_base::pattern moneypunct<CharT, Intl>::do_pos_format() const
{
    return pos_format_;
}

template <class CharT, bool Intl>
money_base::pattern moneypunct<CharT, Intl>::do_neg_format() const
{
    return neg_format_;
}

template class moneypunct<char, true>;
template class moneypunct<char, false>;
template class moneypunct<wchar_t, true>;
template class moneypunct<wchar_t, false>;

}  // namespace kub
