// Numeric input: the tables and tests the templates of num_get_impl.h share
// with the money and time input facets, and the identifiers of the two
// standard num_get facets.
#include "kub/base/num_get"

#include "kub/streambuf"

namespace kub {

template <>
locale::id num_get<char, istreambuf_iterator<char, char_traits<char> > >::id = {10};
template <>
locale::id num_get<wchar_t, istreambuf_iterator<wchar_t, char_traits<wchar_t> > >::id = {23};

namespace impl {

namespace {

// Digit values of the codes below 128: '0'-'9', 'A'-'F' and 'a'-'f'.
const unsigned char kDigitValues[128] = {
    255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255,  // 0x00
    255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255,  // 0x10
    255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255,  // 0x20
    0,   1,   2,   3,   4,   5,   6,   7,   8,   9,   255, 255, 255, 255, 255, 255,  // 0x30
    255, 10,  11,  12,  13,  14,  15,  255, 255, 255, 255, 255, 255, 255, 255, 255,  // 0x40
    255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255,  // 0x50
    255, 10,  11,  12,  13,  14,  15,  255, 255, 255, 255, 255, 255, 255, 255, 255,  // 0x60
    255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255,  // 0x70
};

}  // namespace

unsigned char digitValTable(unsigned int idx) { return kDigitValues[idx]; }

const char* narrowAtoms() { return "+-0xX"; }

bool validGrouping(const char* first1, const char* last1, const char* first2, const char* last2)
{
    if (first1 == last1 || first2 == last2)
        return true;
    const char* g = first2;
    for (const char* r = last1 - 1; r != first1; --r) {
        if (static_cast<unsigned char>(*r) != static_cast<unsigned char>(*g))
            return false;
        if (g + 1 != last2)
            ++g;
    }
    return static_cast<unsigned char>(*first1) <= static_cast<unsigned char>(*g);
}

bool getFdigit(wchar_t& c, const wchar_t* digits)
{
    for (int i = 0; i < 10; ++i) {
        if (c == digits[i]) {
            c = wchar_t('0' + i);
            return true;
        }
    }
    return false;
}

bool getFdigitOrSep(wchar_t& c, wchar_t sep, const wchar_t* digits)
{
    if (c == sep) {
        c = L',';
        return true;
    }
    return getFdigit(c, digits);
}

}  // namespace impl

template class num_get<char, istreambuf_iterator<char, char_traits<char> > >;
template class num_get<wchar_t, istreambuf_iterator<wchar_t, char_traits<wchar_t> > >;

}  // namespace kub
