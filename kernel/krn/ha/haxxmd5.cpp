// MD5 after RFC 1321: little-endian words, the sine table of haxxtab.h.
#include "kernel/krn/ha/haxxmd5.h"

#include <string.h>

#include "kernel/krn/ha/haxxtab.h"
#include "kernel/krn/ha/haxxwipe.h"

namespace {

// Hashes a message in 64-byte blocks, reading and writing words in little-endian order.
// haMD5Update keeps the bit count and the partial block in the context and hands each full block
// to haMD5Transform, which adds the outcome of four rounds of sixteen steps to the state.
// haMD5Final pads through haMD5Update, writes the digest and wipes the context, so haMD5Init must
// run before the next message.
inline uint32_t rotl(uint32_t x, unsigned int n) { return x << n | x >> (32 - n); }

inline uint32_t load_le(const unsigned char* p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

void encode_le(unsigned char* out, const uint32_t* in, unsigned int bytes)
{
    for (unsigned int i = 0; i < bytes; ++i)
        out[i] = static_cast<unsigned char>(in[i / 4] >> (8 * (i % 4)));
}

template <int Round>
inline uint32_t mix(uint32_t b, uint32_t c, uint32_t d)
{
    switch (Round) {
    case 0: return (b & c) | (~b & d);
    case 1: return (d & b) | (~d & c);
    case 2: return b ^ c ^ d;
    default: return c ^ (b | ~d);
    }
}

// Picks the message word a step reads. i is the absolute step number, 0 to 63, and the mask
// reduces it: step 16 gives 81 & 15 = 1, step 17 gives 86 & 15 = 6.
template <int Round>
inline int word_index(int i)
{
    switch (Round) {
    case 0: return i;
    case 1: return (5 * i + 1) & 15;
    case 2: return (3 * i + 5) & 15;
    default: return (7 * i) & 15;
    }
}

template <int Round, int Shift>
inline void step(uint32_t& a, uint32_t b, uint32_t c, uint32_t d, const uint32_t* X, int i)
{
    // Shift must lie between 1 and 31, because rotl also shifts right by 32 - n.
    a = b + rotl(a + mix<Round>(b, c, d) + X[word_index<Round>(i)] + haMD5_T[i], Shift);
}

// Sixteen steps; the roles of a, b, c, d rotate instead of the values moving.
template <int Round, int S0, int S1, int S2, int S3>
inline void sixteen_steps(uint32_t& a, uint32_t& b, uint32_t& c, uint32_t& d, const uint32_t* X)
{
    for (int i = 16 * Round; i < 16 * Round + 16; i += 4) {
        step<Round, S0>(a, b, c, d, X, i);
        step<Round, S1>(d, a, b, c, X, i + 1);
        step<Round, S2>(c, d, a, b, X, i + 2);
        step<Round, S3>(b, c, d, a, X, i + 3);
    }
}

void haMD5Transform(uint32_t state[4], const unsigned char block[64])
{
    uint32_t X[16];
    for (int i = 0; i < 16; ++i)
        X[i] = load_le(block + 4 * i);
    uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
    sixteen_steps<0, 7, 12, 17, 22>(a, b, c, d, X);
    sixteen_steps<1, 5, 9, 14, 20>(a, b, c, d, X);
    sixteen_steps<2, 4, 11, 16, 23>(a, b, c, d, X);
    sixteen_steps<3, 6, 10, 15, 21>(a, b, c, d, X);
    state[0] += a;
    state[1] += b;
    state[2] += c;
    state[3] += d;
}

} // namespace

void haMD5Init(haMD5_CTX* context)
{
    if (context == nullptr)
        return;
    memset(context, 0, sizeof *context);
    context->state[0] = 0x67452301U;
    context->state[1] = 0xEFCDAB89U;
    context->state[2] = 0x98BADCFEU;
    context->state[3] = 0x10325476U;
}

void haMD5Update(haMD5_CTX* context, const unsigned char* input, unsigned int inputLen)
{
    if (context == nullptr || input == nullptr || inputLen == 0)
        return;
    unsigned int index = (context->count[0] >> 3) & 0x3F;
    // This shift drops the top three bits of the byte length; inputLen >> 29 adds them to the high
    // word below.
    const uint32_t bits_low = inputLen << 3;
    context->count[0] += bits_low;
    if (context->count[0] < bits_low)
        ++context->count[1];
    context->count[1] += inputLen >> 29;

    const unsigned int part = 64 - index;
    unsigned int i = 0;
    if (inputLen >= part) {
        memcpy(context->buffer + index, input, part);
        haMD5Transform(context->state, context->buffer);
        // i never passes inputLen, so the unsigned difference cannot wrap.
        for (i = part; inputLen - i >= 64; i += 64)
            haMD5Transform(context->state, input + i);
        index = 0;
    }
    memcpy(context->buffer + index, input + i, inputLen - i);
}

void haMD5Final(unsigned char digest[16], haMD5_CTX* context)
{
    if (digest == nullptr || context == nullptr)
        return;
    static const unsigned char kPadding[64] = {0x80};
    unsigned char bits[8];
    // The count is saved before padding, because haMD5Update counts the padding bytes as well.
    encode_le(bits, context->count, 8);
    const unsigned int index = (context->count[0] >> 3) & 0x3F;
    // Fills up to 56 bytes modulo 64, so that the 8 length bytes complete a block and trigger the
    // last transform. With 55 bytes buffered, 1 padding byte is added; with 56 it takes 64, the
    // longest case and the full size of kPadding.
    haMD5Update(context, kPadding, index < 56 ? 56 - index : 120 - index);
    haMD5Update(context, bits, 8);
    encode_le(digest, context->state, 16);
    ha_wipe(context, sizeof *context);
}
