// The building blocks of kub::num_get (see kub/base/num_get): sign and base
// prefix, digit accumulation with overflow clamp and group record, the
// grouping test, and the floating-point and boolean readers. They work over
// any input iterator It that compares with ==, reads with * and advances
// with ++; the standard instances are over kub::istreambuf_iterator.
//
// Contract shared by every reader: the error state is assigned, never merged
// (goodbit, failbit, eofbit when the input is exhausted at the end, never
// badbit); what was consumed stays consumed; nothing is raised for bad
// input. Signs, prefixes, digits and exponent marks are fixed ASCII codes for
// both character types; wide characters are compared by their whole code.
#ifndef KUB_BASE_IMPL_LOCALE_NUM_GET_IMPL_H
#define KUB_BASE_IMPL_LOCALE_NUM_GET_IMPL_H

#include <climits>
#include <cmath>
#include <limits>
#include <type_traits>

#include "kub/base/ctype"
#include "kub/base/numpunct"
#include "kub/ext/strtod.h"
#include "kub/ios"
#include "kub/type_traits"

namespace kub {
namespace impl {

// Value of a digit or hex letter for codes below 128, 255 for anything else.
unsigned char digitValTable(unsigned int idx);
// "+-0xX": plus, minus, zero and the two hexadecimal prefix letters.
const char* narrowAtoms();
// [first1, last1) a group-size record (leftmost group first), [first2, last2)
// a grouping string (rightmost group first, last byte repeated); sizes are
// unsigned bytes. Every group but the leftmost must match; the leftmost may
// be shorter.
bool validGrouping(const char* first1, const char* last1, const char* first2, const char* last2);

// Room for 63 thousands separators; a number with more fails its grouping
// test rather than writing past the record.
enum { GroupRecordSize = 64 };

// The group sizes of one number, as its separators end them.
class GroupRecord {
public:
    GroupRecord() : end_(sizes_), full_(false) {}
    void add(unsigned char n)
    {
        if (end_ == sizes_ + GroupRecordSize)
            full_ = true;
        else
            *end_++ = char(n);
    }
    bool empty() const { return end_ == sizes_ && !full_; }
    bool valid(const basic_string<char>& grouping) const
    {
        if (full_)
            return false;
        const char* g = grouping.c_str();
        return validGrouping(sizes_, end_, g, g + grouping.size());
    }

private:
    char sizes_[GroupRecordSize];
    char* end_;
    bool full_;
};

template <class CharT>
inline unsigned long charCode(CharT c)
{
    return sizeof(CharT) == 1 ? static_cast<unsigned char>(c) : static_cast<unsigned long>(c);
}

// The digit value of c (255 when it is none).
template <class CharT>
inline unsigned digitValue(CharT c)
{
    const unsigned long code = charCode(c);
    return code < 128 ? digitValTable(unsigned(code)) : 255u;
}

// Consumes an optional sign and, by the basefield of flags, a base prefix.
// Returns base * 4, + 2 after a minus sign, + 1 when a '0' was consumed that
// counts as a digit.
template <class It, class CharT>
int getBaseOrZero(It& inp_itr, It& end_itr, IosFmtflags flags, const ctype<CharT>& ch_type)
{
    const char* atoms = narrowAtoms();
    const CharT plus = ch_type.widen(atoms[0]), minus = ch_type.widen(atoms[1]), zero = ch_type.widen(atoms[2]);
    const CharT x_lo = ch_type.widen(atoms[3]), x_hi = ch_type.widen(atoms[4]);
    int negative = 0;
    if (!(inp_itr == end_itr)) {
        const CharT c = *inp_itr;
        if (c == minus) {
            negative = 2;
            ++inp_itr;
        } else if (c == plus) {
            ++inp_itr;
        }
    }
    int base;
    int zero_digit = 0;
    switch (flags & _S_basefield) {
    case _S_oct:
        base = 8;
        break;
    case _S_dec:
        base = 10;
        break;
    case _S_hex:
        base = 16;
        if (!(inp_itr == end_itr) && *inp_itr == zero) {
            zero_digit = 1;
            ++inp_itr;
            if (!(inp_itr == end_itr) && (*inp_itr == x_lo || *inp_itr == x_hi)) {
                zero_digit = 0;
                ++inp_itr;
            }
        }
        break;
    default:
        base = 10;
        if (!(inp_itr == end_itr) && *inp_itr == zero) {
            zero_digit = 1;
            base = 8;
            ++inp_itr;
            if (!(inp_itr == end_itr) && (*inp_itr == x_lo || *inp_itr == x_hi)) {
                zero_digit = 0;
                base = 16;
                ++inp_itr;
            }
        }
        break;
    }
    return base * 4 + negative + zero_digit;
}

// Accumulates the digits of int_base (and, with a grouping, separators) into
// val. The negative form (tag true_type: long, long long) accumulates the
// negated value so the most negative value fits; the positive form (the
// unsigned types and int) negates in the type's own arithmetic after a minus
// sign. Every digit is consumed, also after an overflow. Returns true when a
// value was stored without overflow and with a valid grouping; val is left
// unchanged only when no digit was read.
template <class It, class T, class CharT, class Tag>
bool getInteger(It& beg_itr, It& end_itr, int int_base, T& val, int got, bool is_negative, CharT sep_sgn,
                const basic_string<char>& grouping, Tag)
{
    static_assert(std::is_integral<T>::value, "integers only");
    typedef typename std::make_unsigned<T>::type U;
    const bool negative_form = Tag::value;
    const T t_min = std::numeric_limits<T>::min();
    const T t_max = std::numeric_limits<T>::max();
    const T base = T(int_base);
    const T over_base = negative_form ? T(t_min / base) : T(t_max / base);
    const bool is_group = !grouping.empty();
    GroupRecord record;
    unsigned char current_group_size = 0;
    int digits = got;
    bool over_flow = false;
    T result = 0;
    while (!(beg_itr == end_itr)) {
        const CharT c = *beg_itr;
        if (is_group && c == sep_sgn) {
            record.add(current_group_size);
            current_group_size = 0;
            ++beg_itr;
            continue;
        }
        const unsigned d = digitValue(c);
        if (d >= unsigned(int_base))
            break;
        ++digits;
        ++current_group_size;
        if (negative_form) {
            if (result < over_base) {
                over_flow = true;
            } else {
                const T next = T(U(U(result) * U(base) - U(d)));
                if (result != 0 && !over_flow && !(next < result))
                    over_flow = true;
                result = next;
            }
        } else {
            if (result > over_base) {
                over_flow = true;
            } else {
                const T next = T(U(U(result) * U(base) + U(d)));
                if (result != 0 && !over_flow && !(next > result))
                    over_flow = true;
                result = next;
            }
        }
        ++beg_itr;
    }
    if (is_group && !record.empty())
        record.add(current_group_size);
    if (digits < 1)
        return false;
    if (over_flow) {
        val = negative_form && is_negative ? t_min : t_max;
        return false;
    }
    if (negative_form) {
        if (is_negative) {
            val = result;
        } else if (result == t_min) {
            val = t_max;
            return false;
        } else {
            val = T(-result);
        }
    } else {
        val = is_negative ? T(U(U(0) - U(result))) : result;
    }
    if (!is_group || record.empty())
        return true;
    return record.valid(grouping);
}

// long and long long accumulate negated; every other type positively.
template <class T>
struct IntegerForm : false_type {
};
template <>
struct IntegerForm<long> : true_type {
};
template <>
struct IntegerForm<long long> : true_type {
};

template <class It, class T, class CharT>
It doGetInteger(allocator& ma, It& inp_itr, It& end_itr, ios_base& io_str, IosIostate& io_err, T& val)
{
    const locale loc(io_str.getloc());
    const ctype<CharT>& ct = use_facet<ctype<CharT> >(loc);
    const int base_sign = getBaseOrZero(inp_itr, end_itr, io_str.flags(), ct);
    IosIostate state;
    if (inp_itr == end_itr) {
        state = _S_failbit;
        if (base_sign & 1) {
            val = 0;
            state = _S_goodbit;
        }
    } else {
        const numpunct<CharT>& np = use_facet<numpunct<CharT> >(loc);
        basic_string<char> grouping(ma);
        np.grouping(grouping);
        const bool ok = getInteger(inp_itr, end_itr, base_sign >> 2, val, base_sign & 1, (base_sign & 2) != 0,
                                   np.thousands_sep(), grouping, IntegerForm<T>());
        state = ok ? _S_goodbit : _S_failbit;
    }
    if (inp_itr == end_itr)
        state |= _S_eofbit;
    io_err = state;
    return inp_itr;
}

// Pointers read as an unsigned int under the stream's own base flags.
template <class It, class CharT>
It doGetPointer(allocator& ma, It& inp_itr, It& end_itr, ios_base& io_str, IosIostate& io_err, void*& val)
{
    static_assert(sizeof(void*) == sizeof(unsigned int), "a pointer reads as an unsigned int");
    unsigned int bits = 0;
    doGetInteger<It, unsigned int, CharT>(ma, inp_itr, end_itr, io_str, io_err, bits);
    if (!(io_err & _S_failbit))
        val = reinterpret_cast<void*>(bits);
    return inp_itr;
}

// ---- floating point ----

// The fixed characters of a floating-point number in the facet's type.
template <class CharT>
struct FloatAtoms {
    CharT xplus, xminus, pow_e, pow_E;
    CharT digits[10];
};

template <class CharT>
void initializeGetFloat(FloatAtoms<CharT>& atoms, const ctype<CharT>& ch_type)
{
    atoms.xplus = ch_type.widen('+');
    atoms.xminus = ch_type.widen('-');
    atoms.pow_e = ch_type.widen('e');
    atoms.pow_E = ch_type.widen('E');
    for (int i = 0; i < 10; ++i)
        atoms.digits[i] = ch_type.widen(char('0' + i));
}

// Replaces a wide digit by its narrow one; false for anything else.
bool getFdigit(wchar_t& c, const wchar_t* digits);
// The same, with the thousands separator replaced by ','.
bool getFdigitOrSep(wchar_t& c, wchar_t sep, const wchar_t* digits);

// The narrow digit of c, or 0 when c is no decimal digit.
inline char floatDigit(char c, const char*) { return c >= '0' && c <= '9' ? c : 0; }
inline char floatDigit(wchar_t c, const wchar_t* digits) { return getFdigit(c, digits) ? char(c) : 0; }

template <class It, class CharT>
It copySign(It beg_itr, It end_itr, basic_string<char>& val, CharT xplus, CharT xminus)
{
    if (!(beg_itr == end_itr)) {
        const CharT c = *beg_itr;
        if (c == xplus) {
            ++beg_itr;
        } else if (c == xminus) {
            val.push_back('-');
            ++beg_itr;
        }
    }
    return beg_itr;
}

template <class It, class CharT>
bool copyDigits(It& beg_itr, It end_itr, basic_string<char>& val, const CharT* p_digits)
{
    bool any = false;
    for (; !(beg_itr == end_itr); ++beg_itr) {
        const char d = floatDigit(CharT(*beg_itr), p_digits);
        if (d == 0)
            break;
        val.push_back(d);
        any = true;
    }
    return any;
}

// As copyDigits, with thousands separators (tested first) dropped and their
// groups checked against grouping.
template <class It, class CharT>
bool copyGroupedDigits(It& beg_itr, It end_itr, basic_string<char>& val, const CharT* p_digits, CharT sep_sgn,
                       const basic_string<char>& grouping, bool& grouping_ok)
{
    GroupRecord record;
    unsigned char current_group_size = 0;
    bool any = false;
    for (; !(beg_itr == end_itr); ++beg_itr) {
        const CharT c = *beg_itr;
        if (c == sep_sgn) {
            record.add(current_group_size);
            current_group_size = 0;
            continue;
        }
        const char d = floatDigit(c, p_digits);
        if (d == 0)
            break;
        val.push_back(d);
        ++current_group_size;
        any = true;
    }
    if (!record.empty())
        record.add(current_group_size);
    grouping_ok = grouping.empty() || record.empty() || record.valid(grouping);
    return any;
}

// Collects one number into str_buf in the narrow form
// [-]digits[.digits][e[-]digits]; true when it is one.
template <class It, class CharT>
bool readFloat(allocator& ma, basic_string<char>& str_buf, It& inp_itr, It& end_itr, const ctype<CharT>& ch_type,
               const numpunct<CharT>& num_punct)
{
    basic_string<char> grouping(ma);
    num_punct.grouping(grouping);
    const CharT dot_sgn = num_punct.decimal_point();
    const CharT sep_sgn = num_punct.thousands_sep();
    FloatAtoms<CharT> atoms;
    initializeGetFloat(atoms, ch_type);

    inp_itr = copySign(inp_itr, end_itr, str_buf, atoms.xplus, atoms.xminus);
    bool grouping_ok = true;
    const bool digits_before_dot =
        grouping.empty() ? copyDigits(inp_itr, end_itr, str_buf, atoms.digits)
                         : copyGroupedDigits(inp_itr, end_itr, str_buf, atoms.digits, sep_sgn, grouping, grouping_ok);
    bool digits_after_dot = false;
    if (!(inp_itr == end_itr) && *inp_itr == dot_sgn) {
        str_buf.push_back('.');
        ++inp_itr;
        digits_after_dot = copyDigits(inp_itr, end_itr, str_buf, atoms.digits);
    }
    if (!digits_before_dot && !digits_after_dot)
        return false;
    bool result = true;
    if (!(inp_itr == end_itr) && (*inp_itr == atoms.pow_e || *inp_itr == atoms.pow_E)) {
        str_buf.push_back('e');
        ++inp_itr;
        inp_itr = copySign(inp_itr, end_itr, str_buf, atoms.xplus, atoms.xminus);
        result = copyDigits(inp_itr, end_itr, str_buf, atoms.digits);
    }
    return result && grouping_ok;
}

// Stores converted in val. A magnitude beyond T converts to an infinity; it
// fails like an integer overflow and stores T's largest finite value with
// the number's sign. A magnitude below T's range converts to 0 or a
// subnormal and is a success.
template <class T>
bool storeFloat(T converted, T& val)
{
    // Through memory: on x87 a float or double still in a register can hold
    // a value its type overflows on.
    const volatile T stored = converted;
    const T v = stored;
    if (std::isinf(v)) {
        val = std::signbit(v) ? -std::numeric_limits<T>::max() : std::numeric_limits<T>::max();
        return false;
    }
    val = v;
    return true;
}

inline bool convertFloat(const char* text, float& val) { return storeFloat(kub::strtof(text), val); }
inline bool convertFloat(const char* text, double& val) { return storeFloat(kub::strtod(text), val); }
inline bool convertFloat(const char* text, long double& val) { return storeFloat(kub::strtold(text), val); }

template <class It, class T, class CharT>
It doGetFloat(allocator& ma, It& inp_itr, It& end_itr, ios_base& io_str, IosIostate& io_err, T& val)
{
    const locale loc(io_str.getloc());
    const ctype<CharT>& ct = use_facet<ctype<CharT> >(loc);
    const numpunct<CharT>& np = use_facet<numpunct<CharT> >(loc);
    basic_string<char> str_buf(ma);
    IosIostate state = _S_failbit;
    if (readFloat(ma, str_buf, inp_itr, end_itr, ct, np) && convertFloat(str_buf.c_str(), val))
        state = _S_goodbit;
    if (inp_itr == end_itr)
        state |= _S_eofbit;
    io_err = state;
    return inp_itr;
}

// ---- bool ----

// The integer 0 or 1, by the rules of integer input.
template <class It, class CharT>
It doBoolGet(allocator& ma, It& inp_itr, It& end_itr, ios_base& io_str, IosIostate& io_err, bool& val)
{
    long number = 0;
    doGetInteger<It, long, CharT>(ma, inp_itr, end_itr, io_str, io_err, number);
    if (!(io_err & _S_failbit)) {
        if (number == 0 || number == 1)
            val = number == 1;
        else
            io_err |= _S_failbit;
    }
    return inp_itr;
}

// One of the numpunct facet's two names, compared exactly. The first name
// to be complete wins, the true name on a tie; every character compared is
// consumed.
template <class It, class CharT>
It doGetAlphabool(allocator& ma, It& inp_itr, It& end_itr, ios_base& io_str, IosIostate& io_err, bool& val)
{
    const locale loc(io_str.getloc());
    const numpunct<CharT>& np = use_facet<numpunct<CharT> >(loc);
    basic_string<CharT> true_name(ma), false_name(ma);
    np.truename(true_name);
    np.falsename(false_name);
    bool true_ok = true, false_ok = true;
    size_t nd = 0;
    while (!(inp_itr == end_itr)) {
        const CharT c = *inp_itr;
        true_ok = true_ok && nd < true_name.size() && true_name[nd] == c;
        false_ok = false_ok && nd < false_name.size() && false_name[nd] == c;
        ++nd;
        ++inp_itr;
        if ((true_ok && nd == true_name.size()) || (!true_ok && !false_ok) || (false_ok && nd == false_name.size()))
            break;
    }
    IosIostate state = _S_goodbit;
    if (true_ok && nd == true_name.size())
        val = true;
    else if (false_ok && nd == false_name.size())
        val = false;
    else
        state = _S_failbit;
    if (inp_itr == end_itr)
        state |= _S_eofbit;
    io_err = state;
    return inp_itr;
}

}  // namespace impl
}  // namespace kub

#endif
