// MERVAK::EncodedString: the client library's byte string that knows its
// character encoding.
//
// A string owns one buffer from the allocator given at construction and keeps
// its text always followed by a terminator of the encoding's width (1, 2 or
// 4 zero bytes). It is null (isEmpty(), no buffer) until the first set,
// append or expand and never becomes null again; a null string reads as
// empty text through buffer(). A copy holds the same bytes as its original,
// also text that set would cut (a character cut by shrink, a zero unit that
// a conversion put in). The character count is cached where the text
// ends with a whole character, so that it depends on the bytes alone: damage
// at the end reads on into what is appended behind it. Text can be set
// in the seven encodings that have a conversion descriptor (ASCII, UTF-8,
// CESU-8, UCS-2 and UCS-4 of both byte orders); conversions run through
// support::UC::convertString. No locking: one thread at a time.
//
// Failures: set of 1 GiB or more throws kub::invalid_argument (the string
// unchanged), and so does an append whose room could pass what MERVAK_Length
// holds; allocation failures throw kub::bad_alloc; a conversion that
// fails makes append return false (content kept) and convert return
// MERVAK_NOT_OK; startsWith, endsWith and compare throw
// support::UC::invalid_character_encoding for encodings they do not read.
#ifndef MERVAK_IMPL_ENCODED_STRING_H
#define MERVAK_IMPL_ENCODED_STRING_H

#include <cstdint>

#include "kub/memory"
#include "kub/ostream"
#include "kub/string"

typedef int32_t MERVAK_Length;
typedef int MERVAK_Retcode;
enum { MERVAK_OK = 0, MERVAK_NOT_OK = 1, MERVAK_DATA_TRUNC = 2 };

class MERVAK_StringEncodingType {
public:
    enum Encoding {
        Unknown = 0,
        Ascii = 1,
        UCS2 = 2,
        UCS2BE = 2,
        UCS2Swapped = 3,
        UCS2LE = 3,
        UTF8 = 4,
        CESU8 = 5,
        UTF16BE = 6,
        UTF16LE = 7,
        UCS4BE = 8,
        UCS4LE = 9
    };
};
typedef MERVAK_StringEncodingType::Encoding MERVAK_StringEncoding;

namespace support {
namespace UC {

// What a UTF-8 or CESU-8 reader gives for a sequence that the conversions
// would not take: no character has this value (UTF-8 forms end at
// 0x7FFFFFFF), so such text equals no valid text. Only a six-byte sequence
// led by 0xFF reads the same; the bytes tell them apart in a comparison.
const uint32_t damaged_character = 0xFFFFFFFF;

// Reads characters of encoding E between two byte positions as unsigned
// 32-bit values; at m_end it reads 0 and stays. A fixed-width unit cut off by
// the end reads as 0 and steps to m_end. UTF-8 and CESU-8 sequences are judged
// as the conversions judge them: "C0 80" reads as U+0000, a CESU-8 surrogate
// pair as its code point; a sequence cut by the end or damaged (no lead byte,
// a byte that is no continuation, an overlong form, a lone surrogate in
// CESU-8) reads as damaged_character and steps to m_end, as a conversion
// stops there. Nothing past m_end is read.
template <int E>
class char_iterator {
public:
    // Whether the reader decodes sequences of bytes (UTF-8, CESU-8).
    static const bool decodes = E == 4 || E == 5;

    char_iterator(const unsigned char* pos, const unsigned char* end) : m_pos(pos), m_end(end) {}
    uint32_t operator*() const;
    char_iterator& operator++();
    bool operator==(const char_iterator& o) const { return m_pos == o.m_pos; }
    bool operator!=(const char_iterator& o) const { return m_pos != o.m_pos; }
    const unsigned char* position() const { return m_pos; }
    const unsigned char* end() const { return m_end; }
    bool atEnd() const { return m_pos == m_end; }

