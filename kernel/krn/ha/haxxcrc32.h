/* CRC-32 of ISO-HDLC / IEEE 802.3 (reflected, initial value all ones, final
 * complement) with an init/update/final interface.
 *
 * Hash always holds the finished CRC of the data fed so far, so updates chain
 * and a context can be read at any time. haCRC32Final writes Hash big-endian
 * and sets Computed; it does not reset, later updates continue the same CRC.
 * Null pointers are ignored. */
#ifndef KERNEL_KRN_HA_HAXXCRC32_H
#define KERNEL_KRN_HA_HAXXCRC32_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct haCRC32Context {
    uint32_t Hash;
    int Computed;
} haCRC32Context;
typedef haCRC32Context haCRC32_CTX;

void haCRC32Init(haCRC32Context* context);
void haCRC32Update(haCRC32Context* context, const unsigned char* input, unsigned int inputLen);
void haCRC32Final(haCRC32Context* context, unsigned char digest[4]);

#ifdef __cplusplus
}
#endif

#endif
