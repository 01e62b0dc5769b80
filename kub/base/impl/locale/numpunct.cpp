// The classic numeric punctuation.
#include "kub/base/numpunct"

namespace kub {

template <class CharT>
numpunct<CharT>::~numpunct()
{
}

template <class CharT>
CharT numpunct<CharT>::do_decimal_point() const
{
    return CharT('.');
}

template <class CharT>
CharT numpunct<CharT>::do_thousands_sep() const
{
    return CharT(',');
}

template <class CharT>
void numpunct<CharT>::do_grouping(basic_string<char>& out) const
{
    // An empty grouping switches separators off: putInteger and putFloatText insert them only when
    // the string is not empty, so the ',' of do_thousands_sep stays unused with this facet.
    out.clear();
}

template <class CharT>
void numpunct<CharT>::do_truename(string_type& out) const
{
    static const CharT text[] = {CharT('t'), CharT('r'), CharT('u'), CharT('e'), CharT(0)};
    out = text;
}

template <class CharT>
void numpunct<CharT>::do_falsename(string_type& out) const
{
    static const CharT text[] = {CharT('f'), CharT('a'), CharT('l'), CharT('s'), CharT('e'), CharT(0)};
    out = text;
}

// The member bodies stand outside the header, so another character type would find no definitions
// to link against.
template class numpunct<char>;
template class numpunct<wchar_t>;

}  // namespace kub
