// The encoding values of the client library's string support. The numbers
// are those of MERVAK_StringEncodingType::Encoding, so a value passes from
// one to the other unchanged. The host is little-endian: the _LE forms are
// the native ones.
#ifndef MERVAK_SUPPORT_CHAR_ENCODING_H
#define MERVAK_SUPPORT_CHAR_ENCODING_H

namespace support {
namespace UC {

enum char_encoding {
    CHAR_ENCODING_ASCII = 1,
    CHAR_ENCODING_UCS2_BE = 2,
    CHAR_ENCODING_UCS2_LE = 3,
    CHAR_ENCODING_UCS2_NATIVE = CHAR_ENCODING_UCS2_LE,
    CHAR_ENCODING_UTF8 = 4,
    CHAR_ENCODING_CESU8 = 5,
    CHAR_ENCODING_UTF16_BE = 6,
    CHAR_ENCODING_UTF16_LE = 7,
    CHAR_ENCODING_UTF16_NATIVE = CHAR_ENCODING_UTF16_LE,
    CHAR_ENCODING_UCS4_BE = 8,
    CHAR_ENCODING_UCS4_LE = 9,
    CHAR_ENCODING_UCS4_NATIVE = CHAR_ENCODING_UCS4_LE
};

}  // namespace UC
}  // namespace support

#endif
