// The building blocks of kub::num_put: integer text written backwards,
// grouping, fill and adjustment, boolean names, pointers and floating-point
// text, over any output iterator (see kub/base/num_put).
#ifndef KUB_BASE_IMPL_LOCALE_NUM_PUT_IMPL_H
#define KUB_BASE_IMPL_LOCALE_NUM_PUT_IMPL_H

#include <cstdint>
#include <type_traits>

#include "kub/base/ctype"
#include "kub/base/impl/locale/float_text.h"
#include "kub/base/numpunct"
#include "kub/ext/numconv"
#include "kub/ios"

namespace kub {
namespace impl {

// "0123456789abcdefx" and "0123456789ABCDEFX": digits, then the prefix letter.
inline const char* hexCharTableLO() { return hexCharTable(false); }
inline const char* hexCharTableHI() { return hexCharTable(true); }

// Room for the widest integer text: 22 octal digits of a 64-bit value and
// the '0' prefix.
enum { IntegerTextSize = 24 };

// Text of val ending just before p_buf; returns its first character. Base
// from the flags (exactly hex 16, exactly oct 8, else 10); hex and octal show
// the two's-complement bits and never a sign.
template <class T>
char* writeIntegerBackward(char* p_buf, IosFmtflags flg, T val)
{
    static_assert(std::is_integral<T>::value, "integers only");
    typedef typename std::make_unsigned<T>::type U;
    const IosFmtflags base = flg & _S_basefield;
    if (base == _S_hex) {
        const char* table = (flg & _S_uppercase) ? hexCharTableHI() : hexCharTableLO();
        U v = U(val);
        do {
            *--p_buf = table[v & 15];
            v >>= 4;
        } while (v != 0);
        if (flg & _S_showbase) {
            *--p_buf = table[16];
            *--p_buf = '0';
        }
        return p_buf;
    }
    if (base == _S_oct) {
        U v = U(val);
        do {
            *--p_buf = char('0' + (v & 7));
            v >>= 3;
        } while (v != 0);
        if (flg & _S_showbase)
            *--p_buf = '0';
        return p_buf;
    }
    const bool negative = val < T(0);
    U v = negative ? U(U(0) - U(val)) : U(val);
    do {
        *--p_buf = char('0' + v % 10);
        v /= 10;
    } while (v != 0);
    if (negative)
        *--p_buf = '-';
    else if (flg & _S_showpos)
        *--p_buf = '+';
    return p_buf;
}

template <class CharT, class OutIt>
OutIt putRange(OutIt itr, const CharT* first, const CharT* last)
{
    for (; first != last; ++first) {
        *itr = *first;
        ++itr;
    }
    return itr;
}

template <class CharT, class OutIt>
OutIt putFill(OutIt itr, CharT fill_ch, streamsize n)
{
    for (; n > 0; --n) {
        *itr = fill_ch;
        ++itr;
    }
    return itr;
}

// The text with width - length fill characters at split: 0 puts the fill in
// front, the length behind the text, anything between behind a sign or prefix.
template <class CharT, class OutIt>
OutIt putPadded(OutIt itr, const CharT* first, const CharT* last, streamsize width, CharT fill_ch, size_t split)
{
    const streamsize len = last - first;
    if (len >= width)
        return putRange(itr, first, last);
    itr = putRange(itr, first, first + split);
    itr = putFill(itr, fill_ch, width - len);
    return putRange(itr, first + split, last);
}

// Where the fill goes for a number text. Internal fill stands behind a sign,
// or behind the "0x" of a hexadecimal text with showbase (the octal '0'
// prefix stays behind the fill).
template <class CharT>
size_t numberSplit(const CharT* first, const CharT* last, IosFmtflags flg, CharT plus_sgn, CharT minus_sgn,
                   bool hex_prefix)
{
    const IosFmtflags adjust = flg & _S_adjustfield;
    if (adjust == _S_left)
        return size_t(last - first);
    if (adjust != _S_internal || first == last)
        return 0;
    if (*first == plus_sgn || *first == minus_sgn)
        return 1;
    if (hex_prefix && last - first >= 2)
        return 2;
    return 0;
}

inline bool hasHexPrefix(IosFmtflags flg) { return (flg & _S_showbase) && (flg & _S_basefield) == _S_hex; }

// Narrow text to the facet's characters: a copy for char, the zero-extending
// widen of the locale's ctype<wchar_t> for wchar_t (fetched on construction).
template <class CharT>
struct TextWidener;

template <>
struct TextWidener<char> {
    explicit TextWidener(const locale&) {}
    void widen(const char* first, const char* last, char* dest) const
    {
        for (; first != last; ++first)
            *dest++ = *first;
    }
};

template <>
struct TextWidener<wchar_t> {
    explicit TextWidener(const locale& loc) : ct_(use_facet<ctype<wchar_t> >(loc)) {}
    void widen(const char* first, const char* last, wchar_t* dest) const { ct_.widen(first, last, dest); }
    const ctype<wchar_t>& ct_;
};

template <class CharT, class OutIt>
OutIt putInteger(allocator& ma, const char* p_buf, const char* i_end, OutIt itr, ios_base& io_bas, IosFmtflags flg,
                 CharT fill_ch)
{
    const locale loc(io_bas.getloc());
    const TextWidener<CharT> widener(loc);
    const numpunct<CharT>& np = use_facet<numpunct<CharT> >(loc);
    basic_string<char> grouping(ma);
    np.grouping(grouping);

    // 23 characters of a 64-bit octal text and a separator between any two.
    CharT work[64];
    widener.widen(p_buf, i_end, work);
    int len = int(i_end - p_buf);
    if (!grouping.empty()) {
        const IosFmtflags base = flg & _S_basefield;
        const int prefix = !(flg & _S_showbase) ? 0 : base == _S_hex ? 2 : base == _S_oct ? 1 : 0;
        len = insertGrouping(work, work + len, grouping, np.thousands_sep(), CharT('+'), CharT('-'), prefix);
    }
    const streamsize width = io_bas.width(0);
    const size_t split = numberSplit(work, work + len, flg, CharT('+'), CharT('-'), hasHexPrefix(flg));
    return putPadded(itr, work, work + len, width, fill_ch, split);
}

template <class CharT, class OutIt>
OutIt doPutBool(allocator& ma, OutIt itr, ios_base& io_bas, CharT fill_ch, bool val)
{
    const locale loc(io_bas.getloc());
    const numpunct<CharT>& np = use_facet<numpunct<CharT> >(loc);
    basic_string<CharT> name(ma);
    if (val)
        np.truename(name);
    else
        np.falsename(name);
    const streamsize width = io_bas.width(0);
    const CharT* first = name.c_str();
    const CharT* last = first + name.size();
    const size_t split = (io_bas.flags() & _S_adjustfield) == _S_left ? name.size() : 0;
    return putPadded(itr, first, last, width, fill_ch, split);
}

// Puts the caller's flags back also when the output raises.
class FlagsRestorer {
public:
    FlagsRestorer(ios_base& io_bas, IosFmtflags flg) : io_(io_bas), saved_(io_bas.flags(flg)) {}
    ~FlagsRestorer() { io_.flags(saved_); }

private:
    FlagsRestorer(const FlagsRestorer&) = delete;
    FlagsRestorer& operator=(const FlagsRestorer&) = delete;
    ios_base& io_;
    IosFmtflags saved_;
};

// '0x' and eight hexadecimal digits whatever the stream's width, adjustment
// and fill: hex, internal and showbase forced, width 10, fill '0'.
template <class CharT, class OutIt>
OutIt putPointer(allocator& ma, OutIt itr, ios_base& io_bas, const void* val)
{
    static_assert(sizeof(void*) == 4, "a pointer is eight hexadecimal digits");
    use_facet<ctype<CharT> >(io_bas.getloc());
    const IosFmtflags flg = IosFmtflags((io_bas.flags() & ~0xFA) | 0x218);
    const FlagsRestorer restore(io_bas, flg);
    io_bas.width(10);
    char buf[IntegerTextSize];
    char* const end = buf + sizeof buf;
    const char* first = writeIntegerBackward(end, flg, unsigned(reinterpret_cast<uintptr_t>(val)));
    return putInteger(ma, first, end, itr, io_bas, flg, CharT('0'));
}

// The fill rules of floating-point text: left, internal behind a sign, else
// fill in front.
template <class CharT, class OutIt>
OutIt copyFloatAndFill(const CharT* p_first, const CharT* p_last, OutIt out_itr, IosFmtflags flg, int wid,
                       CharT fill_ch, CharT plus_sgn, CharT minus_sgn)
{
    const size_t split = numberSplit(p_first, p_last, flg, plus_sgn, minus_sgn, false);
    return putPadded(out_itr, p_first, p_last, streamsize(wid), fill_ch, split);
}

// The text of one number, kept on the stack; only a text longer than the
// inline room (a large precision in fixed notation) takes a block from the
// facet's allocator. The string operations the text builders use.
template <class CharT>
class NumberText {
public:
    explicit NumberText(allocator& ma) : ma_(ma), p_(inline_), size_(0), capacity_(InlineSize) {}
    ~NumberText()
    {
        if (p_ != inline_)
            ma_.deallocate(p_);
    }
    NumberText(const NumberText&) = delete;
    NumberText& operator=(const NumberText&) = delete;

