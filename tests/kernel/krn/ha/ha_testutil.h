// Helpers of the ha tests: hex text, seeded splitting of an input into pieces,
// the golden file's data generator, and hashing through the dispatcher or
// through an algorithm's own interface.
#ifndef TESTS_KERNEL_KRN_HA_HA_TESTUTIL_H
#define TESTS_KERNEL_KRN_HA_HA_TESTUTIL_H

#include "kernel/krn/ha/haxx.h"

#include <stdint.h>

#include <random>
#include <string>
#include <vector>

namespace hatest {

// Turns bytes into hex text and back, generates repeatable input from a seed, and hashes that
// input by two routes whose results can be compared as strings. dispatch and direct both take
// their pieces from cuts, so the same seed feeds both routes the same pieces. They report failure
// as a phrase in place of the digest; no such phrase is valid hex, so a comparison with an
// expected digest fails and shows the reason.
typedef std::vector<unsigned char> Bytes;

// Writes two lower-case digits per byte, high half first: 0xCB gives "cb". Tests that compare with
// the library's upper-case text must convert one side.
inline std::string hex(const unsigned char* p, size_t n)
{
    static const char digits[] = "0123456789abcdef";
    std::string s;
    for (size_t i = 0; i < n; ++i) {
        s += digits[p[i] >> 4];
        s += digits[p[i] & 15];
    }
    return s;
}

inline std::string hex(const Bytes& b) { return hex(b.data(), b.size()); }

// Undoes hex, in either letter case. The test i + 1 < s.size() copes with an empty string, where
// size() - 1 would wrap around, and leaves out an odd last digit.
inline Bytes unhex(const std::string& s)
{
    Bytes b;
    for (size_t i = 0; i + 1 < s.size(); i += 2)
        b.push_back(static_cast<unsigned char>(std::stoul(s.substr(i, 2), nullptr, 16)));
    return b;
}

// Goes by the string's length, so zero bytes inside it are kept.
inline Bytes bytes(const std::string& s) { return Bytes(s.begin(), s.end()); }

inline Bytes repeat(unsigned char c, size_t n) { return Bytes(n, c); }

// xorshift32, the same generator as tools/ha_golden.py.
inline Bytes gen(uint32_t seed, size_t n)
{
    // A zero state would stay zero through all the shifts and xors, so seed 0 is replaced and
    // gives the same bytes as seed 1.
    uint32_t x = seed ? seed : 1;
    Bytes out(n);
    for (size_t i = 0; i < n; ++i) {
        // Order, shift widths and the 32-bit type must match the script, or no golden row fits.
        // From x = 1 the three steps give 0x2001, 0x2001 and 0x42021, so the first byte is 0x21.
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        out[i] = static_cast<unsigned char>(x);
    }
    return out;
}

// Cut points for feeding n bytes in pieces: none when whole, else seeded random
// points (pieces of 0 bytes included, which must change nothing).
inline std::vector<size_t> cuts(size_t n, bool whole, uint32_t seed)
{
    std::vector<size_t> points{0};
    if (!whole) {
        std::mt19937 rng(seed);
        // Steps of 0 to 150 give pieces both shorter and longer than the 64 and 128 byte blocks.
        // Standard libraries may draw different values from one seed, so tests must not depend on
        // where the cuts fall.
        std::uniform_int_distribution<size_t> step(0, 150);
        for (size_t at = step(rng); at < n; at += step(rng))
            points.push_back(at);
    }
    // The end is added last, which keeps the points in ascending order from 0 to n. For n = 0 the
    // result is {0, 0}: one empty piece.
    points.push_back(n);
    return points;
}

// Digest through the dispatcher (haInit, haUpdate per piece, haFinal).
inline std::string dispatch(haHashAlgorithm_et alg, const Bytes& data, bool whole, uint32_t seed)
{
    haxx_CTX ctx;
    if (haInit(&ctx, alg) != 0)
        return "init failed";
    const std::vector<size_t> at = cuts(data.size(), whole, seed);
    for (size_t i = 0; i + 1 < at.size(); ++i)
        if (haUpdate(&ctx, data.data() + at[i], static_cast<unsigned int>(at[i + 1] - at[i])) != 0)
            return "update failed";
    if (haFinal(&ctx) != 0)
        return "final failed";
    return hex(ctx.digest.generic, ctx.hashsize);
}

// Digest through the algorithm's own reference interface.
inline std::string direct(haHashAlgorithm_et alg, const Bytes& data, bool whole, uint32_t seed)
{
    const std::vector<size_t> at = cuts(data.size(), whole, seed);
    unsigned char d[64];
    // The SHA calls or their status into rc, so an early error is not lost when a later call
    // succeeds. The MD5 and CRC32 branches take no status and leave it 0.
    int rc = 0;
    size_t size = 0;
    // The parameter is auto because every branch passes a lambda of its own type.
    auto each = [&](auto feed) {
        for (size_t i = 0; i + 1 < at.size(); ++i)
            feed(data.data() + at[i], static_cast<unsigned int>(at[i + 1] - at[i]));
    };
    switch (alg) {
    case HA_ALG_MD5: {
        haMD5_CTX c;
        haMD5Init(&c);
        each([&](const unsigned char* p, unsigned int n) { haMD5Update(&c, p, n); });
        // The digest comes first and the context second here, the reverse of the other algorithms'
        // closing calls.
        haMD5Final(d, &c);
        size = 16;
        break;
    }
    case HA_ALG_SHA1: {
        haSHA1Context c;
        rc |= haSHA1Reset(&c);
        each([&](const unsigned char* p, unsigned int n) { rc |= haSHA1Input(&c, p, n); });
        rc |= haSHA1Result(&c, d);
        size = 20;
        break;
    }
    case HA_ALG_SHA256: {
        haSHA256Context c;
        rc |= haSHA256Reset(&c);
        each([&](const unsigned char* p, unsigned int n) { rc |= haSHA256Input(&c, p, n); });
        rc |= haSHA256Result(&c, d);
        size = 32;
        break;
    }
    case HA_ALG_SHA384: {
        haSHA384Context c;
        rc |= haSHA384Reset(&c);
        each([&](const unsigned char* p, unsigned int n) { rc |= haSHA384Input(&c, p, n); });
        rc |= haSHA384Result(&c, d);
        size = 48;
        break;
    }
    case HA_ALG_SHA512: {
        haSHA512Context c;
        rc |= haSHA512Reset(&c);
        each([&](const unsigned char* p, unsigned int n) { rc |= haSHA512Input(&c, p, n); });
        rc |= haSHA512Result(&c, d);
        size = 64;
        break;
    }
    case HA_ALG_CRC32: {
        haCRC32Context c;
        haCRC32Init(&c);
        each([&](const unsigned char* p, unsigned int n) { haCRC32Update(&c, p, n); });
        haCRC32Final(&c, d);
        size = 4;
        break;
    }
    default: return "unknown";
    }
    return rc ? "failed" : hex(d, size);
}

} // namespace hatest

#endif
