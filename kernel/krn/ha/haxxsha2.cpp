// SHA-256 block function; framing and state rules come from haxxfrm.h.
#include "kernel/krn/ha/haxxsha2.h"

#include "kernel/krn/ha/haxxfrm.h"
#include "kernel/krn/ha/haxxtab.h"

namespace {

inline uint32_t rotr(uint32_t x, unsigned int n) { return x >> n | x << (32 - n); }

// One step with the variables renamed instead of moved: the caller rotates
// the roles, so only d and h change.
inline void step(uint32_t a, uint32_t b, uint32_t c, uint32_t& d, uint32_t e, uint32_t f, uint32_t g, uint32_t& h, uint32_t kw)
{
    const uint32_t t1 = h + (rotr(e, 6) ^ rotr(e, 11) ^ rotr(e, 25)) + ((e & f) ^ (~e & g)) + kw;
    const uint32_t t2 = (rotr(a, 2) ^ rotr(a, 13) ^ rotr(a, 22)) + ((a & b) ^ (a & c) ^ (b & c));
    d += t1;
    h = t1 + t2;
}

void haSHA256ProcessMessageBlock(uint32_t* H, const unsigned char* block)
{
    uint32_t W[64];
    for (int t = 0; t < 16; ++t)
        W[t] = uint32_t(block[4 * t]) << 24 | uint32_t(block[4 * t + 1]) << 16 |
               uint32_t(block[4 * t + 2]) << 8 | block[4 * t + 3];
    for (int t = 16; t < 64; ++t) {
        const uint32_t s0 = rotr(W[t - 15], 7) ^ rotr(W[t - 15], 18) ^ (W[t - 15] >> 3);
        const uint32_t s1 = rotr(W[t - 2], 17) ^ rotr(W[t - 2], 19) ^ (W[t - 2] >> 10);
        W[t] = W[t - 16] + s0 + W[t - 7] + s1;
    }
    uint32_t a = H[0], b = H[1], c = H[2], d = H[3], e = H[4], f = H[5], g = H[6], h = H[7];
    for (int t = 0; t < 64; t += 8) {
        step(a, b, c, d, e, f, g, h, haSHA256_K[t] + W[t]);
        step(h, a, b, c, d, e, f, g, haSHA256_K[t + 1] + W[t + 1]);
        step(g, h, a, b, c, d, e, f, haSHA256_K[t + 2] + W[t + 2]);
        step(f, g, h, a, b, c, d, e, haSHA256_K[t + 3] + W[t + 3]);
        step(e, f, g, h, a, b, c, d, haSHA256_K[t + 4] + W[t + 4]);
        step(d, e, f, g, h, a, b, c, haSHA256_K[t + 5] + W[t + 5]);
        step(c, d, e, f, g, h, a, b, haSHA256_K[t + 6] + W[t + 6]);
        step(b, c, d, e, f, g, h, a, haSHA256_K[t + 7] + W[t + 7]);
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

typedef haShaFrame<uint32_t, haSHA256Context, haSHA256ProcessMessageBlock> Frame;

} // namespace

int haSHA256Reset(haSHA256Context* context) { return Frame::reset(context, haSHA256_H0); }

int haSHA256Input(haSHA256Context* context, const unsigned char* message_array, unsigned int length)
{
    return Frame::input(context, message_array, length);
}

int haSHA256Result(haSHA256Context* context, unsigned char Message_Digest[haSHA256HashSize])
{
    return Frame::result(context, Message_Digest, haSHA256HashSize);
}
