/* MD5 (RFC 1321) with the reference interface.
 *
 * haMD5Init starts a message, haMD5Update feeds it in pieces of any size (a null
 * pointer or length 0 does nothing), haMD5Final writes the 16-byte digest and
 * then clears the whole context. Null contexts are ignored. Nothing allocates. */
#ifndef KERNEL_KRN_HA_HAXXMD5_H
#define KERNEL_KRN_HA_HAXXMD5_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct haMD5_CTX {
    uint32_t state[4];
    uint32_t count[2];      /* message length in bits, low word first */
    unsigned char buffer[64];
} haMD5_CTX;

void haMD5Init(haMD5_CTX* context);
void haMD5Update(haMD5_CTX* context, const unsigned char* input, unsigned int inputLen);
void haMD5Final(unsigned char digest[16], haMD5_CTX* context);

#ifdef __cplusplus
}
#endif

#endif
