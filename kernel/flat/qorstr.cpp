/*
 * Handles blank-padded fields by reducing them to a significant length and then treating the rest
 * as plain bytes. strflen supplies that length to the copies into terminated strings, to strfeql
 * and to both orderings, which finish in orderFields. The uniform-filler tests share allEqual, and
 * the two word copies share copyWord. The searches at the end take explicit lengths or measure
 * terminated strings first, and return pointers into the caller's own buffer.
 */
#include "kernel/flat/qorstr.h"

#include <cstdlib>
#include <cstring>
#include <cwchar>

namespace {

const QOR_CHAR kBlank = ' ';

inline unsigned byteOf(const QOR_CHAR* p, int i) { return static_cast<unsigned char>(p[i]); }

// Negative lengths read as empty fields.
inline int lengthOf(int len) { return len > 0 ? len : 0; }

// Scanned from the end; a length of 0 or less (INT_MIN too) is all equal.
bool allEqual(const QOR_RAW* p, QOR_RAW filler, int len)
{
    for (int i = len; i > 0; --i)
        if (p[i - 1] != filler)
            return false;
    return true;
}

// Shared tail of the orderings once both significant lengths are known.
int orderFields(const QOR_CHAR* a, int la, const QOR_CHAR* b, int lb)
{
    const int common = la < lb ? la : lb;
    for (int i = 0; i < common; ++i) {
        // Bytes are ordered as unsigned, so 0x80 and above sort after ASCII even where char is
        // signed.
        if (a[i] != b[i])
            return byteOf(a, i) < byteOf(b, i) ? -1 : 1;
    }
    if (la == lb)
        return 0;
    // With equal common parts the first extra byte decides: "abc" against "ab" gives 99, the code
    // of 'c', and the reverse gives -99.
    return la > lb ? static_cast<int>(byteOf(a, common)) : -static_cast<int>(byteOf(b, common));
}

// The destination needs p_len + 1 bytes, since a word that fills p_len is still terminated. A
// leading blank, or a p_len of 0 or less, gives an empty string and 0.
template <class Byte>
int copyWord(Byte* p_to, const Byte* p_from, int p_len)
{
    int n = 0;
    while (n < p_len && p_from[n] != Byte(' ') && p_from[n] != Byte(0)) {
        p_to[n] = p_from[n];
        ++n;
    }
    p_to[n] = Byte(0);
    return n;
}

} // namespace

// Walks back from the end over blanks only, so inner blanks and NUL bytes count: "a b" followed by
// two blanks, with p_len 5, gives 3.
int strflen(const QOR_CHAR* p_str, int p_len)
{
    if (p_str == nullptr || p_len < 1)
        return 0;
    int n = p_len;
    while (n > 0 && p_str[n - 1] == kBlank)
        --n;
    return n;
}

void strfcpy(QOR_CHAR* p_to, const QOR_UC* p_from, int p_len)
{
    if (p_to == nullptr || p_len <= 0)
        return;
    // strnlen looks at no more than p_len bytes, so p_from needs no terminator when it fills the
    // field. A null p_from leaves n at 0 and the field becomes all blanks.
    std::size_t n = p_from == nullptr ? 0 : strnlen(p_from, static_cast<std::size_t>(p_len));
    // The empty literal stands in because memcpy must not be given a null pointer, even for 0
    // bytes.
    std::memcpy(p_to, p_from == nullptr ? "" : p_from, n);
    std::memset(p_to + n, kBlank, static_cast<std::size_t>(p_len) - n);
}

void strffcpy(QOR_CHAR* p_to, int p_to_len, const QOR_CHAR* p_from, int p_from_len)
{
    if (p_to == nullptr || p_to_len <= 0)
        return;
    if (p_from == nullptr) {
        // A null source with length 0 leaves p_to untouched; with another length it blanks the
        // field. A non-null source of length 0 also blanks it, further down.
        if (p_from_len != 0)
            std::memset(p_to, kBlank, static_cast<std::size_t>(p_to_len));
        return;
    }
    const int from = lengthOf(p_from_len);
    const int n = from < p_to_len ? from : p_to_len;
    // memmove allows the two fields to overlap; the padding must follow it, or it could overwrite
    // source bytes not yet moved.
    std::memmove(p_to, p_from, static_cast<std::size_t>(n));
    std::memset(p_to + n, kBlank, static_cast<std::size_t>(p_to_len - n));
}

