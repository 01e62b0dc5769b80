/* The record store's payload cipher, its default-v1 coder and an in-place
 * base64 codec, all working on the caller's buffer.
 *
 * - NUvoPEncrypt / NUvoPDecrypt: three whole-buffer passes of the single-DES
 *   coder (nuvodes.h) under K1 = key bytes 0-7, K2 = 8-15, K3 = 16-23 (only
 *   bytes below keylen, zero-filled): encode K1, decode K2, encode K3, and the
 *   reverse to decrypt. key must point to 24 readable bytes; 24 zero bytes
 *   (nuvo_null_block) select the built-in payload key. sup_info is null or 5
 *   salt bytes mixed into the keys. Nothing fails; ciphertext is as long as
 *   plaintext.
 * - nuvoedv1_encode_default_v1 / nuvoddv1_decode_default_v1: the single-DES
 *   coder under the built-in default-v1 key; 0, or 1 (buffer unchanged) when
 *   buflen is below 8.
 * - Base64 of RFC 4648 with '=' padding, no line breaks, no terminator; the
 *   result codes are listed at each function. The checks before the work leave
 *   the buffer untouched; a decoding stopped by a bad character leaves it
 *   partly decoded. */
#ifndef KERNEL_KRN_NUVO_NUVOCIPHER_H
#define KERNEL_KRN_NUVO_NUVOCIPHER_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

extern const unsigned char* const nuvo_null_block;

void NUvoPEncrypt(const unsigned char* key, uint16_t keylen, unsigned char* buffer, uint16_t buflen,
                  const unsigned char* sup_info);
void NUvoPDecrypt(const unsigned char* key, uint16_t keylen, unsigned char* buffer, uint16_t buflen,
                  const unsigned char* sup_info);

int nuvoedv1_encode_default_v1(unsigned char* buffer, uint32_t buflen);
int nuvoddv1_decode_default_v1(unsigned char* buffer, uint32_t buflen);

/* 0 and 4 * ceil(inputlen / 3) in *outputlen; 1 inputlen 0; 2 outputlen null;
 * 3 when the encoded length does not fit 32 bits. */
int nuvoeb64l_encbase64_length(uint32_t inputlen, uint32_t* outputlen);

/* 0 and inputlen - inputlen / 4, less the trailing '=' (at most two), in
 * *outputlen; 1 inputlen below 4; 2 inbuffer null; 3 outputlen null. */
int nuvodb64l_decbase64_length(uint32_t inputlen, const unsigned char* inbuffer,
                               uint32_t* outputlen);

/* Encodes the first inputlen bytes of a buffer of capacity inoutbuflen over
 * themselves. 0; 1 buffer null or capacity below 4; 2 inputlen 0 or above the
 * capacity; 3 the encoded length exceeds the capacity; 4 the length cannot be
 * computed (outputlen null, or beyond 32 bits). */
int nuvoeb64_encode_base64(unsigned char* inoutbuffer, uint32_t inputlen, uint32_t inoutbuflen,
                           uint32_t* outputlen);

/* Decodes inputlen characters over themselves. 0; 1 buffer null or inputlen
 * below 4; 2 outputlen null; 3 a character outside the alphabet and '='.
 * Decoding ends at the first '='; white space is not skipped. */
int nuvodb64_decode_base64(unsigned char* inoutbuffer, uint32_t inputlen, uint32_t* outputlen);

#ifdef __cplusplus
}
#endif

#endif
