/* SHA-512 (FIPS 180) with the reference interface; the same contract as SHA-1
 * (haxxsha1.h). The bit count is two 64-bit words (i386 has no 128-bit type).
 * SHA-384 (haxxsha3.h) runs on the same context. */
#ifndef KERNEL_KRN_HA_HAXXSHA5_H
#define KERNEL_KRN_HA_HAXXSHA5_H

#include <stdint.h>

#include "kernel/krn/ha/haxxdef.h"

#ifdef __cplusplus
extern "C" {
#endif

#define haSHA512HashSize 64

typedef struct haSHA512Context {
    uint64_t Intermediate_Hash[8];
    uint64_t Length_Low;
    uint64_t Length_High;
    int Message_Block_Index;
    unsigned char Message_Block[128];
    int Computed;
    int Corrupted;
} haSHA512Context;
typedef haSHA512Context haSHA512_CTX;

int haSHA512Reset(haSHA512Context* context);
int haSHA512Input(haSHA512Context* context, const unsigned char* message_array, unsigned int length);
int haSHA512Result(haSHA512Context* context, unsigned char Message_Digest[haSHA512HashSize]);

#ifdef __cplusplus
}
#endif

#endif