void strzcpy(QOR_UC* p_to, const QOR_CHAR* p_from, int p_len)
{
    // A null p_from or a p_len below 1 gives 0 here, so p_to still becomes an empty string.
    const int n = strflen(p_from, p_len);
    if (n > 0)
        std::memmove(p_to, p_from, static_cast<std::size_t>(n));
    p_to[n] = 0;
}

void strz3cpy(QOR_UC* p_to, int p_tolen, const QOR_CHAR* p_from, int p_fromlen,
              QOR_BOOL* pp_it_fits)
{
    const int used = strflen(p_from, p_fromlen);
    QOR_BOOL fits = 0;
    // Trailing blanks do not count against the room: "ab" padded to 4 bytes fits a p_tolen of 3.
    // The comparison is strict to keep a place for the terminator.
    if (used < p_tolen) {
        if (used > 0)
            std::memmove(p_to, p_from, static_cast<std::size_t>(used));
        p_to[used] = 0;
        fits = 1;
    } else {
        // Here used is at least p_tolen, so p_from surely holds the p_tolen - 1 bytes taken. With
        // p_tolen 0 or less nothing is written.
        if (p_tolen >= 2)
            std::memmove(p_to, p_from, static_cast<std::size_t>(p_tolen - 1));
        if (p_tolen >= 1)
            p_to[p_tolen - 1] = 0;
    }
    if (pp_it_fits != nullptr)
        *pp_it_fits = fits;
}

int strz2cpy(QOR_UC* p_to, QOR_CHAR* p_from, int p_len) { return copyWord(p_to, p_from, p_len); }

int strz2cpyR(QOR_RAW* p_to, QOR_RAW* p_from, int p_len) { return copyWord(p_to, p_from, p_len); }

QOR_BOOL strfempty(const QOR_CHAR* p_test, int p_len)
{
    return allEqual(reinterpret_cast<const QOR_RAW*>(p_test), kBlank, p_len);
}

QOR_BOOL strfall(QOR_CHAR* p_test, QOR_CHAR p_filler, int p_length)
{
    return allEqual(reinterpret_cast<const QOR_RAW*>(p_test), static_cast<QOR_RAW>(p_filler),
                    p_length);
}

QOR_BOOL strfallR(QOR_RAW* p_test, QOR_RAW p_filler, int p_length)
{
    return allEqual(p_test, p_filler, p_length);
}

QOR_CHAR* strfchr(QOR_CHAR* p_test, QOR_CHAR p_search, int p_len)
{
    if (p_len <= 0)
        return nullptr;
    // The search covers the whole field, so a NUL byte does not end it and blanks can be found in
    // the padding.
    return static_cast<QOR_CHAR*>(std::memchr(p_test, p_search, static_cast<std::size_t>(p_len)));
}

QOR_BOOL strfeql(const QOR_CHAR* p_to, const QOR_UC* p_from, int p_len)
{
    // Two null pointers are equal; one null pointer equals nothing else, not even an empty text.
    if (p_to == nullptr || p_from == nullptr)
        return static_cast<const void*>(p_to) == static_cast<const void*>(p_from);
    const std::size_t lt = static_cast<std::size_t>(strflen(p_to, p_len));
    // The lengths are compared first, which keeps memcmp inside both texts. A field "ab" padded to
    // 4 bytes equals "ab" but not "ab" with a blank after it.
    return std::strlen(p_from) == lt && std::memcmp(p_to, p_from, lt) == 0;
}

QOR_BOOL strffeql(const QOR_CHAR* p_to, int p_to_len, const QOR_CHAR* p_from, int p_from_len)
{
    if (p_to == nullptr || p_from == nullptr)
        return p_to == p_from;
    const int lt = lengthOf(p_to_len);
    const int lf = lengthOf(p_from_len);
    const int common = lt < lf ? lt : lf;
    if (std::memcmp(p_to, p_from, static_cast<std::size_t>(common)) != 0)
        return 0;
    // The longer field may only have blanks left: "ab" in 2 bytes equals "ab" in 5, as the last 3
    // bytes are blank.
    return lt >= lf ? strfempty(p_to + common, lt - common) : strfempty(p_from + common, lf - common);
}

