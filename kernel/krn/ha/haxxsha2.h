/* SHA-256 (FIPS 180) with the reference interface; the same contract as SHA-1
 * (haxxsha1.h): Reset, Input, Result, result codes of haxxdef.h. */
#ifndef KERNEL_KRN_HA_HAXXSHA2_H
#define KERNEL_KRN_HA_HAXXSHA2_H

#include <stdint.h>

#include "kernel/krn/ha/haxxdef.h"

#ifdef __cplusplus
extern "C" {
#endif

#define haSHA256HashSize 32

typedef struct haSHA256Context {
    uint32_t Intermediate_Hash[8];
    uint32_t Length_Low;
    uint32_t Length_High;
    int Message_Block_Index;
    unsigned char Message_Block[64];
    int Computed;
    int Corrupted;
} haSHA256Context;
typedef haSHA256Context haSHA256_CTX;

int haSHA256Reset(haSHA256Context* context);
int haSHA256Input(haSHA256Context* context, const unsigned char* message_array, unsigned int length);
int haSHA256Result(haSHA256Context* context, unsigned char Message_Digest[haSHA256HashSize]);

#ifdef __cplusplus
}
#endif

#endif
