// The conversion entry of the legacy string layer and the converter functions
// of its 7 x 7 matrix (source descriptor by target descriptor).
//
// sp78convertStringCp checks its arguments, cuts the source to whole
// characters, runs the matrix cell and optionally appends the target's
// terminator. Both counts are always set (0 on an argument error). A result
// other than sp78_Ok from a cell is returned with no terminator, as it is
// but for UTF-8 and CESU-8 sources: a sequence that runs into the cut-off
// tail, or a tail no further bytes could make sound, is SourceCorrupted.
// Converters receive whole characters only; each reports the bytes consumed
// and written, and reads byte orders from the descriptors' type codes. The
// UTF-8 and CESU-8 cells stop at a sequence that runs past their source
// (SourceExhausted) and at one that is damaged or overlong (SourceCorrupted;
// "C0 80" passes), with the counts before it.
// ASCII in this layer is Latin-1 unless a code page is given.
#ifndef MERVAK_SUPPORT_LEGACY_VSP78_0_H
#define MERVAK_SUPPORT_LEGACY_VSP78_0_H

#include "Interfaces/MERVAK/impl/support/legacy_vsp77.h"
#include "Interfaces/MERVAK/impl/support/legacy_vsp81.h"

namespace support {
namespace legacy {

typedef enum {
    sp78_Ok = 0,
    sp78_SourceExhausted = 1,
    sp78_SourceCorrupted = 2,
    sp78_TargetExhausted = 3,
    sp78_TargetNotTerminated = 4,
    sp78_BadSourceEncoding = 5,
    sp78_BadTargetEncoding = 6,
    sp78_NullArgument = 7
} t_sp78ConversionResult;

typedef t_sp78ConversionResult (*t_sp78ConvertFunc)(const tsp77encoding* srcEncoding, const void* srcBuffer,
                                                    t_len srcLengthInBytes, t_len* srcBytesParsed,
                                                    const tsp77encoding* destEncoding, void* destBuffer,
                                                    t_len destBufferLengthInBytes, t_len* destBytesWritten,
                                                    const tsp81_CodePage* codePage);

// Row: source matrix index, column: target matrix index.
extern const t_sp78ConvertFunc sp78Converter[7][7];

// Matrix index of a descriptor's type code; -1 for any other (or no) descriptor.
int sp78getConvertFuncIndex(const tsp77encoding* encoding);

t_sp78ConversionResult sp78convertStringCp(const tsp77encoding* destEncoding, void* destBuffer,
                                           t_len destBufferLengthInBytes, t_len* destBytesWritten,
                                           cbool addZeroTerminator, const tsp77encoding* srcEncoding,
                                           const void* srcBuffer, t_len srcBufferLengthInBytes,
                                           t_len* srcBytesParsed, const tsp81_CodePage* codePage);
// The same with the current code page (sp81GetCodePage).
t_sp78ConversionResult sp78convertString(const tsp77encoding* destEncoding, void* destBuffer,
                                         t_len destBufferLengthInBytes, t_len* destBytesWritten,
                                         cbool addZeroTerminator, const tsp77encoding* srcEncoding,
                                         const void* srcBuffer, t_len srcBufferLengthInBytes,
                                         t_len* srcBytesParsed);
t_sp78ConversionResult sp78convertBufferCp(const tsp77encoding* destEncoding, void* destBuffer,
                                           t_len destBufferLengthInBytes, t_len* destBytesWritten,
                                           const tsp77encoding* srcEncoding, const void* srcBuffer,
                                           t_len srcBufferLengthInBytes, t_len* srcBytesParsed,
                                           const tsp81_CodePage* codePage);
t_sp78ConversionResult sp78convertBuffer(const tsp77encoding* destEncoding, void* destBuffer,
                                         t_len destBufferLengthInBytes, t_len* destBytesWritten,
                                         const tsp77encoding* srcEncoding, const void* srcBuffer,
                                         t_len srcBufferLengthInBytes, t_len* srcBytesParsed);

// The text of a result; null for a value outside the enumeration.
const char* sp78errString(t_sp78ConversionResult convResult);

// Declares (and, in the converter unit, defines) one matrix cell.
#define SP78_CONVERTER(name)                                                                                     \
    t_sp78ConversionResult name(const tsp77encoding* srcEncoding, const void* srcBuffer, t_len srcLengthInBytes, \
                                t_len* srcBytesParsed, const tsp77encoding* destEncoding, void* destBuffer,      \
                                t_len destBufferLengthInBytes, t_len* destBytesWritten,                          \
                                const tsp81_CodePage* codePage)

SP78_CONVERTER(sp78_CallFromSame);
SP78_CONVERTER(sp78_CallFromSameUCS2);
SP78_CONVERTER(sp78_CallFromSwapped);
SP78_CONVERTER(sp78_CallFromAsciiToUTF8);
SP78_CONVERTER(sp78_CallFromAsciiToUCS2);
SP78_CONVERTER(sp78_CallFromAsciiToUCS4);
SP78_CONVERTER(sp78_CallFromUCS2);
SP78_CONVERTER(sp78_CallFromUCS2Swapped);
SP78_CONVERTER(sp78_CallFromUCS2toCESU8);
SP78_CONVERTER(sp78_CallFromUCS2SwappedtoCESU8);
SP78_CONVERTER(sp78_CallFromUCS2toUCS4);
SP78_CONVERTER(sp78_CallFromUTF8toAscii);
SP78_CONVERTER(sp78_CallFromUTF8toUCS2);
SP78_CONVERTER(sp78_CallFromCESU8toUCS2);
SP78_CONVERTER(sp78_CallFromUTF8toUCS4);
SP78_CONVERTER(sp78_CallFromCESU8toUCS4);
SP78_CONVERTER(sp78_CallFromUTF8toCESU8);
SP78_CONVERTER(sp78_CallFromCESU8toUTF8);
SP78_CONVERTER(sp78_CallFromUCS4toAscii);
SP78_CONVERTER(sp78_CallFromUCS4toUCS4);
SP78_CONVERTER(sp78_CallFromUCS4toUCS2);
SP78_CONVERTER(sp78_CallFromUCS4toUTF8);
SP78_CONVERTER(sp78_CallFromUCS4toCESU8);

}  // namespace legacy
}  // namespace support

#endif
