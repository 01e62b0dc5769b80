// UCS-2 strings, the single-byte code page and UCS-2 case mapping of the
// client library's legacy string layer.
//
// String functions work on zero-terminated strings of 16-bit units in the
// host's byte order; they read and write units byte-wise, so strings at odd
// addresses work too. The conversions and scans take explicit byte orders:
// a "swapped" flag selects little-endian units, a clear flag big-endian ones.
// Nothing here allocates, locks or throws; the current code page is one
// process-wide pointer read and written without a lock.
#ifndef MERVAK_SUPPORT_LEGACY_VSP81_H
#define MERVAK_SUPPORT_LEGACY_VSP81_H

#include <cstdint>

namespace support {
namespace legacy {

typedef uint32_t t_len;  // byte or character count
typedef int cbool;

union tsp81_UCS2Char {
    unsigned char c[2];
    uint16_t s;
};
union tsp81_UCS4Char {
    unsigned char c[4];
    uint32_t s;
};
static_assert(sizeof(tsp81_UCS2Char) == 2 && sizeof(tsp81_UCS4Char) == 4, "units are packed");

struct tsp81_CodePage {
    char name[65];
    uint16_t map[256];      // UCS-2 character of each byte value
    unsigned char mapchar;  // replacement byte for unmapped characters; 0 = none
};

extern const tsp81_UCS2Char sp81UCS2EmptyString[1];

t_len sp81UCS2strlen(const tsp81_UCS2Char* s);
int sp81UCS2strcmp(const tsp81_UCS2Char* s1, const tsp81_UCS2Char* s2);
int sp81UCS2strncmp(const tsp81_UCS2Char* s1, const tsp81_UCS2Char* s2, t_len n);
tsp81_UCS2Char* sp81UCS2strchr(const tsp81_UCS2Char* s, tsp81_UCS2Char c);
tsp81_UCS2Char* sp81UCS2strnchr(const tsp81_UCS2Char* s, tsp81_UCS2Char c, t_len n);
tsp81_UCS2Char* sp81UCS2strrchr(const tsp81_UCS2Char* s, tsp81_UCS2Char c);
// The last c, provided it lies at most n units before the terminator.
tsp81_UCS2Char* sp81UCS2strnrchr(const tsp81_UCS2Char* s, tsp81_UCS2Char c, t_len n);
tsp81_UCS2Char* sp81UCS2strcpy(tsp81_UCS2Char* dest, const tsp81_UCS2Char* src);
// Zero-fills the rest of the n units; writes no terminator when src has n or more.
tsp81_UCS2Char* sp81UCS2strncpy(tsp81_UCS2Char* dest, const tsp81_UCS2Char* src, t_len n);
tsp81_UCS2Char* sp81UCS2strcat(tsp81_UCS2Char* dest, const tsp81_UCS2Char* src);
tsp81_UCS2Char* sp81UCS2strncat(tsp81_UCS2Char* dest, const tsp81_UCS2Char* src, t_len n);

// Makes cp current (null allowed) and returns the previous one.
const tsp81_CodePage* sp81SetCodePage(const tsp81_CodePage* cp);
const tsp81_CodePage* sp81GetCodePage();
cbool sp81IsUCS2MappedIntoCodePage(const tsp81_CodePage* cp, uint16_t keyToMap, unsigned char* dest);

// Units not in the code page's map; without replacement character the
// 1-based position of the first such unit. 0 without code page.
t_len sp81TestAnyUCS2toASCII(const tsp81_UCS2Char* src, t_len srcLen, cbool srcSwapped,
                             const tsp81_CodePage* destCodePage);
// Returns the units consumed, including a unit that stopped the conversion;
// destOut receives the bytes written. A result above *destOut means a stop.
t_len sp81UCS2toASCII(unsigned char* dest, t_len destLen, t_len* destOut, const tsp81_UCS2Char* src,
                      t_len srcLen, cbool srcSwapped);
t_len sp81AnyUCS2toASCII(unsigned char* dest, t_len destLen, t_len* destOut, const tsp81_UCS2Char* src,
                         t_len srcLen, cbool srcSwapped, const tsp81_CodePage* destCodePage);
// Lengths in units (UCS-2, UCS-4) and bytes; converts min(destLen, srcLen).
t_len sp81ASCIItoUCS2(tsp81_UCS2Char* dest, t_len destLen, cbool destSwapped, t_len* destOut,
                      const unsigned char* src, t_len srcLen);
t_len sp81ASCIItoUCS4(tsp81_UCS4Char* dest, t_len destLen, cbool destSwapped, t_len* destOut,
                      const unsigned char* src, t_len srcLen);
t_len sp81AnyASCIItoUCS2(tsp81_UCS2Char* dest, t_len destLen, cbool destSwapped, t_len* destOut,
                         const unsigned char* src, t_len srcLen, const tsp81_CodePage* srcCodePage);
t_len sp81AnyASCIItoUCS4(tsp81_UCS4Char* dest, t_len destLen, cbool destSwapped, t_len* destOut,
                         const unsigned char* src, t_len srcLen, const tsp81_CodePage* srcCodePage);

// String information of fixed-width text: units up to the first zero unit or
// the length; exhausted (result 1) when a byte length is no multiple of the
// unit size. Never corrupted. All out-parameters must be given.
int sp81UCS2StringInfo(const void* buffer, t_len bufferLength, cbool bufferLengthIsInBytes, t_len* pCharCount,
                       t_len* pByteCount, cbool* pIsTerminated, cbool* pIsCorrupted, cbool* pIsExhausted);
int sp81UCS4StringInfo(const void* buffer, t_len bufferLength, cbool bufferLengthIsInBytes, t_len* pCharCount,
                       t_len* pByteCount, cbool* pIsTerminated, cbool* pIsCorrupted, cbool* pIsExhausted);

// Writes min(*buflen / unit size, padCount) units of padChar at *buffer and
// advances *buffer and *buflen past them.
void sp81UCS2FillString(void** buffer, t_len* buflen, t_len padCount, char padChar, cbool bufferSwapped);
void sp81UCS4FillString(void** buffer, t_len* buflen, t_len padCount, char padChar, cbool bufferSwapped);

// Case maps by high byte; a null page maps its characters to themselves.
extern const uint16_t* const sp81UCS2UpperCaseMap[256];
extern const uint16_t* const sp81UCS2LowerCaseMap[256];

uint16_t sp81UCS2ToUpper(uint16_t keyToMap);
uint16_t sp81UCS2ToLower(uint16_t keyToMap);
void sp81UCS2StringToupper(void* buffer, t_len bufferLenInBytes);
void sp81UCS2StringTolower(void* buffer, t_len bufferLenInBytes);
void sp81UCS2SwappedStringToupper(void* buffer, t_len bufferLenInBytes);
void sp81UCS2SwappedStringTolower(void* buffer, t_len bufferLenInBytes);
// Upper-cases outside quotes (apostrophe or quotation mark, closed by the
// same unit); lowByteIndex is 1 for big-endian units, 0 for little-endian.
void sp81AnyUCS2QuotedStringToupper(tsp81_UCS2Char* bufferPtr, t_len lengthInUCS2Characters, int lowByteIndex);
void sp81UCS2QuotesContainingStringToupper(void* buffer, t_len bufferLenInBytes);
void sp81UCS2QuotesContainingSwappedStringToupper(void* buffer, t_len bufferLenInBytes);

}  // namespace legacy
}  // namespace support

#endif
