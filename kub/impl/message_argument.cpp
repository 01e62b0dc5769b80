// Text forms of message arguments.
#include "kub/ext/message_argument"

#include <cstdint>
#include <cstring>

#include "kub/ext/buffer_stream"
#include "kub/ext/numconv"

namespace kub {
namespace impl {

namespace {

// Bytes of a text shown as hexadecimal pairs: 341 pairs and their blanks
// make 1022 characters.
const size_t hex_dump_bytes = 341;
// The buffer of an exception's long text, NUL included.
const size_t exception_text_size = 2048;

template <class T>
const char* integerText(T v, bool hex, char* buf)
{
    if (!hex)
        return itoa<T>(v, buf, 10, 0);
    buf[0] = '0';
    buf[1] = 'x';
    itoa<T>(v, buf + 2, 16, 0);
    return buf;
}

}  // namespace

const char* msgarg_format(bool v, bool hex, char* buf)
{
    std::strcpy(buf, hex ? (v ? "1" : "0") : (v ? "true" : "false"));
    return buf;
}

const char* msgarg_format(char v, bool hex, char* buf)
{
    if (hex)
        return integerText(v, true, buf);
    buf[0] = v;
    buf[1] = '\0';
    return buf;
}

const char* msgarg_format(unsigned char v, bool hex, char* buf) { return msgarg_format(char(v), hex, buf); }
const char* msgarg_format(int v, bool hex, char* buf) { return integerText(v, hex, buf); }
const char* msgarg_format(unsigned int v, bool hex, char* buf) { return integerText(v, hex, buf); }
const char* msgarg_format(long long v, bool hex, char* buf) { return integerText(v, hex, buf); }
const char* msgarg_format(unsigned long long v, bool hex, char* buf) { return integerText(v, hex, buf); }

const char* msgarg_format(double v, bool, char* buf)
{
    if (dtoa(v, 12, buf, msgarg_buf_size) == nullptr)
        std::strcpy(buf, "NaN");
    return buf;
}

const char* msgarg_format(const void* v, bool, char* buf)
{
    buf[0] = '0';
    buf[1] = 'x';
    // A 64-bit field, so that the text does not depend on the pointer width.
    itoa<unsigned long long>(reinterpret_cast<uintptr_t>(v), buf + 2, 16, 16);
    buf[18] = '\0';
    return buf;
}

void msgarg_attach(exception& e, const char* name, const char* value, bool hex, bool force)
{
    if (value == nullptr)
        return;
    if (!hex) {
        e.define_argument(name, value, force);
        return;
    }
    const char* const digits = hexCharTable(true);
    char dump[hex_dump_bytes * 3];
    char* out = dump;
    for (size_t i = 0; i < hex_dump_bytes && value[i] != '\0'; ++i) {
        const unsigned char c = static_cast<unsigned char>(value[i]);
        if (i != 0)
            *out++ = ' ';
        *out++ = digits[c >> 4];
        *out++ = digits[c & 15];
    }
    *out = '\0';
    e.define_argument(name, dump, force);
}

// The long text is taken whole into a fixed buffer (no allocation) and cut
// to what it holds; printing marks the argument processed.
void msgarg_attach(exception& e, const char* name, const exception& value, bool, bool force)
{
    buffer_stream<exception_text_size> text;
    value.print(text.getStream());
    e.define_argument(name, text.c_str(), force);
}

}  // namespace impl
}  // namespace kub
