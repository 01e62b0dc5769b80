// UTF conversion kernels of the template library.
//
// Each kernel converts the input range [srcBeg, srcEnd) into the output range
// [destBeg, destEnd) in one pass, allocates nothing and never throws. On every
// return srcAt is the first input element not converted and destAt the end of
// the output written. A kernel that stops early (SourceExhausted,
// SourceCorrupted, TargetExhausted) leaves srcAt at the first element of the
// character it could not convert and writes nothing of that character, so a
// caller can flush the output, deal with the element and resume at srcAt.
// The only exception: convertToASCII leaves srcAt at the second byte of a
// two-byte sequence whose second byte is no continuation byte.
//
// The UTF-16 and UCS-4 kernels accept unpaired surrogates, overlong forms and
// unchecked continuation bytes as they decode; values UTF-16 cannot carry
// become U+FFFD. The decoders read the original 31-bit UTF-8 forms (up to six
// bytes).
//
// Relied on by the wide-string output: convertFromUTF16 of one unit with at
// least 3 bytes of room returns Success with the unit's 1 to 3 bytes, except
// for a high surrogate (D800-DBFF), which gives SourceExhausted and no output.
#ifndef KUB_IMPL_UC_H
#define KUB_IMPL_UC_H

#include <cstdint>

namespace kub {

typedef uint8_t utf8;
typedef uint16_t ucs2;
typedef uint32_t ucs4;

namespace UC {

// One UTF-16 unit as two bytes: c_[0] is the high byte unless swapped.
struct usc2_bytes {
    uint8_t c_[2];
};
static_assert(sizeof(usc2_bytes) == 2, "byte pairs are packed back to back");

enum ConversionResult {
    Success = 0,
    SourceExhausted = 1,
    SourceCorrupted = 2,
    TargetExhausted = 3
};

ConversionResult convertFromUTF16(const ucs2* srcBeg, const ucs2* srcEnd, const ucs2*& srcAt,
                                  utf8* destBeg, const utf8* destEnd, utf8*& destAt);

ConversionResult kernelConvertFromUTF16(const usc2_bytes* srcBeg, const usc2_bytes* srcEnd,
                                        const usc2_bytes*& srcAt, bool srcSwapped,
                                        utf8* destBeg, const utf8* destEnd, utf8*& destAt);

ConversionResult convertToUTF16(const utf8* srcBeg, const utf8* srcEnd, const utf8*& srcAt,
                                ucs2* destBeg, const ucs2* destEnd, ucs2*& destAt);

ConversionResult kernelConvertToUTF16(const utf8* srcBeg, const utf8* srcEnd, const utf8*& srcAt,
                                      usc2_bytes* destBeg, usc2_bytes* destEnd,
                                      usc2_bytes*& destAt, bool destSwapped);

ConversionResult convertFromUCS4(const ucs4* srcBeg, const ucs4* srcEnd, const ucs4*& srcAt,
                                 utf8* destBeg, const utf8* destEnd, utf8*& destAt);

ConversionResult convertToUCS4(const utf8* srcBeg, const utf8* srcEnd, const utf8*& srcAt,
                               ucs4* destBeg, const ucs4* destEnd, ucs4*& destAt);

// Bytes 0x80-0xFF are the characters U+0080-U+00FF.
ConversionResult convertFromASCII(const signed char* srcBeg, const signed char* srcEnd,
                                  const signed char*& srcAt, utf8* destBeg, const utf8* destEnd,
                                  utf8*& destAt);

// Characters above U+00FF stop the kernel with SourceCorrupted, or, when
// replaceChar is not 0, are written as replaceChar and counted in replaceCount.
ConversionResult convertToASCII(const utf8* srcBeg, const utf8* srcEnd, const utf8*& srcAt,
                                signed char* destBeg, const signed char* destEnd,
                                signed char*& destAt, char replaceChar,
                                unsigned int& replaceCount);

// Counts characters and bytes up to srcEnd or a NUL lead byte (not counted).
ConversionResult bytelen(const utf8* srcBeg, const utf8* srcEnd, const utf8*& srcAt,
                         unsigned int& charCountUTF8, unsigned int& byteLength);

namespace impl {

// Sequence length started by a lead byte; 0 for a continuation byte.
extern const uint8_t UTF8_element_size[256];
// Indexed by sequence length: the lead and continuation marks summed as the
// decoder's shift-and-add sees them (modulo 2^32).
extern const uint32_t UTF8_offsets[7];
extern const uint8_t UTF8_leading_byte_mark[7];

// ASCII sort order with each lower-case letter right after its upper-case one.
extern const uint8_t trx_str4tbl[128];
// ASCII case folding to upper case.
extern const uint8_t trx_str4casetbl[128];

// Simple case mappings of the Unicode character database, by the high byte of
// a UTF-16 unit; a null page has no mappings.
extern const ucs2* const upper_case_map_ptr[256];
extern const ucs2* const lower_case_map_ptr[256];

} // namespace impl
} // namespace UC
} // namespace kub

#endif
