/* SHA-384 (FIPS 180) with the reference interface; the same contract as SHA-1
 * (haxxsha1.h). It is SHA-512 with its own initial value and a 48-byte digest,
 * so the context is the SHA-512 one. */
#ifndef KERNEL_KRN_HA_HAXXSHA3_H
#define KERNEL_KRN_HA_HAXXSHA3_H

#include "kernel/krn/ha/haxxsha5.h"

#ifdef __cplusplus
extern "C" {
#endif

#define haSHA384HashSize 48

typedef haSHA512Context haSHA384Context;
typedef haSHA384Context haSHA384_CTX;

int haSHA384Reset(haSHA384Context* context);
int haSHA384Input(haSHA384Context* context, const unsigned char* message_array, unsigned int length);
int haSHA384Result(haSHA384Context* context, unsigned char Message_Digest[haSHA384HashSize]);

#ifdef __cplusplus
}
#endif

#endif
