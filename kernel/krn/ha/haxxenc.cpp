// Base64/base64url encoder and base64/base64url/base16 decoders.
#include "kernel/krn/ha/haxxenc.h"

#include <stdint.h>
#include <string.h>

namespace {

// Encodes bytes as base64 and decodes base64 and base16, for two text types, through one encoder
// and two decoders. The public functions fix the text type and codec; encode and decode check the
// selector against kAlphabets, take digits or a reverse table from its row and hand over to the
// worker. Results are 0 for success, -1 for unusable pointers, -2 for an unfit selector, -3 for
// too little room, -4 for an unaccepted character and -5 for an incomplete group. The output
// length is zeroed first and set only on success, so after a failure it is 0 even if some bytes
// were written.
const char kBase64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
// Differs from kBase64 only in the digits for 62 and 63.
const char kBase64Url[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

// All three classes are negative, so the decoders can recognise a digit by v >= 0 alone.
enum : signed char { RT_OTHER = -1, RT_SPACE = -2, RT_PAD = -3 };

// The value of a digit is its position in digits, so 'A' gives 0. The same character can differ by
// alphabet: '+' is 62 with kBase64 but RT_OTHER with kBase64Url.
constexpr signed char b64_entry(unsigned c, const char* digits)
{
    for (unsigned i = 0; i < 64; ++i)
        if (static_cast<unsigned char>(digits[i]) == c)
            return static_cast<signed char>(i);
    if (c == ' ' || c == '\t' || c == '\r' || c == '\n')
        return RT_SPACE;
    return c == '=' ? RT_PAD : RT_OTHER;
}

// Accepts both letter cases. There is no padding class here, so '=' counts as foreign.
constexpr signed char b16_entry(unsigned c)
{
    if (c >= '0' && c <= '9')
        return static_cast<signed char>(c - '0');
    if (c >= 'A' && c <= 'F')
        return static_cast<signed char>(c - 'A' + 10);
    if (c >= 'a' && c <= 'f')
        return static_cast<signed char>(c - 'a' + 10);
    if (c == ' ' || c == '\t' || c == '\r' || c == '\n')
        return RT_SPACE;
    return RT_OTHER;
}

// One-argument forms, because the table macros below call their f with the character code only.
constexpr signed char b64(unsigned c) { return b64_entry(c, kBase64); }
constexpr signed char b64url(unsigned c) { return b64_entry(c, kBase64Url); }
constexpr signed char b16(unsigned c) { return b16_entry(c); }

} // namespace

// The tables are spelled out entry by entry at compile time so that no decoder
// ever sees a half-filled table (no lazy fill, nothing to run before main).
#define HA_R4(f, b) f(b), f(b + 1), f(b + 2), f(b + 3)
#define HA_R16(f, b) HA_R4(f, b), HA_R4(f, b + 4), HA_R4(f, b + 8), HA_R4(f, b + 12)
#define HA_R64(f, b) HA_R16(f, b), HA_R16(f, b + 16), HA_R16(f, b + 32), HA_R16(f, b + 48)
// Four blocks of 64 give one entry for each of the 256 byte values, so an unsigned byte can index
// a table without a range check.
#define HA_TABLE(f) { HA_R64(f, 0u), HA_R64(f, 64u), HA_R64(f, 128u), HA_R64(f, 192u) }

extern "C" {
const signed char rtable_b64_b7[256] = HA_TABLE(b64);
const signed char rtable_b64_uc[256] = HA_TABLE(b64);
const signed char rtable_b64_utf8[256] = HA_TABLE(b64);
const signed char rtable_b64url_b7[256] = HA_TABLE(b64url);
const signed char rtable_b64url_uc[256] = HA_TABLE(b64url);
const signed char rtable_b64url_utf8[256] = HA_TABLE(b64url);
const signed char rtable_b16_b7[256] = HA_TABLE(b16);
const signed char rtable_b16_uc[256] = HA_TABLE(b16);
const signed char rtable_b16_utf8[256] = HA_TABLE(b16);
// Constantly 1, so the test in decode does not lead to a call of ha_initialize_rtables.
const int rtables_initialized = 1;
}

#undef HA_TABLE
#undef HA_R64
#undef HA_R16
#undef HA_R4

void ha_initialize_rtables(void) {}

namespace {

const unsigned FLAG_SKIP_SPACE = 1;
// Includes the space bit. The decoders compare both bits, so a flag value of 2 alone does not skip
// foreign characters.
const unsigned FLAG_SKIP_FOREIGN = 3;

// All room is checked before the first write, so a -3 leaves dst untouched. No terminator is
// written.
int enc_base64(const unsigned char* src, unsigned int len, const char* alphabet,
               unsigned int line_len, const char* brk, unsigned char* dst,
               unsigned int dst_max, unsigned int* dst_len)
{
    // Rounds up to whole groups of 4: 1 byte needs 4 characters, 4 bytes need 8. The 64-bit type
    // keeps a length near the 32-bit limit from wrapping.
    const uint64_t need = (static_cast<uint64_t>(len) + 2) / 3 * 4;
    if (need > dst_max)
        return -3;
    size_t brk_len = 0;
    if (line_len != 0) {
        if (brk == nullptr)
            return -1;
        brk_len = strlen(brk);
        // A break follows each line, the last one included: 8 characters in lines of 4 with a
        // 2-byte break need 12 bytes. Dividing the remaining room avoids overflow in a product. If
        // line_len is not a multiple of 4, this count may be higher than the breaks really
        // written, never lower.
        const uint64_t lines = (need + line_len - 1) / line_len;
        if (brk_len != 0 && lines > (dst_max - need) / brk_len)
            return -3;
    }
    if (dst == nullptr && need != 0)
        return -1;

    unsigned int w = 0;
    uint64_t in_line = 0;
    // Breaks fall only between groups, so a line_len of 6 yields lines of 8 characters.
    auto end_group = [&]() {
        if (line_len == 0)
            return;
        in_line += 4;
        if (in_line >= line_len) {
            memcpy(dst + w, brk, brk_len);
            w += static_cast<unsigned int>(brk_len);
            in_line = 0;
        }
    };
    unsigned int i = 0;
    for (; len - i >= 3; i += 3) {
        // Three bytes form one 24-bit number that is cut into four 6-bit digits: "Man" is
        // 0x4D616E, giving 19, 22, 5, 46, hence "TWFu".
        const uint32_t g = uint32_t(src[i]) << 16 | uint32_t(src[i + 1]) << 8 | src[i + 2];
        dst[w++] = static_cast<unsigned char>(alphabet[g >> 18]);
        dst[w++] = static_cast<unsigned char>(alphabet[(g >> 12) & 63]);
        dst[w++] = static_cast<unsigned char>(alphabet[(g >> 6) & 63]);
        dst[w++] = static_cast<unsigned char>(alphabet[g & 63]);
        end_group();
    }
    // One or two bytes are left over. Missing bits are zero and '=' fills the group: "M" becomes
    // "TQ==" and "Ma" becomes "TWE=".
    if (i < len) {
        const bool two = len - i == 2;
        const uint32_t g = uint32_t(src[i]) << 16 | (two ? uint32_t(src[i + 1]) << 8 : 0u);
        dst[w++] = static_cast<unsigned char>(alphabet[g >> 18]);
        dst[w++] = static_cast<unsigned char>(alphabet[(g >> 12) & 63]);
        dst[w++] = two ? static_cast<unsigned char>(alphabet[(g >> 6) & 63]) : '=';
        dst[w++] = '=';
        end_group();
    }
    // Ends a last line that is shorter than line_len. After a full line in_line is 0 again, so no
    // second break is added.
    if (in_line != 0) {
        memcpy(dst + w, brk, brk_len);
        w += static_cast<unsigned int>(brk_len);
    }
    *dst_len = w;
    return 0;
}

// *stop is an offset into src: after the last complete group, moved on success
// or on a -4 for input left after the padding.
int dec_base64(const unsigned char* src, unsigned int len, const signed char* rt,
               unsigned int flags, unsigned char* dst, unsigned int room,
               unsigned int* dst_len, unsigned int* stop)
{
    unsigned char q[4];
    // k counts the digits waiting in q, w the bytes written and i the input read. Skipped
    // characters leave k alone, so a group may be spread across line breaks.
    unsigned int k = 0, w = 0, i = 0;
    for (; i < len; ++i) {
        const signed char v = rt[src[i]];
        if (v >= 0) {
            q[k++] = static_cast<unsigned char>(v);
            if (k == 4) {
                // w never exceeds room, so the subtraction cannot wrap. Groups already decoded
                // stay in dst when this fails.
                if (room - w < 3)
                    return -3;
                // The casts cut off the bits that belong to the previous byte. For "TWFu" the
                // first byte is 19 << 2 | 22 >> 4 = 77, which is 'M'.
                dst[w++] = static_cast<unsigned char>(q[0] << 2 | q[1] >> 4);
                dst[w++] = static_cast<unsigned char>(q[1] << 4 | q[2] >> 2);
                dst[w++] = static_cast<unsigned char>(q[2] << 6 | q[3]);
                k = 0;
                *stop = i + 1;
            }
        } else if (v == RT_PAD) {
            // The first '=' ends the digits; i stays on it for the padding checks below.
            break;
        } else if (v == RT_SPACE) {
            if (!(flags & FLAG_SKIP_SPACE))
                return -4;
        } else if ((flags & FLAG_SKIP_FOREIGN) != FLAG_SKIP_FOREIGN) {
            return -4;
        }
    }
    // The input ended without padding, so pending digits are an error: "TWE" gives -5 although
    // "TWE=" is accepted.
    if (i == len) {
        if (k != 0)
            return -5;
        *stop = len;
        *dst_len = w;
        return 0;
    }
    unsigned int after = i + 1;
    // Three digits carry 18 bits, of which two bytes use 16; the two spare bits are ignored.
    if (k == 3) {
        if (room - w < 2)
            return -3;
        dst[w++] = static_cast<unsigned char>(q[0] << 2 | q[1] >> 4);
        dst[w++] = static_cast<unsigned char>(q[1] << 4 | q[2] >> 2);
    } else if (k == 2) {
        if (room - w < 1)
            return -3;
        dst[w++] = static_cast<unsigned char>(q[0] << 2 | q[1] >> 4);
        // Two digits need a second '=' directly behind the first; a space between them gives -5
        // whatever the flags say.
        if (after == len || src[after] != '=')
            return -5;
        ++after;
    }
    // With 0 or 1 digit pending the padding just ends the data; a lone digit
    // carries fewer than 8 bits and is dropped.
    *stop = after;
    // With FLAG_SKIP_SPACE set, the call succeeds without reading what follows the padding, and
    // *stop tells where that begins.
    if (after < len && !(flags & FLAG_SKIP_SPACE))
        return -4;
    *dst_len = w;
    return 0;
}

int dec_base16(const unsigned char* src, unsigned int len, const signed char* rt,
               unsigned int flags, unsigned char* dst, unsigned int room,
               unsigned int* dst_len, unsigned int* stop)
{
    unsigned int w = 0;
    // -1 means that no first digit is waiting; it cannot be confused with a digit value of 0 to
    // 15.
    int high = -1;
    for (unsigned int i = 0; i < len; ++i) {
        const signed char v = rt[src[i]];
        if (v >= 0) {
            if (high < 0) {
                high = v;
                continue;
            }
            if (room - w < 1)
                return -3;
            // The first digit of a pair is the upper half: "4d" gives 4 << 4 | 13 = 0x4D. *stop
            // moves only after such a pair, so skipped characters at the end are not included in
            // it.
            dst[w++] = static_cast<unsigned char>(high << 4 | v);
            high = -1;
            *stop = i + 1;
        } else if (v == RT_SPACE) {
            if (!(flags & FLAG_SKIP_SPACE))
                return -4;
        } else if ((flags & FLAG_SKIP_FOREIGN) != FLAG_SKIP_FOREIGN) {
            return -4;
        }
    }
    // An odd number of digits leaves half a byte, which is refused.
    if (high >= 0)
        return -5;
    *dst_len = w;
    return 0;
}

// What each selector serves: the text form (UC or byte text), the codec and its tables.
struct AlphabetRow {
    bool uc;
    bool base16;
    const signed char* rt;
    // Null in the base16 rows, which encode cannot obtain because it asks served for base64 only.
    const char* digits;
};

// served uses the selector's number as the index, so the order of the rows must follow the
// selector values.
const AlphabetRow kAlphabets[] = {
    {false, false, nullptr, nullptr},
    {false, false, rtable_b64_b7, kBase64},            // ALPHABET_B7_BASE64
    {false, false, rtable_b64url_b7, kBase64Url},      // ALPHABET_B7_BASE64URL
    {false, false, rtable_b64_utf8, kBase64},          // ALPHABET_UTF8_BASE64
    {false, false, rtable_b64url_utf8, kBase64Url},    // ALPHABET_UTF8_BASE64URL
    {true, false, rtable_b64_uc, kBase64},             // ALPHABET_UC_BASE64
    {true, false, rtable_b64url_uc, kBase64Url},       // ALPHABET_UC_BASE64URL
    {false, true, rtable_b16_b7, nullptr},             // ALPHABET_B7_BASE16
    {false, true, rtable_b16_utf8, nullptr},           // ALPHABET_UTF8_BASE16
    {true, true, rtable_b16_uc, nullptr},              // ALPHABET_UC_BASE16
};

const AlphabetRow* served(ha_alphabet_et sel, bool uc, bool base16)
{
    // As an unsigned number a negative selector becomes large and fails the range check. Row 0 is
    // a placeholder and is refused as well.
    const unsigned idx = static_cast<unsigned>(sel);
    if (idx == 0 || idx >= sizeof kAlphabets / sizeof kAlphabets[0])
        return nullptr;
    const AlphabetRow* row = &kAlphabets[idx];
    // A selector for the other text type or codec gives null, which callers turn into -2. Plain
    // base64 and base64url are not told apart here, so either suits a base64 function.
    return row->uc == uc && row->base16 == base16 ? row : nullptr;
}

int encode(const unsigned char* src, unsigned int len, ha_alphabet_et sel, bool uc,
           unsigned int line_len, const char* brk, unsigned char* dst,
           unsigned int dst_max, unsigned int* dst_len)
{
    if (dst_len == nullptr)
        return -1;
    *dst_len = 0;
    // Comes before the selector check, so a null source of length 0 succeeds even with an unfit
    // selector; decode checks the selector first.
    if (src == nullptr)
        return len == 0 ? 0 : -1;
    const AlphabetRow* row = served(sel, uc, false);
    if (row == nullptr)
        return -2;
    return enc_base64(src, len, row->digits, line_len, brk, dst, dst_max, dst_len);
}

template <class Ch>
int decode(bool base16, const Ch* src, unsigned int len, ha_alphabet_et sel, bool uc,
           unsigned int flags, unsigned char* dst, unsigned int dst_max,
           unsigned int* dst_len, const Ch** src_stop)
{
    if (dst_len == nullptr)
        return -1;
    *dst_len = 0;
    // Set before the remaining checks, so an early failure reports that nothing was consumed.
    if (src_stop != nullptr)
        *src_stop = src;
    const AlphabetRow* row = served(sel, uc, base16);
    if (row == nullptr)
        return -2;
    if (src == nullptr)
        return len == 0 ? 0 : -1;
    // A null dst is accepted with dst_max 0, but this is no length query: the first group that
    // yields bytes ends in -3.
    if (dst == nullptr && dst_max != 0)
        return -1;
    if (!rtables_initialized)
        ha_initialize_rtables();
    unsigned int stop = 0;
    // The tables need an index from 0 to 255; reading through a signed character type could make
    // it negative.
    const unsigned char* bytes = reinterpret_cast<const unsigned char*>(src);
    const int rc = base16 ? dec_base16(bytes, len, row->rt, flags, dst, dst_max, dst_len, &stop)
                          : dec_base64(bytes, len, row->rt, flags, dst, dst_max, dst_len, &stop);
    // Also set after a decoder error, so the caller can see how far the input was consumed. The
    // offset counts bytes, which matches src only while Ch is one byte wide.
    if (src_stop != nullptr)
        *src_stop = src + stop;
    return rc;
}

} // namespace

// The break string may be null when p_line_length is 0, as haBase64EncodeDigest passes it.
int haEncBase64UC(const unsigned char* p_src, unsigned int p_src_len,
                  ha_alphabet_et p_alphabet_sel, unsigned int p_line_length,
                  const QOR_UC* p_linebreak_string, QOR_UC* p_dst,
                  unsigned int p_dst_max, unsigned int* pp_dst_len)
{
    return encode(p_src, p_src_len, p_alphabet_sel, true, p_line_length, p_linebreak_string,
                  reinterpret_cast<unsigned char*>(p_dst), p_dst_max, pp_dst_len);
}

int haEncBase64SB(const unsigned char* p_src, unsigned int p_src_len,
                  ha_alphabet_et p_alphabet_sel, unsigned int p_line_length,
                  const unsigned char* p_linebreak_string, unsigned char* p_dst,
                  unsigned int p_dst_max, unsigned int* pp_dst_len)
{
    return encode(p_src, p_src_len, p_alphabet_sel, false, p_line_length,
                  reinterpret_cast<const char*>(p_linebreak_string), p_dst, p_dst_max,
                  pp_dst_len);
}

int haDecBase64UC(const QOR_UC* p_src, unsigned int p_src_len, ha_alphabet_et p_alphabet_sel,
                  unsigned int p_flags, unsigned char* p_dst, unsigned int p_dst_max,
                  unsigned int* pp_dst_len, const QOR_UC** pp_src_stop)
{
    return decode(false, p_src, p_src_len, p_alphabet_sel, true, p_flags, p_dst,
                  p_dst_max, pp_dst_len, pp_src_stop);
}

int haDecBase64SB(const unsigned char* p_src, unsigned int p_src_len,
                  ha_alphabet_et p_alphabet_sel, unsigned int p_flags, unsigned char* p_dst,
                  unsigned int p_dst_max, unsigned int* pp_dst_len,
                  const unsigned char** pp_src_stop)
{
    return decode(false, p_src, p_src_len, p_alphabet_sel, false, p_flags, p_dst,
                  p_dst_max, pp_dst_len, pp_src_stop);
}

int haDecBase16UC(const QOR_UC* p_src, unsigned int p_src_len, ha_alphabet_et p_alphabet_sel,
                  unsigned int p_flags, unsigned char* p_dst, unsigned int p_dst_max,
                  unsigned int* pp_dst_len, const QOR_UC** pp_src_stop)
{
    return decode(true, p_src, p_src_len, p_alphabet_sel, true, p_flags, p_dst,
                  p_dst_max, pp_dst_len, pp_src_stop);
}

// The true selects dec_base16 and the false demands a byte-text row, so a base64 or UC selector
// ends in -2.
int haDecBase16SB(const unsigned char* p_src, unsigned int p_src_len,
                  ha_alphabet_et p_alphabet_sel, unsigned int p_flags, unsigned char* p_dst,
                  unsigned int p_dst_max, unsigned int* pp_dst_len,
                  const unsigned char** pp_src_stop)
{
    return decode(true, p_src, p_src_len, p_alphabet_sel, false, p_flags, p_dst,
                  p_dst_max, pp_dst_len, pp_src_stop);
}
