/* Base64, base64url and base16 codecs of the ha family.
 *
 * Contract:
 * - Every function returns 0 on success or a negative code: -1 a null input with
 *   a non-zero length (or a missing line-break text / result pointer), -2 an
 *   alphabet the function does not serve, -3 destination too small, -4 a byte
 *   that is not allowed or input left after the padding, -5 an incomplete group.
 * - *pp_dst_len is set to 0 first and receives the count written; it must not
 *   be null. Output is never terminated.
 * - Decoders write partial output before failing with -3, -4 or -5, but report
 *   *pp_dst_len 0 on every failure. *pp_src_stop (when pp_src_stop is not null)
 *   receives where decoding stopped.
 * - Decoder flags: bit 0 skips white space and allows anything after the
 *   padding; bits 0 and 1 together also skip bytes outside the alphabet.
 * - Nothing allocates, locks or keeps state between calls.
 */
#ifndef KERNEL_KRN_HA_HAXXENC_H
#define KERNEL_KRN_HA_HAXXENC_H

#include "kernel/flat/qortypes.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef enum ha_alphabet_e {
    ALPHABET_B7_BASE64 = 1,
    ALPHABET_B7_BASE64URL = 2,
    ALPHABET_UTF8_BASE64 = 3,
    ALPHABET_UTF8_BASE64URL = 4,
    ALPHABET_UC_BASE64 = 5,
    ALPHABET_UC_BASE64URL = 6,
    ALPHABET_B7_BASE16 = 7,
    ALPHABET_UTF8_BASE16 = 8,
    ALPHABET_UC_BASE16 = 9
} ha_alphabet_et;

/* Reverse tables: digit value, -2 white space (blank, tab, CR, LF), -3 '=' in
 * the base64 tables, -1 anything else. Built at compile time, so the flag is
 * always set and ha_initialize_rtables has nothing left to do. */
extern const signed char rtable_b64_b7[256];
extern const signed char rtable_b64_uc[256];
extern const signed char rtable_b64_utf8[256];
extern const signed char rtable_b64url_b7[256];
extern const signed char rtable_b64url_uc[256];
extern const signed char rtable_b64url_utf8[256];
extern const signed char rtable_b16_b7[256];
extern const signed char rtable_b16_uc[256];
extern const signed char rtable_b16_utf8[256];
extern const int rtables_initialized;
void ha_initialize_rtables(void);

int haEncBase64UC(const unsigned char* p_src, unsigned int p_src_len,
                  ha_alphabet_et p_alphabet_sel, unsigned int p_line_length,
                  const QOR_UC* p_linebreak_string, QOR_UC* p_dst,
                  unsigned int p_dst_max, unsigned int* pp_dst_len);
int haEncBase64SB(const unsigned char* p_src, unsigned int p_src_len,
                  ha_alphabet_et p_alphabet_sel, unsigned int p_line_length,
                  const unsigned char* p_linebreak_string, unsigned char* p_dst,
                  unsigned int p_dst_max, unsigned int* pp_dst_len);

int haDecBase64UC(const QOR_UC* p_src, unsigned int p_src_len,
                  ha_alphabet_et p_alphabet_sel, unsigned int p_flags,
                  unsigned char* p_dst, unsigned int p_dst_max,
                  unsigned int* pp_dst_len, const QOR_UC** pp_src_stop);
int haDecBase64SB(const unsigned char* p_src, unsigned int p_src_len,
                  ha_alphabet_et p_alphabet_sel, unsigned int p_flags,
                  unsigned char* p_dst, unsigned int p_dst_max,
                  unsigned int* pp_dst_len, const unsigned char** pp_src_stop);
int haDecBase16UC(const QOR_UC* p_src, unsigned int p_src_len,
                  ha_alphabet_et p_alphabet_sel, unsigned int p_flags,
                  unsigned char* p_dst, unsigned int p_dst_max,
                  unsigned int* pp_dst_len, const QOR_UC** pp_src_stop);
int haDecBase16SB(const unsigned char* p_src, unsigned int p_src_len,
                  ha_alphabet_et p_alphabet_sel, unsigned int p_flags,
                  unsigned char* p_dst, unsigned int p_dst_max,
                  unsigned int* pp_dst_len, const unsigned char** pp_src_stop);

#ifdef __cplusplus
}
#endif

#endif
