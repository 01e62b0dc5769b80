// State, entropy pool and output step of the random generator.
#include "kernel/sec/rng/rngxxi.h"

#include <stdarg.h>
#include <string.h>

#include "kernel/krn/dptrc/dptrc.h"
#include "kernel/krn/ha/haxx.h"

// iRng_RandomStep hashes all 36 bytes but stores only 32 back, so the last four keep what the
// latest shift left there.
unsigned char RandomPoolPlusUINT[36];
uint32_t EntropyPool[256];
uint32_t nValuesInEntropyPool;
uint32_t PrngStrength = 128;
unsigned char bPrngInitialized;
// Flips between 0 and 1 on each completed step and decides whether the timer word goes into the
// state or into the entropy pool.
uint32_t ins_toepfchen;
uint32_t numberof_getrandomness_calls;
THR_CS_TYPE rng_cs;
FILE* fRngTraceFile;
uint32_t (*iRng_TimerWord)() = iRng_HighResTimer;

static const uint32_t pool_size = sizeof EntropyPool / sizeof EntropyPool[0];

static void wipe(void* p, size_t n) { explicit_bzero(p, n); }

void iRng_Trace(int level, bool warning, const char* file, int line, const char* fmt, ...)
{
    // The arguments are never secret: names, counts, return codes.
    if (ct_level < level)
        return;
    va_list args;
    va_start(args, fmt);
    // The lock spans both the saved location and the write, so that another thread using the same
    // lock cannot put its own location or line in between.
    DpLock();
    if (level == 1) {
        CTrcSaveLocation(file, line);
        if (warning)
            DpTrcWarnVar(fRngTraceFile, fmt, args);
        else
            DpTrcErrVar(fRngTraceFile, fmt, args);
    } else if (level >= 3) {
        // The global entry level is set to 3 for this one line and put back before the lock is
        // released.
        const int saved = EntLev;
        EntLev = 3;
        DpTrcVar(fRngTraceFile, fmt, args);
        EntLev = saved;
    } else {
        DpTrcVar(fRngTraceFile, fmt, args);
    }
    DpUnlock();
    va_end(args);
}

unsigned char iRng_GetPrngInitialized() { return bPrngInitialized; }

void iRng_SetPrngInitialized(unsigned char bValueToSet) { bPrngInitialized = bValueToSet; }

uint32_t iRng_GetPrngStrength() { return bPrngInitialized ? PrngStrength : 0; }

uint32_t iRng_SetPrngStrength(uint32_t nValueToSet)
{
    if (!bPrngInitialized)
        return 1;
    PrngStrength = nValueToSet;
    return 0;
}

// nEntropy acts only as a switch: zero adds nothing, and any other value adds one word. Once the
// pool holds 256 words, further ones are dropped and the count stays at 256.
uint32_t iRng_AddRandomness(uint32_t nRandomness, uint32_t nEntropy)
{
    if (nEntropy != 0 && nValuesInEntropyPool < pool_size)
        EntropyPool[nValuesInEntropyPool++] = nRandomness;
    return nValuesInEntropyPool;
}

// A forced fill starts from an empty pool and sets the strength to n, even if that lowers it. An
// unforced one keeps the words already collected, adds samples up to n and can only raise the
// strength.
uint32_t iRng_FillEntropyPool(uint32_t nRequestedStrength, uint32_t bForceRefill)
{
    const uint32_t n = nRequestedStrength < pool_size ? nRequestedStrength : pool_size;
    uint32_t i;
    if (bForceRefill) {
        memset(EntropyPool, 0, sizeof EntropyPool);
        i = 0;
        if (bPrngInitialized)
            PrngStrength = n;
    } else {
        // This return also keeps the subtraction below from wrapping. With 100 words present and n
        // = 128, the code clears 28 words and takes 14 samples.
        if (n < nValuesInEntropyPool)
            return nValuesInEntropyPool;
        memset(EntropyPool + nValuesInEntropyPool, 0, (n - nValuesInEntropyPool) * sizeof EntropyPool[0]);
        i = nValuesInEntropyPool;
        if (bPrngInitialized && n > PrngStrength)
            PrngStrength = n;
    }
    for (; i < n; i += 2) {
        uint32_t count, timer;
        iRng_GetRealRandom(&count, &timer);
        EntropyPool[i] = count;
        // The bound is the pool size, not n. For n = 41 the last sample writes words 40 and 41,
        // though only 41 are counted; starting from an odd index, word 255 can be the last and its
        // timer value is dropped.
        if (i + 1 < pool_size)
            EntropyPool[i + 1] = timer;
    }
    nValuesInEntropyPool = n;
    return n;
}

