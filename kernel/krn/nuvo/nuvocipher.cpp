// Payload cipher, default-v1 coder and in-place base64 of the record store.
#include "kernel/krn/nuvo/nuvocipher.h"

#include <string.h>

#include "kernel/krn/nuvo/nuvodes.h"
#include "kernel/krn/nuvo/nuvokeys.h"

namespace {

// Serves both as the reference for the comparison in payload_keys and as the target of
// nuvo_null_block. The comparison is by content, so a caller's own 24 zero bytes select the
// built-in key as well.
const unsigned char null_block[24] = {};

// A plain memset on a local about to go out of scope may be dropped as a dead store;
// explicit_bzero is not.
void wipe(void* p, size_t n) { explicit_bzero(p, n); }

// Where the salt nibbles land: eight distinct key bytes, three in K1, two in
// K2, three in K3, each in the half of the byte it came from. Stored data
// depends on these positions.
struct SaltNibble {
    unsigned char salt_byte, mask, key_byte;
};
// The first entry, for instance, XORs the high half of salt byte 0 into key byte 1. Salt byte 3
// gives only its high half and byte 4 only its low half, so 32 of the 40 salt bits take effect.
const SaltNibble salt_map[8] = {
    {0, 0xf0, 1},  {0, 0x0f, 11}, {1, 0xf0, 22}, {1, 0x0f, 4},
    {2, 0xf0, 14}, {2, 0x0f, 18}, {3, 0xf0, 7},  {4, 0x0f, 21},
};

// The three zero-filled DES keys of the payload cipher, salted when asked.
void payload_keys(const unsigned char* key, uint16_t keylen, const unsigned char* sup_info,
                  unsigned char keys[24])
{
    // Key bytes at or beyond keylen keep this zero, so a keylen of 8 leaves K2 and K3 all zero
    // before salting.
    memset(keys, 0, 24);
    // Reads 24 bytes whatever keylen says, hence the demand for 24 readable bytes even with a
    // shorter key.
    if (memcmp(key, null_block, sizeof null_block) == 0) {
        unsigned char builtin[24];
        memcpy(builtin, nuvo_payload_key_wrapped, sizeof builtin);
        nuvotd__t_decryptoC(nuvo_payload_unwrap_key, 24, builtin, sizeof builtin);
        // keylen cuts the built-in key just as it cuts a caller's key, so data written with one
        // keylen needs the same one to be read, even under the null block.
        memcpy(keys, builtin, keylen < 24 ? keylen : 24);
        wipe(builtin, sizeof builtin);
    } else {
        memcpy(keys, key, keylen < 24 ? keylen : 24);
    }
    // Comes after the copy, which would otherwise overwrite the salt. Positions beyond keylen are
    // salted too, on top of their zeros.
    if (sup_info)
        for (const SaltNibble& s : salt_map)
            keys[s.key_byte] ^= static_cast<unsigned char>(sup_info[s.salt_byte] & s.mask);
}

int default_v1(unsigned char* buffer, uint32_t buflen, bool decode)
{
    // Checked before the key is unwrapped, so a refused call leaves no key on the stack and the
    // buffer as it was.
    if (buflen < 8)
        return 1;
    unsigned char key[8];
    memcpy(key, nuvo_default_v1_key_wrapped, sizeof key);
    // Unwraps the local copy in place; the wrapped constant stays as it is and the clear key lives
    // only until the wipe below.
    nuvodbv1__decode_block_v1(nuvo_default_v1_unwrap_key, 8, key, sizeof key);
    if (decode)
        nuvodbv1__decode_block_v1(key, 8, buffer, buflen);
    else
        nuvoebv1__encode_block_v1(key, 8, buffer, buflen);
    wipe(key, sizeof key);
    return 0;
}

const char b64_alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Value of a base64 character, 64 for '=', -1 for anything else (NUL included).
int b64_value(unsigned char c)
{
    if (c >= 'A' && c <= 'Z')
        return c - 'A';
    if (c >= 'a' && c <= 'z')
        return c - 'a' + 26;
    if (c >= '0' && c <= '9')
        return c - '0' + 52;
    switch (c) {
    case '+': return 62;
    case '/': return 63;
    // 64 lies just outside the six-bit range 0 to 63, so the decoder can tell padding from data
    // and from the -1 of a bad character.
    case '=': return 64;
    default: return -1;
    }
}

} // namespace