    size_t size() const { return size_; }
    CharT* data() { return p_; }
    const CharT* data() const { return p_; }
    CharT& operator[](size_t i) { return p_[i]; }
    CharT operator[](size_t i) const { return p_[i]; }
    void push_back(CharT c)
    {
        if (size_ == capacity_)
            grow_(1);
        p_[size_++] = c;
    }
    void append(size_t n, CharT c)
    {
        reserve(n);
        for (CharT* p = p_ + size_; n > 0; --n, ++size_)
            *p++ = c;
    }
    void append(const CharT* s, size_t n)
    {
        reserve(n);
        memcpy(p_ + size_, s, n * sizeof(CharT));
        size_ += n;
    }
    // Room for n more characters.
    void reserve(size_t n)
    {
        if (n > capacity_ - size_)
            grow_(n);
    }
    void resize(size_t n) { size_ = n; }

private:
    enum { InlineSize = 128 };

    void grow_(size_t more)
    {
        // A size beyond the address space saturates, and the allocator refuses it.
        const size_t limit = size_t(-1) / sizeof(CharT);
        size_t capacity = more > limit - size_ ? limit : size_ + more;
        if (capacity_ <= limit / 2 && capacity < 2 * capacity_)
            capacity = 2 * capacity_;
        CharT* p = static_cast<CharT*>(ma_.allocate(capacity * sizeof(CharT)));
        memcpy(p, p_, size_ * sizeof(CharT));
        if (p_ != inline_)
            ma_.deallocate(p_);
        p_ = p;
        capacity_ = capacity;
    }

