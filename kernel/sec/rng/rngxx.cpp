// Public entry points of the random generator.
#include "kernel/sec/rng/rngxx.h"

#include <string.h>

#include "kernel/krn/ha/haxx.h"
#include "kernel/sec/rng/rngxxi.h"

// Written once by the first selection; the seeding path and the real-random
// path remember their own.
static uint32_t init_timer_resolution;
static uint32_t real_timer_resolution;

static const char dashes[] = "-----------------------------------------------------------\n";

// explicit_bzero is used because a plain memset on a buffer that is about to go out of scope may
// be dropped by the optimizer.
static void wipe(void* p, size_t n) { explicit_bzero(p, n); }

extern "C" {

uint32_t Rng_PseudoRandomInit(uint32_t nStrengthInBits, uint32_t bForceRefill)
{
    uint32_t s = nStrengthInBits;
    if (s > 256)
        s = 256;
    if (s < 40)
        s = 40;
    // Before the first seeding iRng_GetPrngStrength gives 0 and s is at least 40, so the first
    // call cannot return here. After a seeding at 256, a request for 128 does return here.
    if (s <= iRng_GetPrngStrength() && !bForceRefill)
        return init_timer_resolution;

    ThrCSLock(&rng_cs);
    if (init_timer_resolution == 0)
        init_timer_resolution = iRng_InitHighResTimer();
    // The flag must be set before the pool is filled: iRng_FillEntropyPool records the new
    // strength only when the generator counts as initialized.
    iRng_SetPrngInitialized(1);
    iRng_FillEntropyPool(s, 1);
    iRng_CompleteUpdate();
    ThrCSUnlock(&rng_cs);

    iRng_Trace(2, false, nullptr, 0, "%s", dashes);
    iRng_Trace(2, false, nullptr, 0, "%.64s() : Initialization of the Pseudo-RNG  (%u/%u/%u)\n",
               "Rng_PseudoRandomInit", s, iRng_GetPrngStrength(), 256u);
    iRng_Trace(2, false, nullptr, 0, "%s", dashes);
    return init_timer_resolution;
}

uint32_t Rng_PseudoRandom(unsigned char* buf, uint32_t nbytes)
{
    if (!iRng_GetPrngInitialized()) {
        iRng_Trace(1, false, __FILE__, __LINE__, "%.64s() The Pseudo-RNG was not initialized.\n",
                   "Rng_PseudoRandom");
        return 1;
    }
    unsigned char block[16];
    OctetString out = {0, block};
    while (nbytes > 0) {
        ThrCSLock(&rng_cs);
        iRng_RandomStep(&out);
        ThrCSUnlock(&rng_cs);
        // The step zeroes noctets before it does anything else, so zero here means no block was
        // produced. Bytes copied in earlier rounds stay in buf.
        if (out.noctets == 0) {
            iRng_Trace(1, false, __FILE__, __LINE__, "%.64s() Error in function: 'iRng_RandomStep'.\n",
                       "Rng_PseudoRandom");
            return 2;
        }
        // A request for 20 bytes takes two steps: 16 bytes from the first, 4 from the second. The
        // other 12 are wiped and not kept for the next call.
        const uint32_t n = nbytes < out.noctets ? nbytes : out.noctets;
        memcpy(buf, block, n);
        wipe(block, sizeof block);
        buf += n;
        nbytes -= n;
    }
    return 0;
}

uint32_t Rng_PseudoRandomConvenience(unsigned char* buf, uint32_t nbytes)
{
    // The result is a timer resolution and not a status, so it is dropped; a generator that is
    // still unseeded shows up as return code 1 from the next call.
    Rng_PseudoRandomInit(128, 0);
    return Rng_PseudoRandom(buf, nbytes);
}

uint32_t Rng_RealRandom(unsigned char* buf, uint32_t nbytes)
{
    if (real_timer_resolution == 0)
        real_timer_resolution = iRng_InitHighResTimer();
    uint32_t samples[128];
    while (nbytes > 0) {
        // 64 samples of two words fill the 512-byte array. Each round replaces all of them, so no
        // two output blocks are hashed from the same samples.
        for (int i = 0; i < 128; i += 2)
            iRng_GetRealRandom(&samples[i], &samples[i + 1]);
        haxx_CTX ctx;
        const int rc =
            haHashAll(&ctx, reinterpret_cast<const unsigned char*>(samples), sizeof samples, HA_ALG_MD5, 0, 0);
        if (rc != haSuccess || ctx.hashsize == 0) {
            wipe(&ctx, sizeof ctx);
            wipe(samples, sizeof samples);
            iRng_Trace(1, false, __FILE__, __LINE__, "%.64s() Hash-error in function: 'haHashAll'.\n",
                       "Rng_RealRandom");
            return 2;
        }
        const uint32_t n = nbytes < 16 ? nbytes : 16;
        memcpy(buf, ctx.digest.md5, n);
        wipe(&ctx, sizeof ctx);
        buf += n;
        nbytes -= n;
    }
    wipe(samples, sizeof samples);
    return 0;
}

// Only the pointer is stored, and later trace lines are written through it, so the stream must
// stay open while tracing can still happen.
void Rng_SetTracefile(FILE* fp) { fRngTraceFile = fp; }

} // extern "C"
