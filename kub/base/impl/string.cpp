// The raising side of the string checks, the string-sum allocator and the
// string inserters.
#include "kub/string"

#include "kub/exception"
#include "kub/ext/numconv"
#include "kub/ostream"
#include "kub/stdexcept"
#include "kub/impl/uc.h"

namespace kub {
namespace impl {

namespace {

// Holds the slow paths of the string class, which raise errors, convert wide units for output and
// supply the allocator for string sums. The error functions take the caller's line and pair it
// with this file name, so an error points to the place of the check. Wide output tries
// wideUnitToUTF8 for a unit and turns to wideUnitFallback when that returns 0. Sums are first
// built as a string in the shared sum allocator and then written by the ordinary string inserters.
const char string_file[] = "kub/string";

// The view's text as the error shows it: at most 127 units, ending at a NUL;
// a wide unit above 255 becomes '?'.
template <class CharT>
void cut_text(char (&out)[128], const volatile CharT* text, size_t n)
{
    size_t k = 0;
    // A null text gives an empty result, whatever n is.
    if (text != nullptr) {
        for (; k < n && k < 127; ++k) {
            CharT c = text[k];
            if (c == 0)
                break;
            // The cast sign-extends a signed char, so a narrow unit is masked to its low byte.
            // Without the mask, 0xC3 would become 0xFFFFFFC3 and be shown as '?'.
            uint32_t u = static_cast<uint32_t>(c) & (sizeof(CharT) == 1 ? 0xFFu : 0xFFFFFFFFu);
            out[k] = u > 255 ? '?' : static_cast<char>(u);
        }
    }
    out[k] = '\0';
}

template <class CharT>
[[noreturn]] void raise_rvalue(int line, const volatile CharT* text, size_t n)
{
    char cut[128];
    cut_text(cut, text, n);
    tThrow(rvalue_error(string_file, line, cut));
}

}  // namespace

void stringRValueError(int line, const volatile char* text, size_t n) { raise_rvalue(line, text, n); }

void stringRValueError(int line, const volatile wchar_t* text, size_t n) { raise_rvalue(line, text, n); }

void stringUnderflow(int line) { tThrow(underflow_error(string_file, line, "kub::string integer underflow")); }

void stringOverflow(int line) { tThrow(overflow_error(string_file, line, "kub::string integer overflow")); }

void stringOutOfRange(int line, size_t pos, size_t length)
{
    // Inside impl this call resolves to impl::throwOutOfRange. The limits reported are 0 and the
    // length.
    throwOutOfRange(string_file, line, static_cast<ptrdiff_t>(pos), 0, static_cast<ptrdiff_t>(length));
}

// Returns the number of bytes written, or 0 when the unit has no UTF-8 form. 0x00E9 gives the two
// bytes C3 A9, and 0x1F600 gives F0 9F 98 80. Above 0x10FFFF neither branch runs, so end still
// equals out and the result is 0.
size_t wideUnitToUTF8(wchar_t unit, unsigned char (&out)[6])
{
    uint32_t u = static_cast<uint32_t>(unit);
    utf8* end = out;
    if (u <= 0xFFFF) {
        const ucs2 c = static_cast<ucs2>(u);
        const ucs2* at;
        if (UC::convertFromUTF16(&c, &c + 1, at, out, out + 6, end) != UC::Success)
            return 0;
    } else if (u <= 0x10FFFF) {
        // One 32-bit unit holds the whole character: its four bytes, not
        // those of its low 16 bits.
        const ucs4 c = u;
        const ucs4* at;
        if (UC::convertFromUCS4(&c, &c + 1, at, out, out + 6, end) != UC::Success)
            return 0;
    }
    return static_cast<size_t>(end - out);
}

// Shows the low 16 bits as two hex pairs between '@' signs, so 0x110000 becomes "@00 00@". The
// seven characters carry no NUL, which is why the caller writes them by array length.
void wideUnitFallback(wchar_t unit, char (&out)[7])
{
    const char* hex = hexCharTable(true);
    uint32_t u = static_cast<uint32_t>(unit);
    out[0] = '@';
    out[1] = hex[(u >> 12) & 15];
    out[2] = hex[(u >> 8) & 15];
    out[3] = ' ';
    out[4] = hex[(u >> 4) & 15];
    out[5] = hex[u & 15];
    out[6] = '@';
}

namespace {

allocator& getStringAddAllocator()
{
    // Released at process exit by the handle's destructor.
    static const allocator_handle handle(
        allocator::global_allocator().createSubAllocator("kub::impl::StringAdd", tovi_component(0)));
    return *handle.get();
}

struct StringAddAllocProvider {
    StringAddAllocProvider() { getStringAddAllocator(); }
};

// Its constructor creates the sum allocator during static initialization. An earlier request from
// another static initializer also works, since the function-local static is built on first use.
const StringAddAllocProvider PROVIDE_STRING_ADD_ALLOCATOR;

}  // namespace

allocator& StringAddAllocator::get_allocator() { return getStringAddAllocator(); }

}  // namespace impl

ostream& operator<<(ostream& os, const string& s) { return impl::ostreamWrite(os, s.data(), int(s.size())); }

ostream& operator<<(ostream& os, const wstring& s)
{
    const wchar_t* const units = s.data();
    for (size_t i = 0; i < s.size(); ++i) {
        unsigned char bytes[6];
        const size_t n = impl::wideUnitToUTF8(units[i], bytes);
        if (n != 0) {
            impl::ostreamWrite(os, reinterpret_cast<const char*>(bytes), int(n));
            continue;
        }
        char fallback[7];
        impl::wideUnitFallback(units[i], fallback);
        for (const char& c : fallback)
            impl::ostreamInsert(os, &c, 1);
    }
    return os;
}

namespace {

template <class CharT>
ostream& insertSum(ostream& os, const impl::StringAdd<CharT, char_traits<CharT> >& add)
{
    const basic_string<CharT> text(add, impl::StringAddAllocator::get_allocator());
    return os << text;
}

}  // namespace

ostream& operator<<(ostream& os, const impl::StringAdd<char, char_traits<char> >& add) { return insertSum(os, add); }

ostream& operator<<(ostream& os, const impl::StringAdd<wchar_t, char_traits<wchar_t> >& add)
{
    return insertSum(os, add);
}

// The explicit instantiations emit the members defined out of class for both character types in
// this one place.
template class basic_string<char>;
template class basic_string<wchar_t>;

}  // namespace kub
