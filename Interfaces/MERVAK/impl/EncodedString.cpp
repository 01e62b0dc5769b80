/*
 * Implements a byte string tagged with its encoding, and the readers that walk its characters.
 * Text enters through set, which scans and copies it, or through append, which copies bytes of the
 * same encoding and converts others straight into the room behind the present text. Counting,
 * prefix and suffix tests and mixed comparisons go through withReader, which turns the run-time
 * encoding into a reader type. The byte length, the buffer and the cached count have to change
 * together: a count of 0 beside a nonzero length means that the count is not known.
 */
#include "Interfaces/MERVAK/impl/EncodedString.h"

#include <cstring>

#include "Interfaces/MERVAK/impl/support/char_error_registry.h"
#include "Interfaces/MERVAK/impl/support/legacy_units.h"
#include "Interfaces/MERVAK/impl/support/legacy_utf8_seq.h"
#include "Interfaces/MERVAK/impl/support/stringconversion.h"
#include "Interfaces/MERVAK/impl/support/stringinfo.h"
#include "kub/new"
#include "kub/stdexcept"

namespace support {
namespace UC {

namespace {

// A fixed-width unit, or 0 when it is cut off by the end.
template <int Width, bool Swapped>
uint32_t readUnit(const unsigned char* pos, const unsigned char* end)
{
    // Compares the bytes left, so no pointer past end is ever formed; pos == end also gives 0
    // here.
    if (end - pos < Width)
        return 0;
    return Width == 1 ? *pos : Width == 2 ? legacy::units::load16(pos, Swapped) : legacy::units::load32(pos, Swapped);
}

const unsigned char* stepUnit(const unsigned char* pos, const unsigned char* end, int width)
{
    // Clamping to end lets a loop up to atEnd() finish on odd lengths: three bytes of UCS-2 take
    // two steps, one of 2 bytes and one of 1.
    return end - pos < width ? end : pos + width;
}

// The character at pos as the conversions judge it: its value, with *step
// its bytes; damaged_character and the rest of the text when it is cut or
// damaged; 0 and no step at the end.
template <bool Cesu>
uint32_t readSequence(const unsigned char* pos, const unsigned char* end, size_t* step)
{
    if (pos == end) {
        *step = 0;
        return 0;
    }
    const size_t avail = size_t(end - pos);
    unsigned n = 0;
    uint32_t v = 0;
    legacy::utf8seq::Judgement j;
    // A CESU-8 character may be a pair of surrogates, so its judge also delivers the value. The
    // UTF-8 judge gives only the length, and decode runs only on a sequence found whole.
    if (Cesu) {
        j = legacy::utf8seq::judgeCesu(pos, avail, &n, &v);
    } else {
        j = legacy::utf8seq::judge(pos, avail, &n);
        if (j == legacy::utf8seq::Whole)
            v = legacy::utf8seq::decode(pos, n);
    }
    // Stepping over all that is left makes damage the last character a reader gives, so loops end
    // there and the damaged tail counts as one.
    if (j != legacy::utf8seq::Whole) {
        *step = avail;
        return damaged_character;
    }
    *step = n;
    return v;
}

}  // namespace

// The header only declares these two operators, so an encoding needs a line below before a reader
// for it links. Encodings 6 and 7 have none, and withReader must not name them.
#define FIXED_READER(E, Width, Swapped)                                                          \
    template <>                                                                                  \
    uint32_t char_iterator<E>::operator*() const                                                 \
    {                                                                                            \
        return readUnit<Width, Swapped>(m_pos, m_end);                                           \
    }                                                                                            \
    template <>                                                                                  \
    char_iterator<E>& char_iterator<E>::operator++()                                             \
    {                                                                                            \
        m_pos = stepUnit(m_pos, m_end, Width);                                                   \
        return *this;                                                                            \
    }

// Arguments are the encoding's number, its unit width in bytes and whether the unit is loaded
// swapped.
FIXED_READER(1, 1, false)
FIXED_READER(2, 2, false)
FIXED_READER(3, 2, true)
FIXED_READER(8, 4, false)
FIXED_READER(9, 4, true)
#undef FIXED_READER

#define SEQUENCE_READER(E, Cesu)                                                                 \
    template <>                                                                                  \
    uint32_t char_iterator<E>::operator*() const                                                 \
    {                                                                                            \
        size_t step = 0;                                                                         \
        return readSequence<Cesu>(m_pos, m_end, &step);                                          \
    }                                                                                            \
    template <>                                                                                  \
    char_iterator<E>& char_iterator<E>::operator++()                                             \
    {                                                                                            \
        size_t step = 0;                                                                         \
        readSequence<Cesu>(m_pos, m_end, &step);                                                 \
        m_pos += step;                                                                           \
        return *this;                                                                            \
    }

SEQUENCE_READER(4, false)
SEQUENCE_READER(5, true)
#undef SEQUENCE_READER

}  // namespace UC
}  // namespace support

