// Encoding descriptors of the client library's legacy string layer: one
// constant record per supported encoding (ASCII, UCS-2 and UCS-4 in both byte
// orders, UTF-8, CESU-8) with its type code, sizes, per-encoding string
// functions and character constants. A descriptor is valid exactly when its
// encodingClass points to the shared class marker. Descriptors and tables are
// constant and shared by all threads. There is no descriptor for UTF-16.
//
// The same unit holds the encoding-aware printf over these descriptors.
#ifndef MERVAK_SUPPORT_LEGACY_VSP77_H
#define MERVAK_SUPPORT_LEGACY_VSP77_H

#include <cstdarg>

#include "Interfaces/MERVAK/impl/support/legacy_vsp81.h"

namespace support {
namespace legacy {

// Type codes of the descriptors.
enum {
    csp_ascii = 0,
    csp_unicode_swap = 19,
    csp_unicode = 20,
    csp_unicode_native = 21,  // used by no descriptor
    csp_utf8 = 22,
    csp_ucs4 = 23,
    csp_ucs4_swap = 24,
    csp_cesu8 = 25
};

struct tsp77charConst {
    int byteCount;
    unsigned char bytes[4];  // the first byteCount are used, in memory order
};

struct tsp77charTable {
    tsp77charConst indicator;  // the byte-order mark
    tsp77charConst terminator;
    tsp77charConst nl;
    tsp77charConst cr;
    tsp77charConst blank;
    tsp77charConst dosEOF;
};

struct tsp77encoding {
    const char* encodingClass;
    const char* whichEncodingClass;
    int EncodingType;
    // Writes a single-byte literal in the encoding at *pTarget, advancing it
    // and reducing *pTargetLength; 0 when something was written.
    int (*asciiCopy)(void** pTarget, t_len* pTargetLength, const char* Literal, t_len LiteralLength);
    int (*stringInfo)(const void* buffer, t_len bufferLength, cbool bufferLengthIsInBytes, t_len* pCharCount,
                      t_len* pByteCount, cbool* pIsTerminated, cbool* pIsCorrupted, cbool* pIsExhausted);
    // Length of the leading whole characters; nonzero when bytes were left over.
    int (*stringComplete)(const void* buffer, t_len bufferLengthInBytes, t_len* completeLengthInBytes);
    void (*fillString)(void** buffer, t_len* buflen, t_len padCount, char padChar);
    // Characters equal to padChar at the end of buflen bytes.
    t_len (*countPadChars)(const void* buffer, t_len buflen, char padChar);
    cbool (*isAscii7)(const void* testChar);
    cbool (*isBlank)(const void* testChar);
    cbool (*isSpace)(const void* testChar);
    cbool (*isControl)(const void* testChar);
    int fixedCharacterSize;  // 0 for the variable-width encodings
    int terminatorSize;
    const tsp77charTable* charTable;
};

extern const tsp77encoding* const sp77encodingAscii;
extern const tsp77encoding* const sp77encodingUCS2;
extern const tsp77encoding* const sp77encodingUCS2Swapped;
extern const tsp77encoding* const sp77encodingUTF8;
extern const tsp77encoding* const sp77encodingUCS4;
extern const tsp77encoding* const sp77encodingUCS4Swapped;
extern const tsp77encoding* const sp77encodingCESU8;
extern const tsp77encoding* const sp77encodingUCS2Native;
extern const tsp77encoding* const sp77encodingUCS4Native;

cbool sp77isValidEncoding(const tsp77encoding* encoding);
const tsp77encoding* sp77nativeUnicodeEncoding();
// Copies the constant when it has bytes and they fit; returns the bytes copied.
int sp77charMove(void* buf, t_len bufLen, const tsp77charConst* charConst);
cbool sp77charIsEqual(const tsp77charConst* charConst, const void* buf, t_len bufLen);

// --- Encoding-aware printf -------------------------------------------------
//
// Formats single-byte format text into a buffer in any encoding that has a
// descriptor. Literal text and numbers go out through the output
// descriptor's functions; string arguments ('s' single-byte, 'S' native
// UCS-2, 'U' UTF-8, or any encoding named by the '=' flag) are converted on
// the way. Beside the usual conversions: 'r'/'R' dump a string's bytes in
// hexadecimal, the flag '\'' makes widths and precisions count bytes.
//
// Every entry returns 0 without writing when buflen is 0 (or, for the int
// sizes, not positive). The terminated entries reserve and always write the
// encoding's terminator and return the bytes written before it, or -1 after a
// failed conversion (output so far kept) or for a foreign descriptor; a
// buffer smaller than the terminator gets nothing and gives -1. The Buffer
// entries write no terminator and return, after a failure, the number of
// conversions completed before it, negated. Literal text is cut silently when
// the buffer is full (UTF-8 and CESU-8 output write a run whole or fail); a
// converted argument that does not fit fails the call.

struct t_sp77printfFormat {
    t_len width;      // 0xFFFF: not given
    t_len precision;  // 0xFFFF: not given
    int argSize;      // 0, 'h', 'l', 'L' or 'q'
    int argChar;
    struct {
        cbool justifyLeft;
        cbool sign;
        cbool space;
        cbool alternate;
        cbool zeros;
        cbool byteScale;
        const tsp77encoding* inputEncoding;
    } flags;
    const tsp77encoding* encoding;
};

// A conversion writes at *buf, advancing it and reducing *bufLen; 0xFFFF is failure.
typedef t_len (*t_sp77ConvFunc)(void** buf, t_len* bufLen, va_list* args, t_sp77printfFormat* printfFormat);
extern const t_sp77ConvFunc sp77_convLower[26];
extern const t_sp77ConvFunc sp77_convUpper[26];

int sp77sprintf(char* buf, unsigned long buflen, const char* format, ...);
int sp77vsprintf(char* buf, int buflen, const char* format, va_list args);
int sp77sprintfUnicode(const tsp77encoding* encoding, void* buf, int buflen, const char* format, ...);
int sp77vsprintfUnicode(const tsp77encoding* encoding, void* buf, int buflen, const char* format, va_list args);
int sp77sprintfBuffer(char* buf, unsigned long buflen, const char* format, ...);
int sp77vsprintfBuffer(char* buf, int buflen, const char* format, va_list args);
int sp77sprintfUnicodeBuffer(const tsp77encoding* encoding, void* buf, int buflen, const char* format, ...);
int sp77vsprintfUnicodeBuffer(const tsp77encoding* encoding, void* buf, int buflen, const char* format,
                              va_list args);

// Right-aligned number text ending at the last byte of tmpBuf; returns the
// characters written, or tmpBuflen + 1 when they do not fit.
t_len sp77printDouble(char* tmpBuf, t_len tmpBuflen, t_len precision, double arg, cbool forceDecimalPoint);
t_len sp77printExponentDouble(char* tmpBuf, t_len tmpBuflen, t_len precision, double arg, char ExponentChar,
                              cbool forceDecimalPoint);

}  // namespace legacy
}  // namespace support

#endif