// Folds the collected pool into the generator state and empties the pool. If the hash fails,
// state, pool and count are left as they were.
void iRng_CompleteUpdate()
{
    haxx_CTX ctx;
    const int rc = haHashAll(&ctx, reinterpret_cast<const unsigned char*>(EntropyPool),
                             nValuesInEntropyPool * 4, HA_ALG_SHA256, 0, 0);
    if (rc != haSuccess) {
        wipe(&ctx, sizeof ctx);
        iRng_Trace(1, false, __FILE__, __LINE__, "%.64s() Hash-error in function: 'haHashAll'.\n",
                   "iRng_CompleteUpdate");
        return;
    }
    // XOR keeps the contribution of the old state, so a poor batch of samples does not replace
    // what was gathered before.
    for (int i = 0; i < 32; ++i)
        RandomPoolPlusUINT[i] ^= ctx.digest.sha256[i];
    wipe(&ctx, sizeof ctx);
    // Must run before the count is reset. A generator seeded at 40 rises to 128 once 128 timer
    // words have been collected and mixed in.
    if (bPrngInitialized && nValuesInEntropyPool > PrngStrength)
        PrngStrength = nValuesInEntropyPool;
    wipe(EntropyPool, sizeof EntropyPool);
    nValuesInEntropyPool = 0;
}

uint32_t iRng_RandomStep(OctetString* randomdata)
{
    randomdata->noctets = 0;
    // Every second step adds one word, so a freshly seeded generator, whose pool is empty, gets
    // here with 128 words after 256 steps.
    if (nValuesInEntropyPool > 127) {
        iRng_CompleteUpdate();
        iRng_Trace(3, false, nullptr, 0,
                   "RANDOM: Did CompleteUpdate after %d calls, size: %d, values in entropy-pool = %d\n",
                   static_cast<int>(numberof_getrandomness_calls), static_cast<int>(pool_size),
                   static_cast<int>(nValuesInEntropyPool));
    }
    ++numberof_getrandomness_calls;

    haxx_CTX ctx;
    // The caller receives an MD5 digest of the state, never the state bytes themselves.
    int rc = haHashAll(&ctx, RandomPoolPlusUINT, 32, HA_ALG_MD5, 0, 0);
    if (rc != haSuccess) {
        wipe(&ctx, sizeof ctx);
        iRng_Trace(1, false, __FILE__, __LINE__, "%.64s() : MD5 hash alg. returned with returncode: %d\n",
                   "iRng_RandomStep", rc);
        return 2;
    }
    memcpy(randomdata->octets, ctx.digest.md5, 16);
    randomdata->noctets = 16;

    const uint32_t t = iRng_TimerWord();
    if (ins_toepfchen == 0) {
        // The ranges overlap, hence memmove. The 32 state bytes move to offsets 4 to 35, exactly
        // filling the array, and the timer word takes the first four.
        memmove(RandomPoolPlusUINT + 4, RandomPoolPlusUINT, 32);
        memcpy(RandomPoolPlusUINT, &t, 4);
    } else {
        iRng_AddRandomness(t, 1);
    }
    ins_toepfchen = 1 - ins_toepfchen;

    // Replacing the state with its own SHA-256 digest makes the step one-way: a later state does
    // not reveal the one that produced this block.
    rc = haHashAll(&ctx, RandomPoolPlusUINT, sizeof RandomPoolPlusUINT, HA_ALG_SHA256, 0, 0);
    if (rc != haSuccess) {
        wipe(&ctx, sizeof ctx);
        // With the flag cleared, later Rng_PseudoRandom calls return 1 and the strength reads as
        // 0, so the next Rng_PseudoRandomInit seeds again.
        bPrngInitialized = 0;
        iRng_Trace(1, false, __FILE__, __LINE__,
                   "%.64s() : SHA-256 hash alg. returned with returncode: %d\n", "iRng_RandomStep", rc);
        return 2;
    }
    memcpy(RandomPoolPlusUINT, ctx.digest.sha256, 32);
    wipe(&ctx, sizeof ctx);
    return 0;
}
