// Table-driven DES after FIPS 46-3 and the CBC coders built on it. The
// tables are constant (nuvodestab.h), so there is nothing to build on first use.
#include "kernel/krn/nuvo/nuvodes.h"

#include <string.h>

#include "kernel/krn/nuvo/nuvodestab.h"

namespace {

// 16 round keys, each 8 six-bit groups in the low bits of a byte.
struct KeySchedule {
    unsigned char kn[16][8];
};

void wipe(void* p, size_t n) { explicit_bzero(p, n); }

// Bit 0 is the top bit of byte 0, so bit 9 is mask 0x40 of byte 1. The bool result matters, as it
// reduces the masked value to 0 or 1.
inline bool key_bit(const unsigned char* key, unsigned int bit)
{
    return key[bit >> 3] & (0x80 >> (bit & 7));
}

// Each round's subkey is taken from the unrotated pc1m with that round's total rotation, so no
// round depends on the one before it.
void nuvo_setkey(KeySchedule& ks, const unsigned char key[8])
{
    unsigned char pc1m[56];
    unsigned char pcr[56];
    for (int j = 0; j < 56; ++j)
        pc1m[j] = key_bit(key, nuvo_pc1[j]);
    memset(ks.kn, 0, sizeof ks.kn);
    for (int i = 0; i < 16; ++i) {
        for (int j = 0; j < 56; ++j) {
            const int half = j < 28 ? 0 : 28;
            // The two 28-bit halves rotate separately, each wrapping within itself: with a
            // rotation of 1, position 27 takes bit 0 and position 55 takes bit 28.
            pcr[j] = pc1m[half + (j - half + nuvo_totrot[i]) % 28];
        }
        // Packs 48 bits into eight groups of six, highest bit first, the layout f() expects: j = 7
        // sets 0x10 in group 1.
        for (int j = 0; j < 48; ++j)
            if (pcr[nuvo_pc2[j]])
                ks.kn[i][j / 6] |= static_cast<unsigned char>(0x20 >> (j % 6));
    }
    wipe(pc1m, sizeof pc1m);
    wipe(pcr, sizeof pcr);
}

// Looks up one 8-byte contribution for each input nibble, high nibble of a byte first, and ORs the
// sixteen together. in and out must not overlap, since out is cleared before in is read.
void permute(const unsigned char in[8], const unsigned char (*perm)[16][8], unsigned char out[8])
{
    memset(out, 0, 8);
    for (int n = 0; n < 16; ++n) {
        const unsigned char* p = perm[n][n & 1 ? in[n >> 1] & 15 : in[n >> 1] >> 4];
        for (int k = 0; k < 8; ++k)
            out[k] |= p[k];
    }
}

// E is applied on the fly: group j is bits 4j .. 4j+5 of r rotated right by one.
uint32_t f(uint32_t r, const unsigned char subkey[8])
{
    const uint32_t rt = r >> 1 | r << 31;
    uint32_t v = 0;
    // The shift goes from 26 down to 2, so each group shares two bits with the next. Lookups are
    // merged by OR, so the table entries must already stand in their final bit positions.
    for (int j = 0; j < 7; ++j)
        v |= nuvo_sp[j][((rt >> (26 - 4 * j)) ^ subkey[j]) & 0x3f];
    // The last group wraps round the end of the word and would need a negative shift in the loop;
    // rotating r left by one brings its six bits to the bottom.
    v |= nuvo_sp[7][((r << 1 | r >> 31) ^ subkey[7]) & 0x3f];
    return v;
}

inline uint32_t load_be(const unsigned char* p)
{
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

inline void store_be(unsigned char* p, uint32_t v)
{
    p[0] = static_cast<unsigned char>(v >> 24);
    p[1] = static_cast<unsigned char>(v >> 16);
    p[2] = static_cast<unsigned char>(v >> 8);
    p[3] = static_cast<unsigned char>(v);
}

// One DES block in place: IP, 16 rounds, swap, IP-1; decryption takes the
// subkeys in reverse order. Chaining is left to the caller (cbc_residual).
void des_block(const KeySchedule& ks, unsigned char block[8], bool decrypt)
{
    unsigned char work[8];
    permute(block, nuvo_iperm, work);
    uint32_t l = load_be(work), r = load_be(work + 4);
    for (int i = 0; i < 16; ++i) {
        // Only the subkey order differs between the directions; the round itself is its own
        // inverse once the halves are swapped.
        const uint32_t t = l ^ f(r, ks.kn[decrypt ? 15 - i : i]);
        l = r;
        r = t;
    }
    // r goes first: this is the final swap, without which running the same rounds with reversed
    // subkeys would not decrypt.
    store_be(work, r);
    store_be(work + 4, l);
    permute(work, nuvo_fperm, block);
    wipe(work, sizeof work);
}

// n below 8 is used for the residual bytes, where a full-width XOR would run past the buffer.
inline void xor8(unsigned char* dst, const unsigned char* src, unsigned int n = 8)
{
    for (unsigned int i = 0; i < n; ++i)
        dst[i] ^= src[i];
}

void do_encode_v1(const KeySchedule& ks, unsigned char block[8]) { des_block(ks, block, false); }

void do_decode_v1(const KeySchedule& ks, unsigned char block[8]) { des_block(ks, block, true); }

// Single DES and two-key EDE share the CBC-with-residual walk below.
struct SingleDes {
    KeySchedule k;
    void encrypt(unsigned char b[8]) const { do_encode_v1(k, b); }
    void decrypt(unsigned char b[8]) const { do_decode_v1(k, b); }
};

// The middle step goes in the opposite direction, so with equal halves two steps cancel and the
// result is single DES under that key.
struct TwoKeyEde {
    KeySchedule k1, k2;
    void encrypt(unsigned char b[8]) const
    {
        do_encode_v1(k1, b);
        do_decode_v1(k2, b);
        do_encode_v1(k1, b);
    }
    void decrypt(unsigned char b[8]) const
    {
        do_decode_v1(k1, b);
        do_encode_v1(k2, b);
        do_decode_v1(k1, b);
    }
};

// The bytes [from, min(keylen, to)) of key, zero-filled to 8.
void key_part(const unsigned char* key, uint16_t keylen, unsigned int from, KeySchedule& ks)
{
    unsigned char k[8] = {};
    // The test also guards the subtraction, which is unsigned and would wrap for keylen below
    // from. A keylen of 10 with from 8 copies two bytes and leaves six zeros; a keylen of 8 or
    // less gives an all-zero second key.
    if (keylen > from)
        memcpy(k, key + from, keylen - from < 8 ? keylen - from : 8);
    nuvo_setkey(ks, k);
    wipe(k, sizeof k);
}

// Works for either cipher type, which must offer encrypt and decrypt on one block in place. chain
// holds the previous ciphertext block in both directions.
template <class Cipher>
void cbc_residual(const Cipher& c, unsigned char* buffer, uint32_t buflen, bool decrypt)
{
    unsigned char chain[8] = {};
    unsigned char incoming[8];
    uint32_t pos = 0;
    // Written as a difference because pos + 8 could overflow for lengths close to the 32-bit
    // limit.
    for (; buflen - pos >= 8; pos += 8) {
        unsigned char* b = buffer + pos;
        if (decrypt) {
            // Decryption overwrites the ciphertext that the next block must be XOR-ed with, so it
            // is saved first.
            memcpy(incoming, b, 8);
            c.decrypt(b);
            xor8(b, chain);
            memcpy(chain, incoming, 8);
        } else {
            xor8(b, chain);
            c.encrypt(b);
            memcpy(chain, b, 8);
        }
    }
    if (pos < buflen) {
        // Encrypts even when decrypting: both directions hold the same last ciphertext block here
        // and so derive the same mask. A buffer of 20 bytes has two whole blocks and 4 masked
        // bytes.
        c.encrypt(chain);
        xor8(buffer + pos, chain, buflen - pos);
    }
    wipe(chain, sizeof chain);
    wipe(incoming, sizeof incoming);
}

void single_pass(const unsigned char* key, uint16_t keylen, unsigned char* buffer, uint32_t buflen,
                 bool decrypt)
{
    // Returns before the key is read, so an empty buffer costs no key setup.
    if (buflen == 0)
        return;
    SingleDes c;
    key_part(key, keylen, 0, c.k);
    cbc_residual(c, buffer, buflen, decrypt);
    wipe(&c, sizeof c);
}

// Inner CBC: passes of coder 1 under K1, K2, K1 with the given directions.
void inner_cbc(const unsigned char* key, uint16_t keylen, unsigned char* buffer, uint32_t buflen,
               bool decrypt)
{
    if (buflen == 0)
        return;
    SingleDes c1, c2;
    key_part(key, keylen, 0, c1.k);
    key_part(key, keylen, 8, c2.k);
    // Each pass starts a new chain at zero. Because the key order K1, K2, K1 reads the same
    // backwards, flipping the three directions is enough to invert the whole.
    cbc_residual(c1, buffer, buflen, decrypt);
    cbc_residual(c2, buffer, buflen, !decrypt);
    cbc_residual(c1, buffer, buflen, decrypt);
    wipe(&c1, sizeof c1);
    wipe(&c2, sizeof c2);
}

// Makes one walk over the buffer with all three DES steps inside each block, so its output differs
// from inner_cbc, which chains within every pass. Data written by one cannot be read by the other.
void outer_cbc(const unsigned char* key, uint16_t keylen, unsigned char* buffer, uint32_t buflen,
               bool decrypt)
{
    if (buflen == 0)
        return;
    TwoKeyEde c;
    key_part(key, keylen, 0, c.k1);
    key_part(key, keylen, 8, c.k2);
    cbc_residual(c, buffer, buflen, decrypt);
    wipe(&c, sizeof c);
}

} // namespace

extern "C" {

void nuvoebv1__encode_block_v1(const unsigned char* key, uint16_t keylen, unsigned char* buffer,
                               uint32_t buflen)
{
    single_pass(key, keylen, buffer, buflen, false);
}

void nuvodbv1__decode_block_v1(const unsigned char* key, uint16_t keylen, unsigned char* buffer,
                               uint32_t buflen)
{
    single_pass(key, keylen, buffer, buflen, true);
}

void nuvote__t_encryptiC(const unsigned char* key, uint16_t keylen, unsigned char* buffer,
                         uint32_t buflen)
{
    inner_cbc(key, keylen, buffer, buflen, false);
}

void nuvotd__t_decryptiC(const unsigned char* key, uint16_t keylen, unsigned char* buffer,
                         uint32_t buflen)
{
    inner_cbc(key, keylen, buffer, buflen, true);
}

void nuvote__t_encryptoC(const unsigned char* key, uint16_t keylen, unsigned char* buffer,
                         uint32_t buflen)
{
    outer_cbc(key, keylen, buffer, buflen, false);
}

void nuvotd__t_decryptoC(const unsigned char* key, uint16_t keylen, unsigned char* buffer,
                         uint32_t buflen)
{
    outer_cbc(key, keylen, buffer, buflen, true);
}

} // extern "C"
