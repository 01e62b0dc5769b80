// Conversion of a byte string between two client encodings, with an optional
// terminator, through the legacy layer's conversion entry (with the current
// code page). Lengths are byte counts; the out-parameters may be null.
//
// With terminate, a destination of more than the terminator width always
// ends in a terminator, also after a failed or cut conversion; a destination
// of exactly that width gets only the terminator (TargetExhausted, counts
// untouched); a smaller one gets nothing (SourceCorrupted, counts 0).
// An encoding without a descriptor (UTF-16, unknown values) gives
// SourceCorrupted. Terminator widths: 2 for UCS-2, 4 for UCS-4, else 1.
#ifndef MERVAK_SUPPORT_STRINGCONVERSION_H
#define MERVAK_SUPPORT_STRINGCONVERSION_H

#include <cstddef>

#include "Interfaces/MERVAK/impl/support/char_encoding.h"
#include "kub/impl/uc.h"

namespace support {
namespace UC {

kub::UC::ConversionResult convertString(char_encoding destencoding, void* destbuffer, size_t destbufferlength,
                                        size_t* byteswritten, bool terminate, char_encoding srcencoding,
                                        const void* srcbuffer, size_t srcbufferlength, size_t* srcbytesparsed);

// Writes the terminator of destEncoding at destBuf.
kub::UC::ConversionResult terminateString(char_encoding destEncoding, void* destBuf);

// Terminator width of an encoding as the conversions use it.
size_t conversionTerminatorWidth(char_encoding e);

}  // namespace UC
}  // namespace support

#endif
