/* Shared definitions of the ha hash family: algorithm identifiers and the
 * result codes every digest, dispatcher and HMAC function returns. */
#ifndef KERNEL_KRN_HA_HAXXDEF_H
#define KERNEL_KRN_HA_HAXXDEF_H

#ifdef __cplusplus
extern "C" {
#endif

/* SHA-512 has the smaller number of the two 64-bit algorithms; stored ids rely on it. */
typedef enum haHashAlgorithm_e {
    HA_ALG_INVALID = 0,
    HA_ALG_MD5 = 42241,
    HA_ALG_SHA1 = 42242,
    HA_ALG_SHA256 = 42243,
    HA_ALG_SHA512 = 42244,
    HA_ALG_SHA384 = 42245,
    HA_ALG_CRC32 = 49952
} haHashAlgorithm_et;

enum haResult_e {
    haSuccess = 0,
    haNull = 1,            /* a required pointer is null or a required length 0 */
    haInputTooLong = 2,
    haStateError = 3,      /* input after the result was taken */
    haAlgorithmUnknown = 4,
    haHashBiggerThanBlock = 5,
    haBase64EncodingError = 6
};

#ifdef __cplusplus
}
#endif

#endif