    allocator& ma_;
    CharT* p_;
    size_t size_;
    size_t capacity_;
    CharT inline_[InlineSize];
};

// Separators into the integer part [0, group_pos) of text, in place: the
// tail (point and fraction) is parked behind the room the separators may
// take, the buffer form groups the integer part, and the tail closes up.
template <class CharT>
void groupIntegerPart(NumberText<CharT>& text, unsigned group_pos, const basic_string<char>& grouping,
                      CharT separator)
{
    const size_t size = text.size();
    if (group_pos == 0 || group_pos > size)
        return;
    const size_t tail = size - group_pos;
    text.reserve(group_pos);
    CharT* p = text.data();
    memmove(p + 2 * group_pos, p + group_pos, tail * sizeof(CharT));
    const int len = insertGrouping(p, p + group_pos, grouping, separator, CharT('+'), CharT('-'), 0);
    memmove(p + len, p + 2 * group_pos, tail * sizeof(CharT));
    text.resize(size_t(len) + tail);
}

// The text with the locale's decimal point at group_pos and its separators
// in the integer part, padded by the stream's width.
template <class CharT, class OutIt>
OutIt putFloatText(NumberText<CharT>& text, OutIt out_itr, ios_base& io_bas, CharT fill_ch, CharT decimal_point,
                   CharT sep_ch, unsigned group_pos, const basic_string<char>& group_str)
{
    if (group_pos < text.size() && text[group_pos] == CharT('.'))
        text[group_pos] = decimal_point;
    if (!group_str.empty())
        groupIntegerPart(text, group_pos, group_str, sep_ch);
    const streamsize width = io_bas.width(0);
    const CharT* first = text.data();
    return copyFloatAndFill(first, first + text.size(), out_itr, io_bas.flags(), int(width), fill_ch, CharT('+'),
                            CharT('-'));
}

// The narrow text as it is for char; widened by the stream locale's
// ctype<wchar_t> for wchar_t.
template <class CharT, class OutIt>
OutIt putFloat(allocator& ma, NumberText<char>& buf, OutIt out_itr, ios_base& io_bas, CharT fill_ch,
               CharT decimal_point, CharT sep_ch, unsigned group_pos, const basic_string<char>& group_str)
{
    if constexpr (sizeof(CharT) == 1) {
        (void)ma;
        return putFloatText(buf, out_itr, io_bas, fill_ch, decimal_point, sep_ch, group_pos, group_str);
    } else {
        NumberText<CharT> wide(ma);
        const TextWidener<CharT> widener(io_bas._M_getloc());
        wide.reserve(buf.size());
        widener.widen(buf.data(), buf.data() + buf.size(), wide.data());
        wide.resize(buf.size());
        return putFloatText(wide, out_itr, io_bas, fill_ch, decimal_point, sep_ch, group_pos, group_str);
    }
}

// The text is appended to buf; returns the size of buf after the sign and the
// integer digits (the index of the decimal point when one is written).
unsigned writeFloat(basic_string<char>& buf, IosFmtflags flags, int precision, double x);
unsigned writeFloat(basic_string<char>& buf, IosFmtflags flags, int precision, long double x);

template <class CharT, class OutIt, class T>
OutIt putFloatValue(allocator& ma, OutIt itr, ios_base& io_bas, CharT fill_ch, T val)
{
    NumberText<char> text(ma);
    const unsigned group_pos = writeFloatT(text, io_bas.flags(), int(io_bas.precision()), val);
    const numpunct<CharT>& np = use_facet<numpunct<CharT> >(io_bas._M_getloc());
    basic_string<char> grouping(ma);
    np.grouping(grouping);
    return putFloat(ma, text, itr, io_bas, fill_ch, np.decimal_point(), np.thousands_sep(), group_pos, grouping);
}

// Whole-number text of a money amount (rounded): '-' for a negative amount,
// then the digits. The allocator and the stream serve the wide form, which
// widens through the stream locale's ctype<wchar_t>.
void getMoneyDigitsAux(allocator& ma, basic_string<char>& out, ios_base& io_bas, long double val);
template <class CharT>
void getMoneyDigits(allocator& ma, basic_string<CharT>& out, ios_base& io_bas, long double val);
template <>
void getMoneyDigits<wchar_t>(allocator& ma, basic_string<wchar_t>& out, ios_base& io_bas, long double val);

}  // namespace impl
}  // namespace kub

#endif