extern "C" {

const unsigned char* const nuvo_null_block = null_block;

void NUvoPEncrypt(const unsigned char* key, uint16_t keylen, unsigned char* buffer, uint16_t buflen,
                  const unsigned char* sup_info)
{
    unsigned char k[24];
    payload_keys(key, keylen, sup_info, k);
    // Each pass runs over the whole buffer with its own chain starting from zero, so the three
    // calls cannot be merged into one per-block triple DES without changing the ciphertext.
    nuvoebv1__encode_block_v1(k, 8, buffer, buflen);
    nuvodbv1__decode_block_v1(k + 8, 8, buffer, buflen);
    nuvoebv1__encode_block_v1(k + 16, 8, buffer, buflen);
    wipe(k, sizeof k);
}

void NUvoPDecrypt(const unsigned char* key, uint16_t keylen, unsigned char* buffer, uint16_t buflen,
                  const unsigned char* sup_info)
{
    unsigned char k[24];
    payload_keys(key, keylen, sup_info, k);
    // Undoes the passes last to first, K3 before K2 before K1. The keys must be built from the
    // same key, keylen and salt as for encryption.
    nuvodbv1__decode_block_v1(k + 16, 8, buffer, buflen);
    nuvoebv1__encode_block_v1(k + 8, 8, buffer, buflen);
    nuvodbv1__decode_block_v1(k, 8, buffer, buflen);
    wipe(k, sizeof k);
}

int nuvoedv1_encode_default_v1(unsigned char* buffer, uint32_t buflen)
{
    return default_v1(buffer, buflen, false);
}

int nuvoddv1_decode_default_v1(unsigned char* buffer, uint32_t buflen)
{
    return default_v1(buffer, buflen, true);
}

int nuvoeb64l_encbase64_length(uint32_t inputlen, uint32_t* outputlen)
{
    if (inputlen == 0)
        return 1;
    if (!outputlen)
        return 2;
    // Computed in 64 bits because the result can pass 32: 3221225469 input bytes still give
    // 4294967292, one byte more gives 4294967296 and is refused. A short last group counts in
    // full, so 10 bytes need 16 characters.
    const uint64_t n = 4 * (uint64_t(inputlen) / 3 + (inputlen % 3 != 0));
    if (n > UINT32_MAX)
        return 3;
    *outputlen = static_cast<uint32_t>(n);
    return 0;
}

int nuvodb64l_decbase64_length(uint32_t inputlen, const unsigned char* inbuffer,
                               uint32_t* outputlen)
{
    if (inputlen < 4)
        return 1;
    if (!inbuffer)
        return 2;
    if (!outputlen)
        return 3;
    // Four characters carry three bytes, and each '=' takes one away: 8 characters ending in a
    // single '=' give 8 - 2 - 1 = 5.
    uint32_t n = inputlen - inputlen / 4;
    if (inbuffer[inputlen - 1] == '=')
        n -= inbuffer[inputlen - 2] == '=' ? 2 : 1;
    *outputlen = n;
    return 0;
}

int nuvoeb64_encode_base64(unsigned char* inoutbuffer, uint32_t inputlen, uint32_t inoutbuflen,
                           uint32_t* outputlen)
{
    if (!inoutbuffer || inoutbuflen < 4)
        return 1;
    if (inputlen == 0 || inputlen > inoutbuflen)
        return 2;
    if (nuvoeb64l_encbase64_length(inputlen, outputlen) != 0)
        return 4;
    // The needed length is already in *outputlen here, so a caller that gets 3 can read how large
    // the buffer must be.
    if (*outputlen > inoutbuflen)
        return 3;
    // From the tail, the writer (4 per 3 read) never overtakes the unread input.
    const uint32_t start = inoutbuflen - inputlen;
    // Source and target overlap whenever the input fills more than half the buffer, so memcpy
    // would not do.
    memmove(inoutbuffer + start, inoutbuffer, inputlen);
    const unsigned char* in = inoutbuffer + start;
    unsigned char* out = inoutbuffer;
    for (uint32_t i = 0; i < inputlen; i += 3, out += 4) {
        const uint32_t left = inputlen - i;
        // The whole group is read into v before any output is written, because the last groups may
        // overwrite their own input. A lone byte 0x4d gives v = 0x4d0000, hence indexes 19 and 16
        // and the text TQ==.
        const uint32_t v = uint32_t(in[i]) << 16 | (left > 1 ? uint32_t(in[i + 1]) << 8 : 0) |
                           (left > 2 ? in[i + 2] : 0);
        out[0] = b64_alphabet[v >> 18];
        out[1] = b64_alphabet[v >> 12 & 63];
        out[2] = left > 1 ? b64_alphabet[v >> 6 & 63] : '=';
        out[3] = left > 2 ? b64_alphabet[v & 63] : '=';
    }
    return 0;
}

int nuvodb64_decode_base64(unsigned char* inoutbuffer, uint32_t inputlen, uint32_t* outputlen)
{
    if (!inoutbuffer || inputlen < 4)
        return 1;
    if (!outputlen)
        return 2;
    // Takes the length from the trailing padding before decoding starts to overwrite the text. Its
    // result can be ignored, as the checks above already exclude each of its failures.
    nuvodb64l_decbase64_length(inputlen, inoutbuffer, outputlen);
    // The writer stays at or behind the reader: byte 3k+2 is written while
    // character 4k+2 or later is read.
    uint32_t j = 0;
    for (uint32_t i = 0; i < inputlen; ++i) {
        const int v = b64_value(inoutbuffer[i]);
        if (v < 0)
            return 3;
        if (v == 64)
            break;
        // Before a '=' the low bits of the current character belong to no output byte. Storing
        // them would write one byte past the decoded data: TQ== yields 0x4d and leaves the next
        // position alone.
        const bool next_is_pad = i + 1 < inputlen && inoutbuffer[i + 1] == '=';
        switch (i % 4) {
        case 0:
            // Assigns instead of OR-ing, which clears the old character at this place; the
            // following case then adds the missing low bits and moves j on.
            inoutbuffer[j] = static_cast<unsigned char>(v << 2);
            break;
        case 1:
            inoutbuffer[j++] |= static_cast<unsigned char>(v >> 4);
            if (!next_is_pad)
                inoutbuffer[j] = static_cast<unsigned char>(v << 4);
            break;
        case 2:
            inoutbuffer[j++] |= static_cast<unsigned char>(v >> 2);
            if (!next_is_pad)
                inoutbuffer[j] = static_cast<unsigned char>(v << 6);
            break;
        default:
            inoutbuffer[j++] |= static_cast<unsigned char>(v);
            break;
        }
    }
    return 0;
}

} // extern "C"
