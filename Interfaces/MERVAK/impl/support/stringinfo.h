// Inspection of a byte string in a client encoding: characters and bytes of
// its acceptable leading text and whether it is terminated, corrupted or
// incomplete, and the byte lengths the text would take in UTF-8 or CESU-8.
// An encoding without a conversion descriptor (UTF-16, unknown values) throws
// support::UC::invalid_character_encoding, as do the length functions for
// the encodings they do not measure.
#ifndef MERVAK_SUPPORT_STRINGINFO_H
#define MERVAK_SUPPORT_STRINGINFO_H

#include <cstddef>

#include "Interfaces/MERVAK/impl/support/char_encoding.h"

namespace support {
namespace UC {

// A bufferlength of 0xFFFFFFFF in bytes scans to the terminator. The
// out-parameters may be null. True when the text is corrupted or incomplete.
bool stringInfo(char_encoding e, const void* buffer, size_t bufferlength, bool bufferLengthInBytes,
                size_t* characters, size_t* bytes, bool* terminated, bool* corrupted, bool* incomplete);

// Byte counts: a count past what size_t holds answers SIZE_MAX.
// ASCII (bytes from 0x80 take two), UCS-2 of either order (a final odd byte
// is not counted), UTF-8.
size_t utf8ByteLength(char_encoding e, const void* buffer, size_t length);
// UTF-8 (four-byte sequences take six), CESU-8, and those of utf8ByteLength.
size_t cesu8ByteLength(char_encoding e, const void* buffer, size_t length);

}  // namespace UC
}  // namespace support

#endif
