/* DES (FIPS 46-3) coders of the record store, working in place on buffers of
 * any length; the output is exactly as long as the input.
 *
 * - Coder 1 (nuvoebv1 / nuvodbv1): single-DES CBC under a zero initial vector
 *   over the whole 8-byte blocks; the last buflen mod 8 bytes are XOR-ed with
 *   the first bytes of E(M), M the last ciphertext block (or the zero vector
 *   when there is no whole block), the same mask in both directions.
 * - Inner-CBC triple DES (nuvote__t_encryptiC / nuvotd__t_decryptiC): three
 *   whole-buffer passes of coder 1: encode K1, decode K2, encode K1.
 * - Outer-CBC triple DES (nuvote__t_encryptoC / nuvotd__t_decryptoC): EDE
 *   two-key triple DES in CBC under a zero vector, the residual masked with
 *   EDE(M) in both directions.
 * Keys are the first min(keylen, 8) bytes (K2: bytes 8 .. min(keylen, 16)),
 * zero-filled; parity bits are ignored. Any length is accepted, 0 included;
 * nothing fails, allocates or keeps state, and key schedules are wiped. */
#ifndef KERNEL_KRN_NUVO_NUVODES_H
#define KERNEL_KRN_NUVO_NUVODES_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

void nuvoebv1__encode_block_v1(const unsigned char* key, uint16_t keylen, unsigned char* buffer,
                               uint32_t buflen);
void nuvodbv1__decode_block_v1(const unsigned char* key, uint16_t keylen, unsigned char* buffer,
                               uint32_t buflen);

void nuvote__t_encryptiC(const unsigned char* key, uint16_t keylen, unsigned char* buffer,
                         uint32_t buflen);
void nuvotd__t_decryptiC(const unsigned char* key, uint16_t keylen, unsigned char* buffer,
                         uint32_t buflen);

void nuvote__t_encryptoC(const unsigned char* key, uint16_t keylen, unsigned char* buffer,
                         uint32_t buflen);
void nuvotd__t_decryptoC(const unsigned char* key, uint16_t keylen, unsigned char* buffer,
                         uint32_t buflen);

#ifdef __cplusplus
}
#endif

#endif