namespace MERVAK {

namespace {

using support::UC::char_encoding;
using support::UC::char_iterator;

const char kFile[] = "Interfaces/MERVAK/impl/EncodedString.cpp";

// Read by every null string; as long as the widest terminator.
const char emptyBuffer[4] = {};

// Below this limit a terminator of up to 4 bytes can be added without overflow, and even a doubled
// length, at most 2147483646, still fits MERVAK_Length.
const MERVAK_Length kMaxText = 0x40000000;
const MERVAK_Length kLengthToTerminator = -3;
const MERVAK_Length kUnsupported = -4;
const MERVAK_Length kTooLong = -1;

[[noreturn]] void throwInvalidEncoding(int line)
{
    kub::tThrow(support::UC::invalid_character_encoding(kFile, line));
}

// A length that no string may reach; buffer sizes are MERVAK_Length.
MERVAK_Length checkedSize(int64_t n, int line)
{
    // Callers must do their sum or product in int64_t; done in 32 bits it would have wrapped
    // before this test. INT32_MAX itself passes.
    if (n > INT32_MAX)
        kub::tThrow(kub::invalid_argument(kFile, line));
    return MERVAK_Length(n);
}

// A length in another encoding, or kTooLong past what MERVAK_Length holds:
// append builds texts past set's 1 GiB, and a pair can double them.
MERVAK_Length heldLength(uint64_t n) { return n > uint64_t(INT32_MAX) ? kTooLong : MERVAK_Length(n); }

template <int E>
char_iterator<E> reader(const char* p, MERVAK_Length n)
{
    // Unsigned bytes keep values from 0x80 up from turning negative when they widen to a character
    // value.
    const unsigned char* b = reinterpret_cast<const unsigned char*>(p);
    return char_iterator<E>(b, b + n);
}

// Runs f(reader) with the reader of encoding e over [p, p + n); throws for an
// encoding without one among 1 to 5 (and 8, 9 when wide is set).
template <class F>
auto withReader(MERVAK_StringEncoding e, const char* p, MERVAK_Length n, bool wide, F f, int line)
{
    // f is compiled for each reader named here, also the wide ones when wide is false, and the
    // deduced return type demands that every one of these calls returns the same type.
    switch (e) {
    case MERVAK_StringEncodingType::Ascii:
        return f(reader<1>(p, n));
    case MERVAK_StringEncodingType::UCS2:
        return f(reader<2>(p, n));
    case MERVAK_StringEncodingType::UCS2Swapped:
        return f(reader<3>(p, n));
    case MERVAK_StringEncodingType::UTF8:
        return f(reader<4>(p, n));
    case MERVAK_StringEncodingType::CESU8:
        return f(reader<5>(p, n));
    case MERVAK_StringEncodingType::UCS4BE:
        // Only strlen() asks for the wide readers; the prefix, suffix and comparison functions
        // pass false and so end in the throw below for UCS-4.
        if (wide)
            return f(reader<8>(p, n));
        break;
    case MERVAK_StringEncodingType::UCS4LE:
        if (wide)
            return f(reader<9>(p, n));
        break;
    default:
        break;
    }
    throwInvalidEncoding(line);
}

// The steps of a reader to its end; *whole is false where the last step
// took damage, whose step takes along whatever text follows it.
template <class Reader>
MERVAK_Length countSteps(Reader r, bool* whole)
{
    // last trails r by one step and so ends on the final character. The UTF-8 bytes 41 C3 give two
    // steps, the second damaged, so the result is 2 with *whole false. Readers of fixed units skip
    // the damage test, since there 0xFFFFFFFF is simply a unit's value.
    MERVAK_Length n = 0;
    Reader last = r;
    for (; !r.atEnd(); ++r, ++n)
        last = r;
    *whole = n == 0 || !Reader::decodes || *last != support::UC::damaged_character;
    return n;
}

// Reader of a NUL-terminated single-byte text.
char_iterator<1> textReader(const char* s)
{
    // Each byte stands for the character of the same value, so byte E9 matches U+00E9 in a string
    // of another encoding.
    const unsigned char* b = reinterpret_cast<const unsigned char*>(s);
    return char_iterator<1>(b, b + std::strlen(s));
}

}  // namespace

MERVAK_Length EncodedString::terminatorWidth(MERVAK_StringEncoding encoding)
{
    // Every reservation and every zeroing of a terminator relies on these widths. A width above 4
    // would also need a larger emptyBuffer, from which null strings copy their terminator.
    switch (encoding) {
    case MERVAK_StringEncodingType::UCS2:
    case MERVAK_StringEncodingType::UCS2Swapped:
    case MERVAK_StringEncodingType::UTF16BE:
    case MERVAK_StringEncodingType::UTF16LE:
        return 2;
    case MERVAK_StringEncodingType::UCS4BE:
    case MERVAK_StringEncodingType::UCS4LE:
        return 4;
    default:
        return 1;
    }
}

EncodedString::EncodedString(kub::allocator& allocator) : EncodedString(MERVAK_StringEncodingType::Ascii, allocator)
{
}

// Nothing is allocated here. The encoding counts even while the string is null, because append
// converts to it.
EncodedString::EncodedString(MERVAK_StringEncoding encoding, kub::allocator& allocator)
    : m_allocator(allocator),
      m_buffer(nullptr),
      m_length_in_bytes(0),
      m_bufsize(0),
      m_encoding_type(encoding),
      m_strlen(0),
      m_isEmpty(true)
{
}

// By the time set runs, the delegated constructor has finished, so a throw from set still runs the
// destructor and frees any buffer.
EncodedString::EncodedString(const void* text, MERVAK_Length length, MERVAK_StringEncoding encoding,
                             kub::allocator& allocator)
    : EncodedString(encoding, allocator)
{
    set(text, length, encoding);
}

EncodedString::EncodedString(const void* text, MERVAK_StringEncoding encoding, kub::allocator& allocator)
    : EncodedString(text, kLengthToTerminator, encoding, allocator)
{
}

EncodedString::EncodedString(const EncodedString& other, kub::allocator& allocator)
    : EncodedString(other.m_encoding_type, allocator)
{
    // A copy of a null string stays null and takes over just the encoding.
    if (other.m_isEmpty)
        return;
    // The bytes as they are: a string may hold text that set would cut (a
    // character cut by shrink, a zero unit a conversion put in).
    const MERVAK_Length need = other.m_length_in_bytes + terminatorWidth(m_encoding_type);
    // The block is exactly the text and its terminator, without the spare room that expand gives.
    m_buffer = static_cast<char*>(m_allocator.allocate(size_t(need)));
    std::memcpy(m_buffer, other.buffer(), size_t(need));
    m_bufsize = need;
    m_length_in_bytes = other.m_length_in_bytes;
    // Equal bytes give an equal count, so a cached one can be carried over; 0 leaves it to
    // strlen().
    m_strlen = other.m_strlen;
    m_isEmpty = false;
}

// The bytes are tagged Ascii with no conversion, whatever encoding the caller had in mind.
EncodedString::EncodedString(const kub::string& text, kub::allocator& allocator)
    : EncodedString(text.c_str(), MERVAK_Length(text.size()), MERVAK_StringEncodingType::Ascii, allocator)
{
}

// Relies on wchar_t being four bytes in little-endian order. The product is formed in 64 bits:
// 536870912 characters would need 2147483648 bytes, one more than INT32_MAX, and are refused.
EncodedString::EncodedString(const kub::wstring& text, kub::allocator& allocator)
    : EncodedString(text.c_str(), checkedSize(int64_t(text.size()) * 4, __LINE__), MERVAK_StringEncodingType::UCS4LE,
                    allocator)
{
}

EncodedString::~EncodedString()
{
    // Only a reference to the allocator is held, so the allocator has to outlive the string.
    if (m_buffer)
        m_allocator.deallocate(m_buffer);
}

const char* EncodedString::buffer() const { return m_buffer ? m_buffer : emptyBuffer; }

// Takes ownership of block, which must come from m_allocator and already hold whatever is to be
// kept, as the old text is freed here. Length, count and m_isEmpty are left to the caller.
void EncodedString::replaceBuffer(char* block, MERVAK_Length size)
{
    if (m_buffer)
        m_allocator.deallocate(m_buffer);
    m_buffer = block;
    m_bufsize = size;
}

void EncodedString::set(const void* text, MERVAK_Length length, MERVAK_StringEncoding encoding)
{
    // A null pointer is stored as empty text, so the string still gets a buffer and is no longer
    // null.
    if (!text) {
        text = emptyBuffer;
        length = 0;
    }
    size_t chars = 0, bytes = 0;
    // For terminated text the limit is the largest 32-bit count, which leaves it to the terminator
    // to end the scan.
    const size_t limit = length == kLengthToTerminator ? 0xFFFFFFFFu : size_t(uint32_t(length));
    support::UC::stringInfo(char_encoding(encoding), text, limit, true, &chars, &bytes, nullptr, nullptr, nullptr);
    // Tested before any member changes, so a throw leaves the string as it was, and before bytes
    // is narrowed to MERVAK_Length.
    if (bytes >= size_t(kMaxText))
        kub::tThrow(kub::invalid_argument(kFile, __LINE__));
    // The width of the new encoding, which may differ from that of the text being replaced.
    const MERVAK_Length T = terminatorWidth(encoding);
    const MERVAK_Length need = MERVAK_Length(bytes) + T;
    if (need > m_bufsize) {
        // Allocation and copy come before the old buffer is released: a failed allocation then
        // changes nothing, and text may point into that old buffer.
        char* block = static_cast<char*>(m_allocator.allocate(size_t(need)));
        std::memcpy(block, text, bytes);
        replaceBuffer(block, need);
    } else {
        // memmove, because text may lie inside this very buffer and overlap the target.
        std::memmove(m_buffer, text, bytes);
    }
    std::memset(m_buffer + bytes, 0, size_t(T));
    m_encoding_type = encoding;
    m_length_in_bytes = MERVAK_Length(bytes);
    // The scan counts each half of a CESU-8 surrogate pair and goes on past
    // an overlong form; the reader counts the pair once and stops at the
    // form, so UTF-8 and CESU-8 counts are left to strlen().
    const bool sequences = encoding == MERVAK_StringEncodingType::UTF8 || encoding == MERVAK_StringEncodingType::CESU8;
    m_strlen = sequences ? 0 : MERVAK_Length(chars);
    m_isEmpty = false;
}

void EncodedString::expand(MERVAK_Length newsize)
{
    // Asking for 0 bytes or fewer leaves a null string null, as its m_bufsize is 0.
    if (m_bufsize >= newsize)
        return;
    // Never less than the text and its terminator, which are copied below: a
    // null string may be asked for less than its terminator's width.
    const MERVAK_Length need = m_length_in_bytes + terminatorWidth(m_encoding_type);
    const MERVAK_Length exact = newsize > need ? newsize : need;
    // Sizes double from 32 so that repeated small appends seldom reallocate: 100 bytes get 128.
    // Twelve doublings stop at 131072, and a larger request such as 200000 gets exactly its size.
    MERVAK_Length size = 32;
    for (int doublings = 0; size < exact && doublings < 12; ++doublings)
        size *= 2;
    if (size < exact)
        size = exact;
    char* block = nullptr;
    try {
        block = static_cast<char*>(m_allocator.allocate(size_t(size)));
    } catch (const kub::bad_alloc& e) {
        // The spare room is a convenience, so a failed allocation is tried once more without it.
        // When there was none, the same request would only be repeated, and the exception goes on.
        // Nothing has changed in the string by then.
        if (size == exact)
            throw;
        e.mark_processed();
        size = exact;
        block = static_cast<char*>(m_allocator.allocate(size_t(size)));
    }
    // Reads through buffer() because a null string has no m_buffer; its terminator then comes from
    // emptyBuffer.
    std::memcpy(block, buffer(), size_t(need));
    replaceBuffer(block, size);
    m_isEmpty = false;
}

bool EncodedString::append(const EncodedString& str)
{
    // Appending a null string changes nothing, so a null target stays null too.
    if (!str.m_buffer)
        return true;
    // Source and target would be one buffer, and the copied terminator would make the two ranges
    // of the memcpy overlap. A separate copy avoids that.
    if (&str == this) {
        const EncodedString copy(str, m_allocator);
        return append(copy);
    }
    const MERVAK_Length T = terminatorWidth(m_encoding_type);
    if (str.m_encoding_type == m_encoding_type) {
        expand(checkedSize(int64_t(m_length_in_bytes) + str.m_length_in_bytes + T, __LINE__));
        // The terminator of str comes along and closes the joined text.
        std::memcpy(m_buffer + m_length_in_bytes, str.m_buffer, size_t(str.m_length_in_bytes + T));
        m_length_in_bytes += str.m_length_in_bytes;
        // Counts add up only when both are known, 3 and 4 giving 7. Otherwise 0 makes strlen()
        // count again.
        m_strlen = m_strlen != 0 && str.m_strlen != 0 ? m_strlen + str.m_strlen : 0;
        return true;
    }
    if (str.m_length_in_bytes == 0) {
        // Nothing to convert; a destination of only a terminator's room would
        // report the empty text as cut.
        expand(m_length_in_bytes + T);
        return true;
    }
    // Four bytes for each source byte cover the widest growth, a single-byte character becoming a
    // UCS-4 unit: 10 Ascii bytes reserve 40 + 4.
    const MERVAK_Length room = checkedSize(int64_t(str.m_length_in_bytes) * 4 + T, __LINE__);
    expand(checkedSize(int64_t(m_length_in_bytes) + room, __LINE__));
    size_t written = 0;
    // Writes directly behind the present text, over its terminator, which spares a second buffer.
    const kub::UC::ConversionResult rc = support::UC::convertString(
        char_encoding(m_encoding_type), m_buffer + m_length_in_bytes, size_t(room), &written, true,
        char_encoding(str.m_encoding_type), str.m_buffer, size_t(str.m_length_in_bytes), nullptr);
    if (rc == kub::UC::Success) {
        // written includes the new terminator. Appending Ascii "ab" to a UCS-2 string writes 6
        // bytes and adds 4 to the length.
        m_length_in_bytes += MERVAK_Length(written) - T;
        m_strlen = 0;
        return true;
    }
    // The attempt may have overwritten the old terminator, so it is put back. The length was never
    // raised, which keeps the earlier text; the larger buffer stays.
    std::memset(m_buffer + m_length_in_bytes, 0, size_t(T));
    return false;
}

bool EncodedString::append(const void* to_add, MERVAK_StringEncoding encoding, MERVAK_Length length)
{
    // The temporary owns its bytes before this string grows, so to_add may point into this
    // string's own buffer. It also applies set's cuts and its size limit.
    const EncodedString tmp(to_add, length, encoding, m_allocator);
    return append(tmp);
}

void EncodedString::shrink(MERVAK_Length length)
{
    // Works in bytes and may cut a character in two: C3 A9 shrunk to 1 leaves a lone C3. Negative
    // lengths and lengths not below the present one are ignored, which also keeps a null string,
    // of length 0, away from its missing buffer.
    if (m_length_in_bytes > length && length >= 0) {
        std::memset(m_buffer + length, 0, size_t(terminatorWidth(m_encoding_type)));
        m_length_in_bytes = length;
        m_strlen = 0;
    }
}

MERVAK_Length EncodedString::strlen() const
{
    // With no bytes, 0 is the true count; with bytes, it means that nothing is cached.
    if (m_strlen != 0 || m_length_in_bytes == 0)
        return m_strlen;
    switch (m_encoding_type) {
    case MERVAK_StringEncodingType::Ascii:
    case MERVAK_StringEncodingType::UCS2:
    case MERVAK_StringEncodingType::UCS2Swapped:
    case MERVAK_StringEncodingType::UTF8:
    case MERVAK_StringEncodingType::CESU8:
    case MERVAK_StringEncodingType::UCS4BE:
    case MERVAK_StringEncodingType::UCS4LE: {
        // Only the count of text that ends with a whole character is kept (a
        // terminator is one unit wide): damage, or a unit cut short, reads on
        // into what a same-encoding append puts behind it, and such an append
        // adds the two counts.
        bool whole = false;
        const MERVAK_Length n = withReader(
            m_encoding_type, buffer(), m_length_in_bytes, true, [&whole](auto r) { return countSteps(r, &whole); },
            __LINE__);
        // Three bytes of UCS-2 return 2 but are not cached, since 3 % 2 leaves a cut unit that a
        // later append would complete.
        if (whole && m_length_in_bytes % terminatorWidth(m_encoding_type) == 0)
            m_strlen = n;
        return n;
    }
    // UTF-16 has no reader here, so its count is reported as 0 even when there are bytes.
    default:
        return 0;
    }
}

MERVAK_Length EncodedString::byteLengthInEncoding(MERVAK_StringEncoding encoding, const CodePage*) const
{
    typedef MERVAK_StringEncodingType T;
    // The one answer that holds for every encoding, also those without any conversion below.
    if (encoding == m_encoding_type)
        return m_length_in_bytes;
    const size_t n = size_t(m_length_in_bytes);
    switch (m_encoding_type) {
    case T::Ascii:
        if (encoding == T::UTF8)
            return heldLength(support::UC::utf8ByteLength(char_encoding(m_encoding_type), buffer(), n));
        if (encoding == T::UCS2 || encoding == T::UCS2Swapped)
            return heldLength(2 * uint64_t(n));
        return kUnsupported;
    case T::UCS2:
    case T::UCS2Swapped:
        // One Ascii byte for each 2-byte unit; swapping the byte order, handled next, leaves the
        // length as it is.
        if (encoding == T::Ascii)
            return strlen();
        if (encoding == T::UCS2 || encoding == T::UCS2Swapped)
            return m_length_in_bytes;
        // One byte more pairs a final odd byte with the terminator's first zero byte.
        return heldLength(support::UC::utf8ByteLength(char_encoding(m_encoding_type), buffer(), n + 1));
    // Lengths follow from the character count: C3 A9 41 holds 2 characters, which gives 2 bytes in
    // Ascii and 4 in UCS-2.
    case T::UTF8:
        if (encoding == T::Ascii)
            return strlen();
        if (encoding == T::UCS2 || encoding == T::UCS2Swapped)
            return heldLength(2 * uint64_t(strlen()));
        return kUnsupported;
    default:
        return kUnsupported;
    }
}

MERVAK_Retcode EncodedString::copy(void* targetbuffer, MERVAK_StringEncoding& encoding, MERVAK_Length buffersize,
                                   MERVAK_Length* bufferlength) const
{
    const MERVAK_Length T = terminatorWidth(m_encoding_type);
    // Without room for even a terminator, neither the target nor encoding is written. The test
    // also catches negative sizes and keeps buffersize - T below from going negative.
    if (buffersize < T) {
        if (bufferlength)
            *bufferlength = m_length_in_bytes;
        return MERVAK_DATA_TRUNC;
    }
    const bool fits = m_length_in_bytes <= buffersize - T;
    // The cut is made by bytes, not characters. A UCS-2 text of 6 bytes in a buffer of 6 gives 4
    // bytes of text and 2 of terminator.
    const MERVAK_Length n = fits ? m_length_in_bytes : buffersize - T;
    char* out = static_cast<char*>(targetbuffer);
    std::memcpy(out, buffer(), size_t(n));
    std::memset(out + n, 0, size_t(T));
    encoding = m_encoding_type;
    // Both branches report the full text length without its terminator, so a caller told of
    // truncation knows how much more room to bring.
    if (bufferlength)
        *bufferlength = fits ? n : m_length_in_bytes;
    return fits ? MERVAK_OK : MERVAK_DATA_TRUNC;
}

MERVAK_Retcode EncodedString::convert(void* buffer, MERVAK_StringEncoding encoding, MERVAK_Length buffersize,
                                      MERVAK_Length* bufferlength, const CodePage* codepage, bool terminate) const
{
    // No pair more than doubles a text, so only one past set's limit can
    // need more than MERVAK_Length holds; such a conversion could never fit.
    if (m_length_in_bytes >= kMaxText && byteLengthInEncoding(encoding, codepage) == kTooLong)
        return MERVAK_NOT_OK;
    const MERVAK_Length T = terminatorWidth(encoding);
    // Nothing is written to the buffer in this case; only the length needed is reported.
    if (terminate && buffersize < T) {
        if (bufferlength)
            *bufferlength = byteLengthInEncoding(encoding, codepage);
        return MERVAK_DATA_TRUNC;
    }
    if (encoding == m_encoding_type) {
        // copy reports the encoding through a reference; here it is known already, so a local
        // takes it.
        MERVAK_StringEncoding own = encoding;
        return copy(buffer, own, buffersize, bufferlength);
    }
    size_t written = 0;
    // A negative size is passed as 0, since the cast to size_t would make it a huge one.
    const kub::UC::ConversionResult rc = support::UC::convertString(
        char_encoding(encoding), buffer, size_t(buffersize < 0 ? 0 : buffersize), &written, terminate,
        char_encoding(m_encoding_type), this->buffer(), size_t(m_length_in_bytes), nullptr);
    switch (rc) {
    case kub::UC::Success:
        // The reported length leaves out the terminator: Ascii "ab" to UCS-2 writes 6 bytes with
        // terminate and reports 4.
        if (bufferlength)
            *bufferlength = MERVAK_Length(written) - (terminate ? T : 0);
        return MERVAK_OK;
    case kub::UC::TargetExhausted: {
        if (bufferlength)
            *bufferlength = byteLengthInEncoding(encoding, codepage);
        // A buffer smaller than the terminator is zeroed whole.
        const MERVAK_Length zeros = buffersize < T ? (buffersize < 0 ? 0 : buffersize) : T;
        // Zeroes the last bytes of the buffer, so that cut text still ends in a terminator: for
        // UCS-2 in 5 bytes, those at offsets 3 and 4.
        std::memset(static_cast<char*>(buffer) + (buffersize - zeros), 0, size_t(zeros));
        return MERVAK_DATA_TRUNC;
    }
    default:
        return MERVAK_NOT_OK;
    }
}

void EncodedString::convert(kub::string& target, MERVAK_StringEncoding targetEncoding) const
{
    // Recurses just once, because tmp already has the target encoding. When the conversion fails,
    // tmp holds empty text and target ends up empty.
    if (targetEncoding != m_encoding_type) {
        EncodedString tmp(targetEncoding, m_allocator);
        tmp.append(*this);
        tmp.convert(target, targetEncoding);
        return;
    }
    // Only encodings made of single bytes go into a kub::string; for the others target is emptied.
    switch (m_encoding_type) {
    case MERVAK_StringEncodingType::Ascii:
    case MERVAK_StringEncodingType::UTF8:
    case MERVAK_StringEncodingType::CESU8:
        target.assign(buffer(), size_t(m_length_in_bytes));
        break;
    default:
        target.clear();
        break;
    }
}

bool EncodedString::startsWith(const char* str) const
{
    return withReader(
        m_encoding_type, buffer(), m_length_in_bytes, false,
        [str](auto r) {
            // Compares character values, not bytes, so "A" matches the UCS-2 unit 0x0041. The end
            // of str decides, so an empty str is a prefix of any text that can be read.
            for (char_iterator<1> s = textReader(str); !s.atEnd(); ++s, ++r) {
                if (r.atEnd() || *r != *s)
                    return false;
            }
            return true;
        },
        __LINE__);
}

bool EncodedString::endsWith(const char* suffix) const
{
    const size_t n = std::strlen(suffix);
    // Counted in characters, because a byte offset from the end would not fit encodings of varying
    // width. UTF-8 68 C3 A9 6C 6C 6F has 5, so for the suffix "lo" the reader skips 3 and compares
    // the rest.
    const MERVAK_Length count = strlen();
    // Keeps skip below from becoming negative.
    if (size_t(count) < n)
        return false;
    return withReader(
        m_encoding_type, buffer(), m_length_in_bytes, false,
        [suffix, skip = count - MERVAK_Length(n)](auto r) {
            for (MERVAK_Length i = 0; i < skip; ++i)
                ++r;
            return support::UC::char_iterator_compare(r, textReader(suffix)) == 0;
        },
        __LINE__);
}

int EncodedString::compare(const EncodedString& a, const EncodedString& b)
{
    typedef MERVAK_StringEncodingType T;
    // Narrower than withReader: CESU-8 has a reader but is refused here. Testing both sides first
    // makes the outcome independent of which argument has the unsupported encoding.
    const auto comparable = [](MERVAK_StringEncoding e) {
        return e == T::Ascii || e == T::UCS2 || e == T::UCS2Swapped || e == T::UTF8;
    };
    if (!comparable(a.m_encoding_type) || !comparable(b.m_encoding_type))
        throwInvalidEncoding(__LINE__);
    if (a.m_encoding_type == T::Ascii && b.m_encoding_type == T::Ascii) {
        const unsigned char* x = reinterpret_cast<const unsigned char*>(a.buffer());
        const unsigned char* y = reinterpret_cast<const unsigned char*>(b.buffer());
        // The terminators end this loop, so no length is needed.
        for (; *x != 0 && *x == *y; ++x, ++y) {
        }
        // The result is the difference of the bytes, "a" against "c" giving -2, whereas the path
        // below gives -1, 0 or 1. Callers may rely on the sign alone.
        return int(*x) - int(*y);
    }
    // The outer call fixes the reader type for a, the inner one that for b, so each pair of
    // encodings gets its own loop. Values are compared: UTF-8 C3 A9 equals the UCS-2 unit 0x00E9.
    return withReader(
        a.m_encoding_type, a.buffer(), a.m_length_in_bytes, false,
        [&b](auto ra) {
            return withReader(
                b.m_encoding_type, b.buffer(), b.m_length_in_bytes, false,
                [ra](auto rb) { return support::UC::char_iterator_compare(ra, rb); }, __LINE__);
        },
        __LINE__);
}

kub::ostream& operator<<(kub::ostream& stream, MERVAK_StringEncoding encoding)
{
    // Indexed by the encoding's number, so the order must follow the enumeration. A null entry has
    // no name and prints as unknown, as 6 does with "(unknown 6)".
    static const char* const names[] = {nullptr,     "ASCII",     "UCS2 (BE)", "UCS2 (LE) (native)", "UTF8",
                                        "CESU8",     nullptr,     nullptr,     "UCS4 (BE)",          "UCS4 (LE) (native)"};
    // As unsigned, a negative value becomes a large one and fails the bounds test.
    const unsigned i = unsigned(encoding);
    if (i < sizeof names / sizeof names[0] && names[i])
        return kub::operator<<(stream, names[i]);
    kub::operator<<(stream, "(unknown ");
    // Without the cast to int this would call the same operator again, without end.
    stream << int(encoding);
    return kub::operator<<(stream, ")");
}

// The qualified call reaches the library's operator; a plain << could find this function itself.
kub::ostream& operator<<(kub::ostream& stream, const char* text) { return kub::operator<<(stream, text); }

}  // namespace MERVAK
