// The block function of SHA-256 and SHA-512 (internal): one algorithm over 32-
// or 64-bit words, differing in round count, rotation amounts and constants
// (FIPS 180-4 sections 4.1.2, 4.1.3 and 6.2, 6.4).
#ifndef KERNEL_KRN_HA_HAXXSHA2CORE_H
#define KERNEL_KRN_HA_HAXXSHA2CORE_H

#include <stdint.h>

#include "kernel/krn/ha/haxxtab.h"

// Declared without a definition, so instantiating the core with a word type other than uint32_t or
// uint64_t stops at compile time instead of running with unsuitable constants.
template <class Word>
struct haSha2Params;

template <>
struct haSha2Params<uint32_t> {
    static const int kRounds = 64;
    static constexpr unsigned int kBig0[3] = {2, 13, 22}, kBig1[3] = {6, 11, 25};
    // The third entry is a plain shift, not a rotation: small() shifts by r[2], while big()
    // rotates by all three.
    static constexpr unsigned int kSmall0[3] = {7, 18, 3}, kSmall1[3] = {17, 19, 10};
    static const uint32_t* constants() { return haSHA256_K; }
};

template <>
struct haSha2Params<uint64_t> {
    static const int kRounds = 80;
    static constexpr unsigned int kBig0[3] = {28, 34, 39}, kBig1[3] = {14, 18, 41};
    static constexpr unsigned int kSmall0[3] = {1, 8, 7}, kSmall1[3] = {19, 61, 6};
    static const uint64_t* constants() { return haSHA512_K; }
};

template <class Word>
struct haSha2Core {
    typedef haSha2Params<Word> P;
    static const unsigned int kBits = 8 * sizeof(Word);

    // n must lie in 1 to kBits - 1; with 0 the left shift would be by the full word width, which
    // is undefined. The amounts in the parameter tables keep to this.
    static Word rotr(Word x, unsigned int n) { return x >> n | x << (kBits - n); }
    static Word big(Word x, const unsigned int* r) { return rotr(x, r[0]) ^ rotr(x, r[1]) ^ rotr(x, r[2]); }
    static Word small(Word x, const unsigned int* r) { return rotr(x, r[0]) ^ rotr(x, r[1]) ^ (x >> r[2]); }

    // One step with the variables renamed instead of moved: the caller
    // rotates the roles, so only d and h change.
    static void step(Word a, Word b, Word c, Word& d, Word e, Word f, Word g, Word& h, Word kw)
    {
        const Word t1 = h + big(e, P::kBig1) + ((e & f) ^ (~e & g)) + kw;
        const Word t2 = big(a, P::kBig0) + ((a & b) ^ (a & c) ^ (b & c));
        // d takes the role of e in the next call and h the role of a, which is why these two
        // receive the new values.
        d += t1;
        h = t1 + t2;
    }

    static void compress(Word* H, const unsigned char* block)
    {
        Word W[P::kRounds];
        for (unsigned int t = 0; t < 16; ++t) {
            Word w = 0;
            // Words are assembled big-endian byte by byte, so neither host byte order nor
            // alignment of block matters: 61 62 63 80 (hex) becomes 0x61626380.
            for (unsigned int i = 0; i < sizeof(Word); ++i)
                w = static_cast<Word>(w << 8 | block[sizeof(Word) * t + i]);
            W[t] = w;
        }
        // Must run upwards, since each word needs the one two places before it.
        for (int t = 16; t < P::kRounds; ++t)
            W[t] = W[t - 16] + small(W[t - 15], P::kSmall0) + W[t - 7] + small(W[t - 2], P::kSmall1);
        const Word* K = P::constants();
        Word a = H[0], b = H[1], c = H[2], d = H[3], e = H[4], f = H[5], g = H[6], h = H[7];
        // After eight steps every variable is back in its starting role, so the loop body can
        // repeat unchanged. That requires a round count divisible by 8, as 64 and 80 are.
        for (int t = 0; t < P::kRounds; t += 8) {
            step(a, b, c, d, e, f, g, h, K[t] + W[t]);
            step(h, a, b, c, d, e, f, g, K[t + 1] + W[t + 1]);
            step(g, h, a, b, c, d, e, f, K[t + 2] + W[t + 2]);
            step(f, g, h, a, b, c, d, e, K[t + 3] + W[t + 3]);
            step(e, f, g, h, a, b, c, d, K[t + 4] + W[t + 4]);
            step(d, e, f, g, h, a, b, c, K[t + 5] + W[t + 5]);
            step(c, d, e, f, g, h, a, b, K[t + 6] + W[t + 6]);
            step(b, c, d, e, f, g, h, a, K[t + 7] + W[t + 7]);
        }
        // The working variables are added to the old state, not stored over it, so H carries the
        // chain from block to block; the sums wrap at the word size.
        H[0] += a;
        H[1] += b;
        H[2] += c;
        H[3] += d;
        H[4] += e;
        H[5] += f;
        H[6] += g;
        H[7] += h;
    }
};

#endif
