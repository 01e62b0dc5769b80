// UTF-8 inspection and the conversions between UTF-8 or CESU-8 and UCS-2, and
// between UTF-8 and single-byte (Latin-1 or code page) text.
//
// Sequences decode as their bytes accumulated value * 64 + byte minus the
// offset for their length (sp83_UTF8Offsets). The conversions and the case
// mappings stop at a sequence whose following bytes are no continuation
// bytes or that is longer than its value needs (SourceCorrupted; "C0 80" for
// U+0000 passes); the inspections test continuation bytes only. Lengths
// named ...Limit are byte counts from the start; ranges given as Beg/End are
// pointers. Position out-parameters (srcAt, destAt) tell how far a routine
// got, also on failure, and a routine that stops never writes part of a
// character. Nothing here allocates except sp83UTF8ArrayFromUCS2Array
// (malloc), and nothing throws.
#ifndef MERVAK_SUPPORT_LEGACY_VSP83_H
#define MERVAK_SUPPORT_LEGACY_VSP83_H

#include <cstdint>

#include "Interfaces/MERVAK/impl/support/legacy_vsp81.h"
#include "kub/impl/uc.h"

namespace support {
namespace legacy {

typedef enum {
    sp83UTF8Convert_Success = 0,
    sp83UTF8Convert_SourceExhausted = 1,  // the input ends inside a character
    sp83UTF8Convert_SourceCorrupted = 2,
    sp83UTF8Convert_TargetExhausted = 3,
    sp83UTF8Convert_Error = 4
} tsp83UTF8_ConversionResult;

// The template library's UTF-8 tables, under the names this layer uses.
inline const uint8_t (&sp83_UTF8ElementSize)[256] = kub::UC::impl::UTF8_element_size;
inline const uint32_t (&sp83_UTF8Offsets)[7] = kub::UC::impl::UTF8_offsets;
inline const uint8_t (&sp83_LeadingByteMark)[7] = kub::UC::impl::UTF8_leading_byte_mark;

// Whole, valid characters before a zero byte or the limit.
tsp83UTF8_ConversionResult sp83UTF8_Bytelen(const unsigned char* srcBeg, t_len srcLimit, t_len* charCountUTF8,
                                            t_len* byteCountUTF8);
// Latin-1 to UTF-8.
tsp83UTF8_ConversionResult sp83UTF8fromASCII(const unsigned char* srcBeg, t_len srcLimit, t_len* srcBytesParsed,
                                             unsigned char* destBeg, t_len destLimit, t_len* byteCountUTF8);
// UTF-8 to Latin-1; characters above U+00FF become replaceChar (counted in
// replaceCount), or stop with SourceCorrupted when replaceChar is 0. A
// damaged sequence gives SourceCorrupted (without a code page also "C0 80");
// one cut off by srcLimit gives SourceExhausted.
tsp83UTF8_ConversionResult sp83UTF8toASCII(const unsigned char* srcBeg, t_len srcLimit, t_len* srcBytesParsed,
                                           unsigned char* destBeg, t_len destLimit, unsigned char replaceChar,
                                           t_len* replaceCount, t_len* byteCountASCII);
// As sp83UTF8toASCII, or, with a code page, each character's index in its
// map; a character cut off by srcLimit then gives SourceCorrupted.
tsp83UTF8_ConversionResult sp83UTF8toASCIICp(const unsigned char* srcBeg, t_len srcLimit, t_len* srcBytesParsed,
                                             unsigned char* destBeg, t_len destLimit, unsigned char replaceChar,
                                             t_len* replaceCount, t_len* byteCountASCII,
                                             const tsp81_CodePage* codePage);

// Scans to a zero byte, a corrupted or (byte limit) cut sequence, or the
// limit (bytes or characters); 1 when corrupted or exhausted. All
// out-parameters must be given.
int sp83UTF8StringInfo(const void* buffer, t_len bufferLength, cbool bufferLengthIsInBytes, t_len* pCharCount,
                       t_len* pByteCount, cbool* pIsTerminated, cbool* pIsCorrupted, cbool* pIsExhausted);
// Length of the leading whole sequences; 1 when bytes were cut.
int sp83UTF8StringComplete(const void* buffer, t_len bufferLengthInBytes, t_len* completeLengthInBytes);

// UCS-2 to UTF-8 joins surrogate pairs; to CESU-8 writes each unit alone.
tsp83UTF8_ConversionResult sp83UTF8ConvertFromUCS2(const tsp81_UCS2Char* srcBeg, const tsp81_UCS2Char* srcEnd,
                                                   const tsp81_UCS2Char** srcAt, cbool srcSwapped,
                                                   unsigned char* destBeg, const unsigned char* destEnd,
                                                   unsigned char** destAt);
tsp83UTF8_ConversionResult sp83CESU8ConvertFromUCS2(const tsp81_UCS2Char* srcBeg, const tsp81_UCS2Char* srcEnd,
                                                    const tsp81_UCS2Char** srcAt, cbool srcSwapped,
                                                    unsigned char* destBeg, const unsigned char* destEnd,
                                                    unsigned char** destAt);
// UTF-8 to UCS-2 builds surrogate pairs above U+FFFF; CESU-8 keeps each
// sequence as one unit. Values above U+10FFFF become U+FFFD.
tsp83UTF8_ConversionResult sp83UTF8ConvertToUCS2(const unsigned char* srcBeg, const unsigned char* srcEnd,
                                                 const unsigned char** srcAt, tsp81_UCS2Char* destBeg,
                                                 const tsp81_UCS2Char* destEnd, tsp81_UCS2Char** destAt,
                                                 cbool destSwapped);
tsp83UTF8_ConversionResult sp83CESU8ConvertToUCS2(const unsigned char* srcBeg, const unsigned char* srcEnd,
                                                  const unsigned char** srcAt, tsp81_UCS2Char* destBeg,
                                                  const tsp81_UCS2Char* destEnd, tsp81_UCS2Char** destAt,
                                                  cbool destSwapped);

// The four conversions above on big-endian units.
tsp83UTF8_ConversionResult sp83ConvertColumnValueFromUCS2ToUTF8(const tsp81_UCS2Char* srcBeg,
                                                                const tsp81_UCS2Char* srcEnd,
                                                                const tsp81_UCS2Char** srcAt, unsigned char* destBeg,
                                                                const unsigned char* destEnd, unsigned char** destAt);
tsp83UTF8_ConversionResult sp83ConvertColumnValueFromUCS2ToCESU8(const tsp81_UCS2Char* srcBeg,
                                                                 const tsp81_UCS2Char* srcEnd,
                                                                 const tsp81_UCS2Char** srcAt, unsigned char* destBeg,
                                                                 const unsigned char* destEnd,
                                                                 unsigned char** destAt);
tsp83UTF8_ConversionResult sp83ConvertColumnValueFromUTF8ToUCS2(const unsigned char* srcBeg,
                                                                const unsigned char* srcEnd,
                                                                const unsigned char** srcAt, tsp81_UCS2Char* destBeg,
                                                                const tsp81_UCS2Char* destEnd,
                                                                tsp81_UCS2Char** destAt);
tsp83UTF8_ConversionResult sp83ConvertColumnValueFromCESU8ToUCS2(const unsigned char* srcBeg,
                                                                 const unsigned char* srcEnd,
                                                                 const unsigned char** srcAt, tsp81_UCS2Char* destBeg,
                                                                 const tsp81_UCS2Char* destEnd,
                                                                 tsp81_UCS2Char** destAt);

// A malloc'ed, null-terminated array of malloc'ed UTF-8 copies of host-order
// UCS-2 arguments; 1 on success, 0 (nothing handed back, nothing kept) on failure.
int sp83UTF8ArrayFromUCS2Array(int myArgc, tsp81_UCS2Char** UCS2argv, char*** pReturnedUTF8argv);

// Case mapping in place over srcLimit bytes; a character whose mapping needs
// another sequence length (or lies beyond U+FFFF) is left as it is.
tsp83UTF8_ConversionResult sp83UTF8StringToLower(unsigned char* srcBeg, unsigned char** srcAt, t_len srcLimit);
tsp83UTF8_ConversionResult sp83UTF8StringToUpper(unsigned char* srcBeg, unsigned char** srcAt, t_len srcLimit);

}  // namespace legacy
}  // namespace support

#endif
