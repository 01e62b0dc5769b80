/*
 * Maps each client encoding to its legacy descriptor through one switch, where the little-endian
 * encodings get the Swapped descriptors. A value without a case gives null, so a caller that
 * dereferences the result must test it first, as stringInfo does.
 */
#include "Interfaces/MERVAK/impl/support/stringhandling_legacy.h"

namespace support {
namespace legacy {

const tsp77encoding* get_legacy_encoding(support::UC::char_encoding e)
{
    switch (e) {
    case support::UC::CHAR_ENCODING_ASCII:
        return sp77encodingAscii;
    case support::UC::CHAR_ENCODING_UCS2_BE:
        return sp77encodingUCS2;
    case support::UC::CHAR_ENCODING_UCS2_LE:
        return sp77encodingUCS2Swapped;
    case support::UC::CHAR_ENCODING_UTF8:
        return sp77encodingUTF8;
    case support::UC::CHAR_ENCODING_CESU8:
        return sp77encodingCESU8;
    case support::UC::CHAR_ENCODING_UCS4_BE:
        return sp77encodingUCS4;
    case support::UC::CHAR_ENCODING_UCS4_LE:
        return sp77encodingUCS4Swapped;
    default:
        return nullptr;
    }
}

}  // namespace legacy
}  // namespace support
