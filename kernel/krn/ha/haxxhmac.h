/* HMAC (RFC 2104) over the ha digests, and PBKDF2 (RFC 8018 section 5.2) with
 * HMAC as its pseudo-random function.
 *
 * Calling sequence: haHMACInit with algorithm and key, haHMACUpdate any number
 * of times (note the context comes last), haHMACFinal; the HMAC lands in the
 * context's digest, with the text forms when the flags are exactly 1. Zero
 * lengths and null pointers are refused with haNull: HMAC of empty data is not
 * available here. The key brought to the block size (hmacKey0) and the pads are
 * cleared once used. All functions return the codes of haxxdef.h. */
#ifndef KERNEL_KRN_HA_HAXXHMAC_H
#define KERNEL_KRN_HA_HAXXHMAC_H

#include "kernel/krn/ha/haxx.h"

#ifdef __cplusplus
extern "C" {
#endif

unsigned int haHMACInit(haHashAlgorithm_et HashAlg, const unsigned char* pKey, unsigned int nKeyLen,
                        haxx_CTX* pHashContext);
unsigned int haHMACUpdate(const unsigned char* pInputText, unsigned int nInputTextLen,
                          haxx_CTX* pHashContext);
unsigned int haHMACFinal(int bHexOutputRequested, int bBase64OutputRequested, haxx_CTX* pHashContext);
unsigned int haHMACAll(haHashAlgorithm_et HashAlg, const unsigned char* pInputText,
                       unsigned int nInputTextLen, const unsigned char* pKey, unsigned int nKeyLen,
                       int bHexOutputRequested, int bBase64OutputRequested, haxx_CTX* pHashContext);

/* One-shot HMACs on a context of their own; the output gets the raw HMAC. */
unsigned int haHMACAll_MD5(const unsigned char* pInputText, unsigned int nInputTextLen,
                           const unsigned char* pKey, unsigned int nKeyLen,
                           unsigned char pOutputHMAC_MD5[16]);
unsigned int haHMACAll_SHA1(const unsigned char* pInputText, unsigned int nInputTextLen,
                            const unsigned char* pKey, unsigned int nKeyLen,
                            unsigned char pOutputHMAC_SHA1[20]);
unsigned int haHMACAll_SHA256(const unsigned char* pInputText, unsigned int nInputTextLen,
                              const unsigned char* pKey, unsigned int nKeyLen,
                              unsigned char pOutputHMAC_SHA256[32]);
unsigned int haHMACAll_SHA384(const unsigned char* pInputText, unsigned int nInputTextLen,
                              const unsigned char* pKey, unsigned int nKeyLen,
                              unsigned char pOutputHMAC_SHA384[48]);
unsigned int haHMACAll_SHA512(const unsigned char* pInputText, unsigned int nInputTextLen,
                              const unsigned char* pKey, unsigned int nKeyLen,
                              unsigned char pOutputHMAC_SHA512[64]);

/* Internal: the key brought to the algorithm's block size into pKey0 (which
 * must hold a block): a shorter key padded with zero bytes, a longer one
 * replaced by its digest. */
unsigned int haIHMAC_DetermineKey0(haHashAlgorithm_et HashAlg, const unsigned char* pKey,
                                   unsigned int nKeyLen, unsigned char* pKey0);

/* Derives nDerivedKeyLen bytes into pDerivedKey. At most 65535 digest-sized
 * blocks (haInputTooLong beyond, and for a length of 0); an iteration count of
 * 0 acts as 1; an empty password or salt is refused with haNull. */
unsigned int haPBKDF2(haHashAlgorithm_et HashAlg, const unsigned char* pPassword,
                      unsigned int nPasswordLen, const unsigned char* pSalt, unsigned int nSaltLen,
                      unsigned int nIterationCount, unsigned int nDerivedKeyLen,
                      unsigned char* pDerivedKey);

#ifdef __cplusplus
}
#endif

#endif
