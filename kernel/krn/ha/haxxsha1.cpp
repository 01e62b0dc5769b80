// SHA-1 block function; framing and state rules come from haxxfrm.h.
#include "kernel/krn/ha/haxxsha1.h"

#include "kernel/krn/ha/haxxfrm.h"
#include "kernel/krn/ha/haxxtab.h"

namespace {

const uint32_t kInitial[5] = {0x67452301U, 0xEFCDAB89U, 0x98BADCFEU, 0x10325476U, 0xC3D2E1F0U};

inline uint32_t rotl(uint32_t x, unsigned int n) { return x << n | x >> (32 - n); }

template <int Round>
inline uint32_t mix(uint32_t b, uint32_t c, uint32_t d)
{
    if (Round == 0)
        return (b & c) | (~b & d);
    if (Round == 2)
        return (b & c) | (b & d) | (c & d);
    return b ^ c ^ d;
}

// One step with the variables renamed instead of moved: the caller rotates
// the roles, so only e and b change.
template <int Round>
inline void step(uint32_t a, uint32_t& b, uint32_t c, uint32_t d, uint32_t& e, uint32_t w)
{
    e += rotl(a, 5) + mix<Round>(b, c, d) + haSHA1_K[Round] + w;
    b = rotl(b, 30);
}

// The message schedule in a ring of 16 words, extended as the steps need it
// (a precomputed 80-word schedule vectorizes badly: each word needs one
// computed three places before).
inline uint32_t schedule(uint32_t* W, int t)
{
    if (t < 16)
        return W[t];
    return W[t & 15] = rotl(W[(t + 13) & 15] ^ W[(t + 8) & 15] ^ W[(t + 2) & 15] ^ W[t & 15], 1);
}

template <int Round>
inline void twenty_steps(uint32_t& a, uint32_t& b, uint32_t& c, uint32_t& d, uint32_t& e, uint32_t* W)
{
    for (int t = 20 * Round; t < 20 * Round + 20; t += 5) {
        step<Round>(a, b, c, d, e, schedule(W, t));
        step<Round>(e, a, b, c, d, schedule(W, t + 1));
        step<Round>(d, e, a, b, c, schedule(W, t + 2));
        step<Round>(c, d, e, a, b, schedule(W, t + 3));
        step<Round>(b, c, d, e, a, schedule(W, t + 4));
    }
}

void haSHA1ProcessMessageBlock(uint32_t* H, const unsigned char* block)
{
    uint32_t W[16];
    for (int t = 0; t < 16; ++t)
        W[t] = uint32_t(block[4 * t]) << 24 | uint32_t(block[4 * t + 1]) << 16 |
               uint32_t(block[4 * t + 2]) << 8 | block[4 * t + 3];

    uint32_t a = H[0], b = H[1], c = H[2], d = H[3], e = H[4];
    twenty_steps<0>(a, b, c, d, e, W);
    twenty_steps<1>(a, b, c, d, e, W);
    twenty_steps<2>(a, b, c, d, e, W);
    twenty_steps<3>(a, b, c, d, e, W);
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
