/* Random bytes for the record store.
 *
 * - Rng_PseudoRandomInit(strength, force) seeds the pseudo-random generator
 *   from timing jitter (strength in bits, clamped to 40..256; no work when the
 *   generator already has that strength and force is 0) and returns the
 *   selected timer's resolution in ticks per second. Seeding spins for up to
 *   strength / 2 x 10 ms of processor time.
 * - Rng_PseudoRandom fills nbytes: 0, 1 when not seeded (nothing written),
 *   2 when a step failed. Output comes in 16-byte steps, each under the
 *   generator's critical section.
 * - Rng_PseudoRandomConvenience seeds with strength 128 when needed, then
 *   Rng_PseudoRandom.
 * - Rng_RealRandom hashes fresh jitter for every 16 bytes (up to 0.64 s of
 *   processor time each) without touching the generator: 0, or 2.
 * Nothing allocates or throws; the state lives until the process ends. */
#ifndef KERNEL_SEC_RNG_RNGXX_H
#define KERNEL_SEC_RNG_RNGXX_H

#include <stdint.h>
#include <stdio.h>

#ifdef __cplusplus
extern "C" {
#endif

uint32_t Rng_PseudoRandomInit(uint32_t nStrengthInBits, uint32_t bForceRefill);
uint32_t Rng_PseudoRandom(unsigned char* buf, uint32_t nbytes);
uint32_t Rng_PseudoRandomConvenience(unsigned char* buf, uint32_t nbytes);
uint32_t Rng_RealRandom(unsigned char* buf, uint32_t nbytes);
void Rng_SetTracefile(FILE* fp);

#ifdef __cplusplus
}
#endif

#endif
