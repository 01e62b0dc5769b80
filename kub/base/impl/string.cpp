// The raising side of the string checks, and the string-sum allocator.
#include "kub/string"

#include <cstdio>

#include "kub/exception"
#include "kub/ext/numconv"
#include "kub/impl/uc.h"

namespace kub {
namespace impl {

namespace {

const char string_file[] = "kub/string";

// The view's text as the error shows it: at most 127 units, ending at a NUL;
// a wide unit above 255 becomes '?'.
template <class CharT>
void cut_text(char (&out)[128], const volatile CharT* text, size_t n)
{
    size_t k = 0;
    if (text != nullptr) {
        for (; k < n && k < 127; ++k) {
            CharT c = text[k];
            if (c == 0)
                break;
            uint32_t u = static_cast<uint32_t>(c) & (sizeof(CharT) == 1 ? 0xFFu : 0xFFFFFFFFu);
            out[k] = u > 255 ? '?' : static_cast<char>(u);
        }
    }
    out[k] = '\0';
}

// --- seam: until the exception class families exist, the string errors are
// raised as kub::exception with the numbers, texts and arguments of
// kub::rvalue_error, kub::underflow_error, kub::overflow_error and
// kub::out_of_range. Replace these bodies by the class throws when they land.
[[noreturn]] void raise(int line, int err_no, const char* text)
{
    exception e(string_file, line, err_no, text, __builtin_return_address(0));
    tThrow(e);
}

template <class CharT>
[[noreturn]] void raise_rvalue(int line, const volatile CharT* text, size_t n)
{
    char cut[128];
    cut_text(cut, text, n);
    exception e(string_file, line, kub__ERR_KUB_RVALUE_CAST(), __builtin_return_address(0));
    e.define_argument("STR", cut, false);
    tThrow(e);
}
// --- end of seam

}  // namespace

void stringRValueError(int line, const volatile char* text, size_t n) { raise_rvalue(line, text, n); }

void stringRValueError(int line, const volatile wchar_t* text, size_t n) { raise_rvalue(line, text, n); }

void stringUnderflow(int line) { raise(line, kub__ERR_KUB_UNDERFLOW().error_no(), "kub::string integer underflow"); }

void stringOverflow(int line) { raise(line, kub__ERR_KUB_INT_OVERFLOW().error_no(), "kub::string integer overflow"); }

void stringOutOfRange(int line, size_t pos, size_t length)
{
    // seam: kub::throwOutOfRange(string_file, line, pos, 0, length)
    char idx[16], end[16];
    std::snprintf(idx, sizeof idx, "%d", static_cast<int>(pos));
    std::snprintf(end, sizeof end, "%d", static_cast<int>(length));
    exception e(string_file, line, kub__ERR_KUB_OUTOFRANGE(), __builtin_return_address(0));
    e.define_argument("IDX", idx, false);
    e.define_argument("BEG", "0", false);
    e.define_argument("END", end, false);
    tThrow(e);
}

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

const StringAddAllocProvider PROVIDE_STRING_ADD_ALLOCATOR;

}  // namespace

allocator& StringAddAllocator::get_allocator() { return getStringAddAllocator(); }

}  // namespace impl

template class basic_string<char>;
template class basic_string<wchar_t>;

}  // namespace kub
