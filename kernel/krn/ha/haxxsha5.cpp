// SHA-512 block function and interface; SHA-384 (haxxsha3.cpp) shares the
// block function through haxxsha64.h.
#include "kernel/krn/ha/haxxsha5.h"

#include "kernel/krn/ha/haxxsha64.h"
#include "kernel/krn/ha/haxxtab.h"

namespace {

inline uint64_t rotr(uint64_t x, unsigned int n) { return x >> n | x << (64 - n); }

// One step with the variables renamed instead of moved: the caller rotates
// the roles, so only d and h change.
inline void step(uint64_t a, uint64_t b, uint64_t c, uint64_t& d, uint64_t e, uint64_t f, uint64_t g, uint64_t& h, uint64_t kw)
{
    const uint64_t t1 = h + (rotr(e, 14) ^ rotr(e, 18) ^ rotr(e, 41)) + ((e & f) ^ (~e & g)) + kw;
    const uint64_t t2 = (rotr(a, 28) ^ rotr(a, 34) ^ rotr(a, 39)) + ((a & b) ^ (a & c) ^ (b & c));
    d += t1;
    h = t1 + t2;
}

} // namespace

void haSHA512ProcessMessageBlock(uint64_t* H, const unsigned char* block)
{
    uint64_t W[80];
    for (int t = 0; t < 16; ++t) {
        uint64_t w = 0;
        for (int i = 0; i < 8; ++i)
            w = w << 8 | block[8 * t + i];
        W[t] = w;
    }
    for (int t = 16; t < 80; ++t) {
        const uint64_t s0 = rotr(W[t - 15], 1) ^ rotr(W[t - 15], 8) ^ (W[t - 15] >> 7);
        const uint64_t s1 = rotr(W[t - 2], 19) ^ rotr(W[t - 2], 61) ^ (W[t - 2] >> 6);
        W[t] = W[t - 16] + s0 + W[t - 7] + s1;
    }
    uint64_t a = H[0], b = H[1], c = H[2], d = H[3], e = H[4], f = H[5], g = H[6], h = H[7];
    for (int t = 0; t < 80; t += 8) {
        step(a, b, c, d, e, f, g, h, haSHA512_K[t] + W[t]);
        step(h, a, b, c, d, e, f, g, haSHA512_K[t + 1] + W[t + 1]);
        step(g, h, a, b, c, d, e, f, haSHA512_K[t + 2] + W[t + 2]);
        step(f, g, h, a, b, c, d, e, haSHA512_K[t + 3] + W[t + 3]);
        step(e, f, g, h, a, b, c, d, haSHA512_K[t + 4] + W[t + 4]);
        step(d, e, f, g, h, a, b, c, haSHA512_K[t + 5] + W[t + 5]);
        step(c, d, e, f, g, h, a, b, haSHA512_K[t + 6] + W[t + 6]);
        step(b, c, d, e, f, g, h, a, haSHA512_K[t + 7] + W[t + 7]);
    }
    H[0] += a;
    H[1] += b;
    H[2] += c;
    H[3] += d;
    H[4] += e;
    H[5] += f;
    H[6] += g;
    H[7] += h;
}

int haSHA512Reset(haSHA512Context* context) { return haSha64Frame::reset(context, haSHA512_H0); }

int haSHA512Input(haSHA512Context* context, const unsigned char* message_array, unsigned int length)
{
    return haSha64Frame::input(context, message_array, length);
}

int haSHA512Result(haSHA512Context* context, unsigned char Message_Digest[haSHA512HashSize])
{
    return haSha64Frame::result(context, Message_Digest, haSHA512HashSize);
}