int strfcmp(const QOR_CHAR* p_to, const QOR_UC* p_from, int p_len)
{
    const bool toUsable = p_to != nullptr && p_len > 0;
    if (toUsable && p_from != nullptr)
        return orderFields(p_to, strflen(p_to, p_len), p_from,
                           static_cast<int>(std::strlen(p_from)));
    // Against a null p_from the first byte is returned even when it is padding: an all-blank field
    // gives 32 here, but 0 against an empty string.
    if (toUsable)
        return static_cast<int>(byteOf(p_to, 0));
    if (p_from != nullptr)
        return -static_cast<int>(byteOf(p_from, 0));
    return 0;
}

int strffcmp(const QOR_CHAR* p_to, int p_to_len, const QOR_CHAR* p_from, int p_from_len)
{
    const bool toUsable = p_to != nullptr && p_to_len > 0;
    if (toUsable && p_from != nullptr && p_from_len > 0)
        return orderFields(p_to, strflen(p_to, p_to_len), p_from, strflen(p_from, p_from_len));
    if (toUsable)
        return static_cast<int>(byteOf(p_to, 0));
    if (p_from != nullptr && p_from_len != 0)
        return -static_cast<int>(byteOf(p_from, 0));
    return 0;
}

QOR_UC* strca_(QOR_UC* p_str)
{
    for (QOR_UC* p = p_str; *p != 0; ++p)
        if (*p == '_')
            *p = kBlank;
    return p_str;
}

QOR_UC* strct_(QOR_UC* p_str)
{
    // Only the trailing run changes, so "a_b__" keeps its first underscore, while strca_ would
    // replace all three. The length stays the same.
    for (std::size_t n = std::strlen(p_str); n > 0 && p_str[n - 1] == '_'; --n)
        p_str[n - 1] = kBlank;
    return p_str;
}

void memctr(QOR_RAW* p_to, QOR_RAW* p_from, int p_len, QOR_RAW* p_table)
{
    // Each byte is read before its own place is written, so p_to may be p_from, as memtr relies
    // on.
    for (int i = 0; i < p_len; ++i)
        p_to[i] = p_table[p_from[i]];
}

void memtr(QOR_RAW* p_buffer, int p_len, QOR_RAW* p_table)
{
    if (MB_CUR_MAX < 2) {
        memctr(p_buffer, p_buffer, p_len, p_table);
        return;
    }
    for (int i = 0; i < p_len; ++i) {
        // The last byte has no partner within the buffer and goes through the table even when its
        // top bit is set.
        if ((p_buffer[i] & 0x80) != 0 && i + 1 < p_len) {
            // mbrlen with a state of our own: the same answer as mblen for
            // these stateless encodings, without mblen's hidden shared state.
            std::mbstate_t state{};
            if (std::mbrlen(reinterpret_cast<const char*>(p_buffer + i), 2, &state) == 2) {
                // Together with the loop's own increment this steps over both bytes of the
                // character.
                ++i;
                continue;
            }
        }
        p_buffer[i] = p_table[p_buffer[i]];
    }
}

void* MemFindMem(const void* seq, std::size_t ln, const void* subseq, std::size_t subln)
{
    if (subln > ln)
        return nullptr;
    // An empty subseq is found at the start here, but at the end, base + ln, in MemFindRevMem.
    if (subln == 0)
        return const_cast<void*>(seq);
    return memmem(seq, ln, subseq, subln);
}

QOR_CHAR* UcaFindUca(const QOR_CHAR* seq, std::size_t ln, const QOR_CHAR* subseq,
                     std::size_t subln)
{
    return static_cast<QOR_CHAR*>(MemFindMem(seq, ln, subseq, subln));
}

void* MemFindRevMem(const void* seq, std::size_t ln, const void* subseq, std::size_t subln)
{
    if (subln > ln)
        return nullptr;
    const unsigned char* base = static_cast<const unsigned char*>(seq);
    if (subln == 0)
        return const_cast<unsigned char*>(base + ln);
    // The test comes before the decrement, so the unsigned index is never used after passing 0: ln
    // 5 and subln 2 try positions 3, 2, 1 and 0.
    for (std::size_t at = ln - subln + 1; at-- > 0;) {
        if (std::memcmp(base + at, subseq, subln) == 0)
            return const_cast<unsigned char*>(base + at);
    }
    return nullptr;
}

QOR_UC* UcsFindRevUcs(const QOR_UC* seq, const QOR_UC* subseq)
{
    return static_cast<QOR_UC*>(
        MemFindRevMem(seq, std::strlen(seq), subseq, std::strlen(subseq)));
}