    const unsigned char* m_pos;
    const unsigned char* m_end;
};

// The bytes of [a, a_end) against those of [b, b_end): -1, 0 or 1, a
// shorter run that begins the other one first.
inline int compare_bytes(const unsigned char* a, const unsigned char* a_end, const unsigned char* b,
                         const unsigned char* b_end)
{
    for (; a != a_end && b != b_end; ++a, ++b) {
        if (*a != *b)
            return *a < *b ? -1 : 1;
    }
    return a != a_end ? 1 : b != b_end ? -1 : 0;
}

// Compares two readers character by character: -1 or 1 at the first
// unequal pair or when one ends first, 0 when both end together. Where both
// texts are damaged at the same character, their bytes from there decide, so
// only the same bytes compare equal.
template <int EA, int EB>
int char_iterator_compare(char_iterator<EA> a, char_iterator<EB> b)
{
    for (;; ++a, ++b) {
        if (a.atEnd())
            return b.atEnd() ? 0 : -1;
        if (b.atEnd())
            return 1;
        const uint32_t x = *a, y = *b;
        if (x != y)
            return x < y ? -1 : 1;
        if (x == damaged_character && char_iterator<EA>::decodes && char_iterator<EB>::decodes)
            return compare_bytes(a.position(), a.end(), b.position(), b.end());
    }
}

}  // namespace UC
}  // namespace support

namespace MERVAK {

// A single-byte code page; encoded-string conversions accept one and do not consult it.
struct CodePage {
    const char* name;
    uint16_t map[256];
    uint16_t mapchar;
};

class EncodedString {
public:
    explicit EncodedString(kub::allocator& allocator);
    EncodedString(MERVAK_StringEncoding encoding, kub::allocator& allocator);
    EncodedString(const void* text, MERVAK_Length length, MERVAK_StringEncoding encoding, kub::allocator& allocator);
    EncodedString(const void* text, MERVAK_StringEncoding encoding, kub::allocator& allocator);
    EncodedString(const EncodedString& other, kub::allocator& allocator);
    EncodedString(const kub::string& text, kub::allocator& allocator);
    EncodedString(const kub::wstring& text, kub::allocator& allocator);
    ~EncodedString();

    EncodedString(const EncodedString&) = delete;
    EncodedString& operator=(const EncodedString&) = delete;

    // The text followed by its terminator; for a null string a shared,
    // read-only block of zero bytes.
    const char* buffer() const;
    MERVAK_Length length() const { return m_length_in_bytes; }
    MERVAK_StringEncoding encoding() const { return m_encoding_type; }
    bool isEmpty() const { return m_isEmpty; }

    // Length -3: the text ends at its terminator. Keeps the leading text up to
    // a terminator, a corrupted or cut character, or length bytes.
    void set(const void* buffer, MERVAK_Length length, MERVAK_StringEncoding encoding);
    bool append(const EncodedString& str);
    bool append(const void* to_add, MERVAK_StringEncoding encoding, MERVAK_Length length);
    // Room for at least newsize bytes, terminator included.
    void expand(MERVAK_Length newsize);
    void shrink(MERVAK_Length length);

    MERVAK_Length strlen() const;
    // -1 when the length is past what MERVAK_Length holds (append builds text
    // past set's 1 GiB); -4 when the pair is not supported.
    MERVAK_Length byteLengthInEncoding(MERVAK_StringEncoding encoding, const CodePage* codePage) const;
    MERVAK_Retcode copy(void* targetbuffer, MERVAK_StringEncoding& encoding, MERVAK_Length buffersize,
                        MERVAK_Length* bufferlength) const;
    // MERVAK_DATA_TRUNC puts the length needed, byteLengthInEncoding's, in
    // *bufferlength. A text whose length there is -1 is refused with
    // MERVAK_NOT_OK, and neither the buffer nor *bufferlength is written.
    MERVAK_Retcode convert(void* buffer, MERVAK_StringEncoding encoding, MERVAK_Length buffersize,
                           MERVAK_Length* bufferlength, const CodePage* codepage, bool terminate) const;
    void convert(kub::string& target, MERVAK_StringEncoding targetEncoding) const;

    bool startsWith(const char* str) const;
    bool endsWith(const char* suffix) const;
    static int compare(const EncodedString& a, const EncodedString& b);

    // Bytes of the terminator of an encoding (1 for values outside the enumeration).
    static MERVAK_Length terminatorWidth(MERVAK_StringEncoding encoding);

private:
    void replaceBuffer(char* block, MERVAK_Length size);

    kub::allocator& m_allocator;
    char* m_buffer;
    MERVAK_Length m_length_in_bytes;
    MERVAK_Length m_bufsize;
    MERVAK_StringEncoding m_encoding_type;
    mutable MERVAK_Length m_strlen;
    bool m_isEmpty;
};

kub::ostream& operator<<(kub::ostream& stream, MERVAK_StringEncoding encoding);
kub::ostream& operator<<(kub::ostream& stream, const char* text);

}  // namespace MERVAK

#endif
