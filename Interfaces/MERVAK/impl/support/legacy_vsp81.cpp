/*
 * Handles zero-terminated 16-bit strings, conversion between single bytes and wide units, length
 * scans, padding and case mapping. The string functions go through the host-order helpers, while
 * conversions, fills and case mapping pass a swapped flag down to the byte-level loads and stores.
 * Most public functions are thin fronts: the UCS-2 and UCS-4 variants share templates, and the
 * unbounded string calls reuse the bounded ones with the largest count. Case mapping works in
 * place through two-level tables. The one piece of mutable shared state is the current code page
 * pointer, which the conversions do not consult; they use the page passed to them.
 */
#include "Interfaces/MERVAK/impl/support/legacy_vsp81.h"

#include <cstring>

#include "Interfaces/MERVAK/impl/support/legacy_units.h"

namespace support {
namespace legacy {

using units::load16;
using units::loadHost16;
using units::store16;
using units::store32;
using units::storeHost16;

const tsp81_UCS2Char sp81UCS2EmptyString[1] = {};

namespace {

// Holds the caller's pointer, not a copy, so a page must outlive its time as the current one. Null
// means that no page is set.
const tsp81_CodePage* currentCodePage = nullptr;

inline uint16_t at(const tsp81_UCS2Char* s, t_len i) { return loadHost16(s + i); }

// Lets the search functions take a const string yet return a writable pointer into it, as the C
// library's strchr does.
inline tsp81_UCS2Char* mutableUnit(const tsp81_UCS2Char* s) { return const_cast<tsp81_UCS2Char*>(s); }

// Fixed-width string information shared by the UCS-2 and UCS-4 scans.
template <t_len Size>
int fixedStringInfo(const void* buffer, t_len bufferLength, cbool inBytes, t_len* pCharCount, t_len* pByteCount,
                    cbool* pIsTerminated, cbool* pIsCorrupted, cbool* pIsExhausted)
{
    static const unsigned char zero[Size] = {};
    const unsigned char* p = static_cast<const unsigned char*>(buffer);
    // A trailing partial unit is not scanned. Seven bytes of UCS-2 give a count of 3 and set
    // exhausted, which stays set even if a terminator turns up in the first unit.
    const t_len count = inBytes ? bufferLength / Size : bufferLength;
    const bool exhausted = inBytes && bufferLength % Size != 0;
    t_len i = 0;
    bool terminated = false;
    for (; i < count; ++i, p += Size) {
        // An all-zero unit looks the same in either byte order, so the scan needs no swapped flag.
        // The terminator itself is not included in the counts.
        if (std::memcmp(p, zero, Size) == 0) {
            terminated = true;
            break;
        }
    }
    *pCharCount = i;
    *pByteCount = i * Size;
    *pIsTerminated = terminated;
    *pIsCorrupted = 0;
    *pIsExhausted = exhausted;
    return exhausted ? 1 : 0;
}

// Leaves whatever does not fit for the caller to see: with *buflen 7, padCount 10 and 2-byte units
// it writes 3 units, moves *buffer on by 6 and leaves *buflen at 1.
template <t_len Size>
void fillUnits(void** buffer, t_len* buflen, t_len padCount, char padChar, cbool swapped)
{
    t_len n = *buflen / Size;
    if (n > padCount)
        n = padCount;
    unsigned char* p = static_cast<unsigned char*>(*buffer);
    for (t_len i = 0; i < n; ++i, p += Size) {
        std::memset(p, 0, Size);
        // The pad character goes into the low byte, which is first in a little-endian unit and
        // last in a big-endian one; the other bytes were just zeroed.
        p[swapped ? 0 : Size - 1] = static_cast<unsigned char>(padChar);
    }
    *buffer = p;
    *buflen -= n * Size;
}

// The high byte picks the page and the low byte the entry, so 0x0161 reads map[0x01][0x61]. One
// unit always yields one unit, which is what lets strings be mapped in place.
uint16_t mapCase(const uint16_t* const (&map)[256], uint16_t key)
{
    const uint16_t* page = map[key >> 8];
    return page ? page[key & 0xFF] : key;
}

// Works by length, not by terminator: zero units inside the buffer do not stop it, and an odd last
// byte is left untouched.
void mapUnits(void* buffer, t_len bufferLenInBytes, bool swapped, const uint16_t* const (&map)[256])
{
    unsigned char* p = static_cast<unsigned char*>(buffer);
    for (t_len i = 0; i < bufferLenInBytes / 2; ++i, p += 2)
        store16(p, mapCase(map, load16(p, swapped)), swapped);
}

// Store writes one unit of the destination's width. Without a code page each byte value becomes
// the character value itself. No byte can fail to convert, so the result and *destOut are equal; a
// result below srcLen means the destination was full.
template <class Unit, void (*Store)(void*, uint32_t, bool)>
t_len fromSingleBytes(Unit* dest, t_len destLen, cbool destSwapped, t_len* destOut, const unsigned char* src,
                      t_len srcLen, const tsp81_CodePage* cp)
{
    const t_len n = destLen < srcLen ? destLen : srcLen;
    for (t_len i = 0; i < n; ++i)
        Store(dest + i, cp ? cp->map[src[i]] : src[i], destSwapped);
    *destOut = n;
    return n;
}

// Gives store16 the 32-bit parameter that fromSingleBytes expects of its Store. The narrowing
// loses nothing, since the values come from a 16-bit map or a single byte.
void storeUnit16(void* p, uint32_t v, bool swapped) { store16(p, uint16_t(v), swapped); }

}  // namespace

t_len sp81UCS2strlen(const tsp81_UCS2Char* s)
{
    t_len n = 0;
    while (at(s, n) != 0)
        ++n;
    return n;
}

int sp81UCS2strncmp(const tsp81_UCS2Char* s1, const tsp81_UCS2Char* s2, t_len n)
{
    for (t_len i = 0; i < n; ++i) {
        const uint16_t a = at(s1, i), b = at(s2, i);
        // Both units are widened to int first, so the order is by unsigned value: 0xFFFF against 1
        // gives 65534, not a negative number.
        if (a != b)
            return int(a) - int(b);
        // Testing one side is enough, because the units are known to be equal here.
        if (a == 0)
            break;
    }
    return 0;
}

int sp81UCS2strcmp(const tsp81_UCS2Char* s1, const tsp81_UCS2Char* s2)
{
    // The largest t_len stands for "no limit"; the terminator ends the comparison.
    return sp81UCS2strncmp(s1, s2, ~t_len(0));
}

tsp81_UCS2Char* sp81UCS2strnchr(const tsp81_UCS2Char* s, tsp81_UCS2Char c, t_len n)
{
    const uint16_t key = loadHost16(&c);
    for (t_len i = 0; i < n; ++i) {
        const uint16_t u = at(s, i);
        // The terminator is tested before the key, so searching for a zero unit returns null,
        // unlike the C library's strchr.
        if (u == 0)
            break;
        if (u == key)
            return mutableUnit(s + i);
    }
    return nullptr;
}

tsp81_UCS2Char* sp81UCS2strchr(const tsp81_UCS2Char* s, tsp81_UCS2Char c)
{
    return sp81UCS2strnchr(s, c, ~t_len(0));
}

tsp81_UCS2Char* sp81UCS2strrchr(const tsp81_UCS2Char* s, tsp81_UCS2Char c)
{
    return sp81UCS2strnrchr(s, c, ~t_len(0));
}

tsp81_UCS2Char* sp81UCS2strnrchr(const tsp81_UCS2Char* s, tsp81_UCS2Char c, t_len n)
{
    const uint16_t key = loadHost16(&c);
    const t_len len = sp81UCS2strlen(s);
    // len - (i - 1) is the distance from the unit to the terminator. For "abca" with n 2, the
    // units at index 3 and 2 are looked at (distances 1 and 2), and index 1 ends the loop. Testing
    // i > 0 first keeps i - 1 from wrapping on an empty string.
    for (t_len i = len; i > 0 && len - (i - 1) <= n; --i) {
        if (at(s, i - 1) == key)
            return mutableUnit(s + i - 1);
    }
    return nullptr;
}

tsp81_UCS2Char* sp81UCS2strncpy(tsp81_UCS2Char* dest, const tsp81_UCS2Char* src, t_len n)
{
    t_len i = 0;
    for (; i < n; ++i) {
        const uint16_t u = at(src, i);
        storeHost16(dest + i, u);
        if (u == 0)
            break;
    }
    // After an early end, i still stands on the terminator, which is harmlessly written again
    // before the rest is zeroed.
    for (; i < n; ++i)
        storeHost16(dest + i, 0);
    return dest;
}

tsp81_UCS2Char* sp81UCS2strcpy(tsp81_UCS2Char* dest, const tsp81_UCS2Char* src)
{
    // The extra unit carries the terminator along, and memmove allows the two strings to overlap.
    std::memmove(dest, src, (sp81UCS2strlen(src) + 1) * 2);
    return dest;
}

// Always terminates the result, so dest needs room for its own length plus n plus one units when
// src is that long.
tsp81_UCS2Char* sp81UCS2strncat(tsp81_UCS2Char* dest, const tsp81_UCS2Char* src, t_len n)
{
    tsp81_UCS2Char* d = dest + sp81UCS2strlen(dest);
    t_len i = 0;
    for (; i < n; ++i) {
        const uint16_t u = at(src, i);
        if (u == 0)
            break;
        storeHost16(d + i, u);
    }
    storeHost16(d + i, 0);
    return dest;
}

tsp81_UCS2Char* sp81UCS2strcat(tsp81_UCS2Char* dest, const tsp81_UCS2Char* src)
{
    return sp81UCS2strncat(dest, src, ~t_len(0));
}

const tsp81_CodePage* sp81SetCodePage(const tsp81_CodePage* cp)
{
    const tsp81_CodePage* previous = currentCodePage;
    currentCodePage = cp;
    return previous;
}

const tsp81_CodePage* sp81GetCodePage() { return currentCodePage; }

// Searches the map backwards, from character to byte, in up to 256 steps. If several bytes map to
// the same character, the lowest one wins. *dest is written only on success, and cp must not be
// null.
cbool sp81IsUCS2MappedIntoCodePage(const tsp81_CodePage* cp, uint16_t keyToMap, unsigned char* dest)
{
    for (int i = 0; i < 256; ++i) {
        if (cp->map[i] == keyToMap) {
            *dest = static_cast<unsigned char>(i);
            return 1;
        }
    }
    return 0;
}

t_len sp81TestAnyUCS2toASCII(const tsp81_UCS2Char* src, t_len srcLen, cbool srcSwapped,
                             const tsp81_CodePage* destCodePage)
{
    if (!destCodePage)
        return 0;
    t_len unmapped = 0;
    unsigned char byte;
    for (t_len i = 0; i < srcLen; ++i) {
        if (sp81IsUCS2MappedIntoCodePage(destCodePage, load16(src + i, srcSwapped), &byte))
            continue;
        // The result changes meaning with mapchar. If only the third of three units is unmapped,
        // the result is 3 (its position) without a replacement byte and 1 (the count) with one.
        if (destCodePage->mapchar == 0)
            return i + 1;
        ++unmapped;
    }
    return unmapped;
}

t_len sp81UCS2toASCII(unsigned char* dest, t_len destLen, t_len* destOut, const tsp81_UCS2Char* src,
                      t_len srcLen, cbool srcSwapped)
{
    const t_len n = srcLen < destLen ? srcLen : destLen;
    for (t_len i = 0; i < n; ++i) {
        const uint16_t u = load16(src + i, srcSwapped);
        // Only values up to 0xFF fit a byte. If the unit at index 2 is 0x20AC, *destOut becomes 2
        // and the result 3. A full destination is no stop: both values are then destLen.
        if (u > 0xFF) {
            *destOut = i;
            return i + 1;
        }
        dest[i] = static_cast<unsigned char>(u);
    }
    *destOut = n;
    return n;
}

t_len sp81AnyUCS2toASCII(unsigned char* dest, t_len destLen, t_len* destOut, const tsp81_UCS2Char* src,
                         t_len srcLen, cbool srcSwapped, const tsp81_CodePage* destCodePage)
{
    if (!destCodePage)
        return sp81UCS2toASCII(dest, destLen, destOut, src, srcLen, srcSwapped);
    const t_len n = srcLen < destLen ? srcLen : destLen;
    for (t_len i = 0; i < n; ++i) {
        // A successful lookup has already stored the byte in dest[i]; only a miss needs the
        // replacement or the stop.
        if (!sp81IsUCS2MappedIntoCodePage(destCodePage, load16(src + i, srcSwapped), dest + i)) {
            if (destCodePage->mapchar == 0) {
                *destOut = i;
                return i + 1;
            }
            dest[i] = destCodePage->mapchar;
        }
    }
    *destOut = n;
    return n;
}

t_len sp81ASCIItoUCS2(tsp81_UCS2Char* dest, t_len destLen, cbool destSwapped, t_len* destOut,
                      const unsigned char* src, t_len srcLen)
{
    // The null page selects the direct byte-to-character conversion.
    return sp81AnyASCIItoUCS2(dest, destLen, destSwapped, destOut, src, srcLen, nullptr);
}

t_len sp81ASCIItoUCS4(tsp81_UCS4Char* dest, t_len destLen, cbool destSwapped, t_len* destOut,
                      const unsigned char* src, t_len srcLen)
{
    return sp81AnyASCIItoUCS4(dest, destLen, destSwapped, destOut, src, srcLen, nullptr);
}

t_len sp81AnyASCIItoUCS2(tsp81_UCS2Char* dest, t_len destLen, cbool destSwapped, t_len* destOut,
                         const unsigned char* src, t_len srcLen, const tsp81_CodePage* srcCodePage)
{
    return fromSingleBytes<tsp81_UCS2Char, storeUnit16>(dest, destLen, destSwapped, destOut, src, srcLen,
                                                        srcCodePage);
}

t_len sp81AnyASCIItoUCS4(tsp81_UCS4Char* dest, t_len destLen, cbool destSwapped, t_len* destOut,
                         const unsigned char* src, t_len srcLen, const tsp81_CodePage* srcCodePage)
{
    return fromSingleBytes<tsp81_UCS4Char, store32>(dest, destLen, destSwapped, destOut, src, srcLen,
                                                    srcCodePage);
}

int sp81UCS2StringInfo(const void* buffer, t_len bufferLength, cbool bufferLengthIsInBytes, t_len* pCharCount,
                       t_len* pByteCount, cbool* pIsTerminated, cbool* pIsCorrupted, cbool* pIsExhausted)
{
    return fixedStringInfo<2>(buffer, bufferLength, bufferLengthIsInBytes, pCharCount, pByteCount, pIsTerminated,
                              pIsCorrupted, pIsExhausted);
}

int sp81UCS4StringInfo(const void* buffer, t_len bufferLength, cbool bufferLengthIsInBytes, t_len* pCharCount,
                       t_len* pByteCount, cbool* pIsTerminated, cbool* pIsCorrupted, cbool* pIsExhausted)
{
    return fixedStringInfo<4>(buffer, bufferLength, bufferLengthIsInBytes, pCharCount, pByteCount, pIsTerminated,
                              pIsCorrupted, pIsExhausted);
}

void sp81UCS2FillString(void** buffer, t_len* buflen, t_len padCount, char padChar, cbool bufferSwapped)
{
    fillUnits<2>(buffer, buflen, padCount, padChar, bufferSwapped);
}

void sp81UCS4FillString(void** buffer, t_len* buflen, t_len padCount, char padChar, cbool bufferSwapped)
{
    fillUnits<4>(buffer, buflen, padCount, padChar, bufferSwapped);
}

uint16_t sp81UCS2ToUpper(uint16_t keyToMap) { return mapCase(sp81UCS2UpperCaseMap, keyToMap); }

uint16_t sp81UCS2ToLower(uint16_t keyToMap) { return mapCase(sp81UCS2LowerCaseMap, keyToMap); }

void sp81UCS2StringToupper(void* buffer, t_len bufferLenInBytes)
{
    // The false flag means big-endian units whatever the host's order, in contrast to the string
    // functions above.
    mapUnits(buffer, bufferLenInBytes, false, sp81UCS2UpperCaseMap);
}

void sp81UCS2StringTolower(void* buffer, t_len bufferLenInBytes)
{
    mapUnits(buffer, bufferLenInBytes, false, sp81UCS2LowerCaseMap);
}

void sp81UCS2SwappedStringToupper(void* buffer, t_len bufferLenInBytes)
{
    mapUnits(buffer, bufferLenInBytes, true, sp81UCS2UpperCaseMap);
}

void sp81UCS2SwappedStringTolower(void* buffer, t_len bufferLenInBytes)
{
    mapUnits(buffer, bufferLenInBytes, true, sp81UCS2LowerCaseMap);
}

// Quote state lives within one call, so a text must be passed whole. An unclosed quote leaves
// everything after it unchanged.
void sp81AnyUCS2QuotedStringToupper(tsp81_UCS2Char* bufferPtr, t_len lengthInUCS2Characters, int lowByteIndex)
{
    const bool swapped = lowByteIndex == 0;
    uint16_t quote = 0;  // the unit that opened the current quote; 0 outside quotes
    unsigned char* p = reinterpret_cast<unsigned char*>(bufferPtr);
    for (t_len i = 0; i < lengthInUCS2Characters; ++i, p += 2) {
        const uint16_t u = load16(p, swapped);
        if (quote != 0) {
            // A doubled quote needs no special case: in 'it''s' the second mark closes and the
            // third reopens, so the s stays quoted. The other kind of mark inside a quote is plain
            // text.
            if (u == quote)
                quote = 0;
        } else if (u == 0x27 || u == 0x22) {
            quote = u;
        } else {
            store16(p, sp81UCS2ToUpper(u), swapped);
        }
    }
}

void sp81UCS2QuotesContainingStringToupper(void* buffer, t_len bufferLenInBytes)
{
    // Halving turns bytes into units and drops an odd last byte.
    sp81AnyUCS2QuotedStringToupper(static_cast<tsp81_UCS2Char*>(buffer), bufferLenInBytes / 2, 1);
}

void sp81UCS2QuotesContainingSwappedStringToupper(void* buffer, t_len bufferLenInBytes)
{
    sp81AnyUCS2QuotedStringToupper(static_cast<tsp81_UCS2Char*>(buffer), bufferLenInBytes / 2, 0);
}

}  // namespace legacy
}  // namespace support
