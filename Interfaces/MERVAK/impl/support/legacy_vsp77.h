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

}  // namespace legacy
}  // namespace support

#endif
