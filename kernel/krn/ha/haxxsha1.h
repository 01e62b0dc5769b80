/* SHA-1 (FIPS 180) with the reference interface.
 *
 * Reset, Input any number of times, Result. Every function returns a result
 * code of haxxdef.h. Input after Result marks the context corrupted with
 * haStateError; from then on every Input and Result returns that code until
 * the next Reset. Result may be taken again and gives the same digest. */
#ifndef KERNEL_KRN_HA_HAXXSHA1_H
#define KERNEL_KRN_HA_HAXXSHA1_H

#include <stdint.h>

#include "kernel/krn/ha/haxxdef.h"

#ifdef __cplusplus
extern "C" {
#endif

#define haSHA1HashSize 20

typedef struct haSHA1Context {
    uint32_t Intermediate_Hash[5];
    uint32_t Length_Low;          /* message length in bits */
    uint32_t Length_High;
    int Message_Block_Index;
    unsigned char Message_Block[64];
    int Computed;                 /* 1 once the result was taken */
    int Corrupted;                /* non-zero: the code every later call returns */
} haSHA1Context;
typedef haSHA1Context haSHA1_CTX;

int haSHA1Reset(haSHA1Context* context);
int haSHA1Input(haSHA1Context* context, const unsigned char* message_array, unsigned int length);
int haSHA1Result(haSHA1Context* context, unsigned char Message_Digest[haSHA1HashSize]);

#ifdef __cplusplus
}
#endif

#endif
