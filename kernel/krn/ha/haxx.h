/* The ha hash dispatcher: one context for MD5, SHA-1, SHA-256, SHA-384,
 * SHA-512 and CRC-32, with hexadecimal and base64 text forms of the digest.
 *
 * Calling sequence: haInit, haUpdate any number of times, haFinal; the digest
 * lands in digest, haHexEncodeDigest / haBase64EncodeDigest add the text forms.
 * haHashAll does all of it in one call. Every int result is a code of
 * haxxdef.h. The caller owns the context (usually on its stack); it holds no
 * pointers and may be copied. Nothing allocates, locks or throws. */
#ifndef KERNEL_KRN_HA_HAXX_H
#define KERNEL_KRN_HA_HAXX_H

#include <stdint.h>

#include "kernel/krn/ha/haxxcrc32.h"
#include "kernel/krn/ha/haxxdef.h"
#include "kernel/krn/ha/haxxenc.h"
#include "kernel/krn/ha/haxxmd5.h"
#include "kernel/krn/ha/haxxsha1.h"
#include "kernel/krn/ha/haxxsha2.h"
#include "kernel/krn/ha/haxxsha3.h"
#include "kernel/krn/ha/haxxsha5.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct haxx_CTX_s {
    uint32_t blocksize;
    uint32_t hashsize;
    haHashAlgorithm_et alg;      /* HA_ALG_INVALID until haInit succeeds */
    union {
        haMD5_CTX md5;
        haCRC32_CTX crc32;
        haSHA1_CTX sha1;
        haSHA256_CTX sha256;
        haSHA384_CTX sha384;
        haSHA512_CTX sha512;
    } alg_ctx;
    union {
        unsigned char generic[64];
        unsigned char md5[16];
        unsigned char crc32[4];
        unsigned char sha1[20];
        unsigned char sha256[32];
        unsigned char sha384[48];
        unsigned char sha512[64];
    } digest;
    QOR_UC hex_encoded_digest[129];
    uint32_t hex_encoded_len;
    unsigned char hmacKey0[128];  /* the HMAC key brought to the block size */
    QOR_UC base64_encoded_digest[89];
    uint32_t base64_encoded_len;
} haxx_CTX;

int haInit(haxx_CTX* p_context, haHashAlgorithm_et p_alg);
int haUpdate(haxx_CTX* p_context, const unsigned char* p_msg_blob, unsigned int p_msg_blob_len);
int haFinal(haxx_CTX* p_context);
int haHashAll(haxx_CTX* p_context, const unsigned char* p_in, unsigned int p_in_len,
              haHashAlgorithm_et p_alg, int p_hex_output, int p_base64_output);
int haHexEncodeDigest(haxx_CTX* p_context);
int haBase64EncodeDigest(haxx_CTX* p_context);

/* Two upper-case digits per byte, a blank after every p_spacing bytes when
 * p_spacing is not 0 (the last group included); no terminator. Returns the
 * number of characters written (p_dst needs 2 * p_len + p_len / p_spacing). */
unsigned int haHexEncodeBlob(const unsigned char* p_src, unsigned int p_len, QOR_UC* p_dst,
                             unsigned int p_spacing);

/* Parses a name given with its length ("SHA-256", "md5", "crc32" ...); never
 * reads past the length. HA_ALG_INVALID when not recognised. */
haHashAlgorithm_et haGetAlgorithm(const QOR_UC* p_alg_name, unsigned int i_alg_name_len);

/* "MD5", "SHA1", "SHA256", "SHA384", "SHA512", "CRC32"; null for any other value. */
const QOR_UC* haGetAlgorithmName(haHashAlgorithm_et alg);

#ifdef __cplusplus
}
#endif

#endif
