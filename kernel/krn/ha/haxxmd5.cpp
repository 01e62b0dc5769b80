// MD5 after RFC 1321: little-endian words, the sine table of haxxtab.h.
#include "kernel/krn/ha/haxxmd5.h"

#include <string.h>

#include "kernel/krn/ha/haxxtab.h"
#include "kernel/krn/ha/haxxwipe.h"

namespace {

const unsigned char kShift[4][4] = {{7, 12, 17, 22}, {5, 9, 14, 20}, {4, 11, 16, 23}, {6, 10, 15, 21}};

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

void haMD5Transform(uint32_t state[4], const unsigned char block[64])
{
    uint32_t X[16];
    for (int i = 0; i < 16; ++i)
        X[i] = load_le(block + 4 * i);
    uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
    auto step = [&](uint32_t f, int i, int g) {
        const uint32_t rotated = rotl(a + f + haMD5_T[i] + X[g], kShift[i / 16][i % 4]);
        a = d;
        d = c;
        c = b;
        b += rotated;
    };
    int i = 0;
    for (; i < 16; ++i)
        step((b & c) | (~b & d), i, i);
    for (; i < 32; ++i)
        step((d & b) | (~d & c), i, (5 * i + 1) & 15);
    for (; i < 48; ++i)
        step(b ^ c ^ d, i, (3 * i + 5) & 15);
    for (; i < 64; ++i)
        step(c ^ (b | ~d), i, (7 * i) & 15);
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
    encode_le(bits, context->count, 8);
    const unsigned int index = (context->count[0] >> 3) & 0x3F;
    haMD5Update(context, kPadding, index < 56 ? 56 - index : 120 - index);
    haMD5Update(context, bits, 8);
    encode_le(digest, context->state, 16);
    ha_wipe(context, sizeof *context);
}
