/* Internals of the random generator: its process-wide state, the entropy
 * pool, the output step and the timer sources. Callers outside
 * kernel/sec/rng use rngxx.h; tests use this to set and inspect the state.
 *
 * The state and pool are changed only inside rng_cs by the public functions;
 * the internal functions themselves take no lock. */
#ifndef KERNEL_SEC_RNG_RNGXXI_H
#define KERNEL_SEC_RNG_RNGXXI_H

#include <stdint.h>
#include <stdio.h>

#include "kernel/krn/thr/thr_lock.h"

struct OctetString {
    uint32_t noctets;        /* bytes delivered */
    unsigned char* octets;   /* the caller's buffer, at least 16 bytes */
};

extern unsigned char RandomPoolPlusUINT[36];  /* 0-31 state, 32-35 extra word */
extern uint32_t EntropyPool[256];
extern uint32_t nValuesInEntropyPool;
extern uint32_t PrngStrength;
extern unsigned char bPrngInitialized;
extern uint32_t ins_toepfchen;
extern uint32_t numberof_getrandomness_calls;
extern unsigned char bUsePfnanoclockTimer;
extern unsigned char bUseDefaultHrTimer;
extern THR_CS_TYPE rng_cs;
extern FILE* fRngTraceFile;

/* Where a random step takes its timer word; iRng_HighResTimer unless a test
 * feeds its own words. */
extern uint32_t (*iRng_TimerWord)();

uint32_t iRng_InitHighResTimer();
uint32_t iRng_HighResTimer();
void iRng_GetRealRandom(uint32_t* pnCounterValue, uint32_t* pnHrTimerValue);

uint32_t iRng_FillEntropyPool(uint32_t nRequestedStrength, uint32_t bForceRefill);
uint32_t iRng_AddRandomness(uint32_t nRandomness, uint32_t nEntropy);
void iRng_CompleteUpdate();
uint32_t iRng_RandomStep(OctetString* randomdata);

unsigned char iRng_GetPrngInitialized();
void iRng_SetPrngInitialized(unsigned char bValueToSet);
uint32_t iRng_GetPrngStrength();
uint32_t iRng_SetPrngStrength(uint32_t nValueToSet);

/* One trace line of the generator: level 1 lines are errors or, with
 * warning set, warnings and carry the caller's location. */
void iRng_Trace(int level, bool warning, const char* file, int line, const char* fmt, ...)
    __attribute__((format(printf, 5, 6)));

#endif
