// SHA-1 block function; framing and state rules come from haxxfrm.h.
#include "kernel/krn/ha/haxxsha1.h"

#include "kernel/krn/ha/haxxfrm.h"
#include "kernel/krn/ha/haxxtab.h"

namespace {

const uint32_t kInitial[5] = {0x67452301U, 0xEFCDAB89U, 0x98BADCFEU, 0x10325476U, 0xC3D2E1F0U};

inline uint32_t rotl(uint32_t x, unsigned int n) { return x << n | x >> (32 - n); }

void haSHA1ProcessMessageBlock(uint32_t* H, const unsigned char* block)
{
    uint32_t W[80];
    for (int t = 0; t < 16; ++t)
        W[t] = uint32_t(block[4 * t]) << 24 | uint32_t(block[4 * t + 1]) << 16 |
               uint32_t(block[4 * t + 2]) << 8 | block[4 * t + 3];
    for (int t = 16; t < 80; ++t)
        W[t] = rotl(W[t - 3] ^ W[t - 8] ^ W[t - 14] ^ W[t - 16], 1);

    uint32_t a = H[0], b = H[1], c = H[2], d = H[3], e = H[4];
    auto step = [&](uint32_t f, uint32_t k, uint32_t w) {
        const uint32_t temp = rotl(a, 5) + f + e + w + k;
        e = d;
        d = c;
        c = rotl(b, 30);
        b = a;
        a = temp;
    };
    int t = 0;
    for (; t < 20; ++t)
        step((b & c) | (~b & d), haSHA1_K[0], W[t]);
    for (; t < 40; ++t)
        step(b ^ c ^ d, haSHA1_K[1], W[t]);
    for (; t < 60; ++t)
        step((b & c) | (b & d) | (c & d), haSHA1_K[2], W[t]);
    for (; t < 80; ++t)
        step(b ^ c ^ d, haSHA1_K[3], W[t]);
    H[0] += a;
    H[1] += b;
    H[2] += c;
    H[3] += d;
    H[4] += e;
}

typedef haShaFrame<uint32_t, haSHA1Context, haSHA1ProcessMessageBlock> Frame;

} // namespace

int haSHA1Reset(haSHA1Context* context) { return Frame::reset(context, kInitial); }

int haSHA1Input(haSHA1Context* context, const unsigned char* message_array, unsigned int length)
{
    return Frame::input(context, message_array, length);
}

int haSHA1Result(haSHA1Context* context, unsigned char Message_Digest[haSHA1HashSize])
{
    return Frame::result(context, Message_Digest, haSHA1HashSize);
}
