// The payload cipher (golden data from an independent DES, salt and key
// rules, the built-in key), the default-v1 coder and the in-place base64.
#include "kernel/krn/nuvo/nuvocipher.h"

#include <gtest/gtest.h>

#include <string.h>

#include <string>

#include "kernel/krn/nuvo/nuvodes.h"
#include "kernel/krn/nuvo/nuvokeys.h"
#include "nuvo_testutil.h"

namespace {

using nuvotest::Bytes;
using nuvotest::hex;
using nuvotest::unhex;

// Drives the payload cipher, the default-v1 coder and the base64 routines, which all work in place
// on the caller's buffer. The penc and pdec helpers take that buffer by value and return the
// changed copy, so a test can keep its plain text for the comparison. Expected results come from
// golden rows, from the lower-level block coders, or from literal tables of return codes and
// output. Input data is generated from a length and a seed, so each run sees the same bytes.
Bytes pattern(size_t n, int seed)
{
    // Values wrap at 256, and the shifted term adds one more every four bytes: seed 1 gives 71,
    // 84, 97, 110, then 124 instead of 123.
    Bytes b(n);
    for (size_t i = 0; i < n; ++i)
        b[i] = static_cast<unsigned char>(seed * 71 + i * 13 + (i >> 2));
    return b;
}

// The payload cipher reads 24 key bytes whatever keylen says; the bytes past
// keylen are filled with junk that must not matter.
Bytes key24(const Bytes& key)
{
    Bytes k = key;
    k.resize(24, 0xee);
    return k;
}

// The cipher takes a 16-bit length, so a buffer above 65535 bytes would have its size cut by the
// cast. The key must hold 24 bytes even when keylen is smaller.
Bytes penc(const Bytes& key, uint16_t keylen, Bytes buf, const unsigned char* salt = nullptr)
{
    NUvoPEncrypt(key.data(), keylen, buf.data(), static_cast<uint16_t>(buf.size()), salt);
    return buf;
}

Bytes pdec(const Bytes& key, uint16_t keylen, Bytes buf, const unsigned char* salt = nullptr)
{
    NUvoPDecrypt(key.data(), keylen, buf.data(), static_cast<uint16_t>(buf.size()), salt);
    return buf;
}

TEST(NuvoPayload, MatchesIndependentReference)
{
    int checked = 0;
    for (const nuvotest::GoldenRow& r : nuvotest::golden()) {
        if (r.kind != "penc")
            continue;
        const Bytes key = key24(r.key);
        const uint16_t keylen = static_cast<uint16_t>(r.key.size());
        // An empty salt column has to become a null pointer, which is how the cipher is told that
        // there is no salt.
        const unsigned char* salt = r.salt.empty() ? nullptr : r.salt.data();
        EXPECT_EQ(hex(penc(key, keylen, r.plain, salt)), hex(r.cipher))
            << "key " << hex(r.key) << " len " << r.length << " salt " << hex(r.salt);
        // Decrypts the golden cipher text, not the output of penc, so the two directions are
        // checked independently.
        EXPECT_EQ(pdec(key, keylen, r.cipher, salt), r.plain) << "back, len " << r.length;
        ++checked;
    }
    // 96 rows in all. Without this count a missing or shortened golden file would let the test
    // pass with nothing compared.
    EXPECT_EQ(checked, 4 * 12 * 2);
}

TEST(NuvoPayload, RoundTripEveryLength)
{
    const Bytes key = pattern(24, 1);
    const unsigned char salt[5] = {0x12, 0x34, 0x56, 0x78, 0x9a};
    // The cast gives both list elements one pointer type; a bare nullptr next to the array would
    // not deduce. The key lengths include 0 and 300, which is more than the 24 bytes that exist.
    for (const unsigned char* s : {static_cast<const unsigned char*>(nullptr), salt})
        for (uint16_t keylen : {0, 5, 16, 24, 300})
            for (size_t len = 0; len <= 70; ++len) {
                const Bytes plain = pattern(len, static_cast<int>(len));
                const Bytes c = penc(key, keylen, plain, s);
                EXPECT_EQ(pdec(key, keylen, c, s), plain) << "keylen " << keylen << " len " << len;
            }
    // 65535 is the largest length the 16-bit parameter can carry, and it ends in a partial block:
    // 8191 * 8 + 7.
    const Bytes big = pattern(65535, 3);
    EXPECT_EQ(pdec(key, 24, penc(key, 24, big, salt), salt), big);
}

// Flips bits in one salt byte at a time and compares with the result under the base salt, which
// pins down the salt bits that take part and those that are ignored.
TEST(NuvoPayload, SaltMixing)
{
    const Bytes key = pattern(24, 2);
    const Bytes plain = pattern(37, 4);
    const unsigned char base[5] = {0x11, 0x22, 0x33, 0x44, 0x55};
    const Bytes ref = penc(key, 24, plain, base);
    EXPECT_NE(ref, penc(key, 24, plain)) << "a salt must change the result";
    struct Row {
        int byte;
        unsigned char flip;
        bool changes;
    };
    const Row rows[] = {
        {0, 0x80, true},  {0, 0x02, true},  {1, 0x40, true},  {1, 0x04, true},
        {2, 0x20, true},  {2, 0x08, true},  {3, 0x10, true},  {4, 0x02, true},
        {3, 0x0f, false}, {4, 0xf0, false},  // nibbles that are not mixed in
        {0, 0x01, false}, {1, 0x01, false}, {2, 0x01, false}, {4, 0x01, false},  // parity bits
    };
    for (const Row& r : rows) {
        unsigned char s[5];
        memcpy(s, base, 5);
        // For byte 3, 0x44 with flip 0x10 becomes 0x54 and must change the result, while flip 0x0f
        // gives 0x4b and must not.
        s[r.byte] ^= r.flip;
        const Bytes c = penc(key, 24, plain, s);
        if (r.changes) {
            EXPECT_NE(c, ref) << "salt byte " << r.byte << " flip " << int(r.flip);
            EXPECT_NE(pdec(key, 24, ref, s), plain) << "wrong salt decrypts";
        } else {
            EXPECT_EQ(c, ref) << "salt byte " << r.byte << " flip " << int(r.flip);
        }
    }
}

TEST(NuvoPayload, EqualKeysAreOneCoderPass)
{
    const Bytes k8 = unhex("0123456789abcdef");
    Bytes key;
    // Repeats the 8-byte key three times to fill the 24 bytes; the lengths below cover no data,
    // less than a block, whole blocks and a partial tail.
    for (int i = 0; i < 3; ++i)
        key.insert(key.end(), k8.begin(), k8.end());
    for (size_t len : {0u, 1u, 7u, 8u, 9u, 31u, 64u}) {
        Bytes single = pattern(len, 6);
        nuvoebv1__encode_block_v1(k8.data(), 8, single.data(), static_cast<uint32_t>(len));
        EXPECT_EQ(penc(key, 24, pattern(len, 6)), single) << len;
    }
}

Bytes builtin_payload_key()
{
    // The wrapped key is copied first because the decryption overwrites its buffer, and the table
    // itself has to stay as it is.
    Bytes k(nuvo_payload_key_wrapped, nuvo_payload_key_wrapped + 24);
    nuvotd__t_decryptoC(nuvo_payload_unwrap_key, 24, k.data(), 24);
    return k;
}

TEST(NuvoPayload, NullKeySelectsBuiltInKey)
{
    const Bytes zero(24, 0);
    ASSERT_EQ(memcmp(nuvo_null_block, zero.data(), 24), 0);
    const Bytes builtin = builtin_payload_key();
    // If both keys were the same, the comparisons below would hold without any key being replaced.
    ASSERT_NE(builtin, zero);
    const unsigned char salt[5] = {1, 2, 3, 4, 5};
    for (size_t len : {0u, 3u, 16u, 45u}) {
        const Bytes plain = pattern(len, 8);
        EXPECT_EQ(penc(zero, 24, plain), penc(builtin, 24, plain)) << len;
        EXPECT_EQ(penc(zero, 24, plain, salt), penc(builtin, 24, plain, salt)) << len;
        // With no data both sides are empty and therefore equal, so the inequality only makes
        // sense for a length above zero.
        if (len) {
            EXPECT_NE(penc(zero, 24, plain), plain);
        }
    }
    // keylen stays the caller's: 10 bytes of the built-in key.
    EXPECT_EQ(penc(zero, 10, pattern(20, 1)), penc(key24(Bytes(builtin.begin(), builtin.begin() + 10)), 10, pattern(20, 1)));
}

// Rebuilds the expected output by hand: unwrap the 8-byte key with the block coder, then encode a
// second copy with it. Length 21 adds a five-byte tail after two blocks.
TEST(NuvoDefaultV1, CoderOneUnderBuiltInKey)
{
    Bytes key(nuvo_default_v1_key_wrapped, nuvo_default_v1_key_wrapped + 8);
    nuvodbv1__decode_block_v1(nuvo_default_v1_unwrap_key, 8, key.data(), 8);
    for (uint32_t len : {8u, 16u, 21u}) {
        const Bytes plain = pattern(len, 12);
        Bytes a = plain, b = plain;
        EXPECT_EQ(nuvoedv1_encode_default_v1(a.data(), len), 0);
        nuvoebv1__encode_block_v1(key.data(), 8, b.data(), len);
        EXPECT_EQ(a, b) << len;
        EXPECT_NE(a, plain);
        EXPECT_EQ(nuvoddv1_decode_default_v1(a.data(), len), 0);
        EXPECT_EQ(a, plain) << len;
    }
}

TEST(NuvoDefaultV1, ShortBufferRefused)
{
    for (uint32_t len = 0; len < 8; ++len) {
        // The buffer holds eight bytes whatever length is passed, so a write by a refused call
        // would show up in the comparison.
        const Bytes plain = pattern(8, 13);
        Bytes a = plain, b = plain;
        EXPECT_EQ(nuvoedv1_encode_default_v1(a.data(), len), 1) << len;
        EXPECT_EQ(nuvoddv1_decode_default_v1(b.data(), len), 1) << len;
        EXPECT_EQ(a, plain);
        EXPECT_EQ(b, plain);
    }
}

// A null out marks a row that is expected to fail with rc; capacity is the room the encoder is
// told it has.
struct Enc {
    const char* in;
    uint32_t capacity;
    int rc;
    const char* out;
};

TEST(NuvoBase64, EncodeInPlace)
{
    const Enc rows[] = {
        // RFC 4648 section 10, each with exactly the room it needs.
        {"f", 4, 0, "Zg=="},
        {"fo", 4, 0, "Zm8="},
        {"foo", 4, 0, "Zm9v"},
        {"foob", 8, 0, "Zm9vYg=="},
        {"fooba", 8, 0, "Zm9vYmE="},
        {"foobar", 8, 0, "Zm9vYmFy"},
        {"abc", 4, 0, "YWJj"},
        {"abc", 3, 1, nullptr},    // capacity below 4
        {"abcde", 4, 2, nullptr},  // input above the capacity
        {"", 8, 2, nullptr},       // nothing to encode
        {"abcd", 7, 3, nullptr},   // needs 8
    };
    for (const Enc& r : rows) {
        const uint32_t n = static_cast<uint32_t>(strlen(r.in));
        std::string buf(r.in);
        // The buffer gets the larger of input size and capacity, so "abcde" keeps its five bytes
        // although the call is told 4. The filler lets the failure branch notice a write behind
        // the input.
        buf.resize(r.capacity < n ? n : r.capacity, '#');
        const std::string before = buf;
        // Starts from a value no row expects, so a length that was never stored fails the check.
        uint32_t outlen = 0xdead;
        const int rc = nuvoeb64_encode_base64(reinterpret_cast<unsigned char*>(&buf[0]), n, r.capacity, &outlen);
        ASSERT_EQ(rc, r.rc) << r.in << " capacity " << r.capacity;
        if (r.out) {
            EXPECT_EQ(outlen, strlen(r.out));
            EXPECT_EQ(buf.substr(0, outlen), r.out);
        } else {
            EXPECT_EQ(buf, before) << "touched on failure: " << r.in;
        }
    }
    unsigned char b[8] = "xyz";
    // The length pointer is null here too, so code 1 shows that the buffer is checked first; with
    // a valid buffer the same null pointer gives 4.
    EXPECT_EQ(nuvoeb64_encode_base64(nullptr, 3, 8, nullptr), 1);
    EXPECT_EQ(nuvoeb64_encode_base64(b, 3, 8, nullptr), 4);
}

// Every byte value at every position, against the lengths' own encoder.
TEST(NuvoBase64, RoundTripAllLengths)
{
    for (uint32_t n = 1; n <= 300; ++n) {
        Bytes plain(n);
        // The factor 7 is odd, so 256 consecutive positions take on every byte value once.
        for (uint32_t i = 0; i < n; ++i)
            plain[i] = static_cast<unsigned char>(i * 7 + n);
        Bytes buf = plain;
        // Exact room for the padded text, with each started group of three taking four characters:
        // n = 4 gives 4 * (6 / 3) = 8.
        const uint32_t cap = 4 * ((n + 2) / 3);
        buf.resize(cap);
        uint32_t enclen = 0, declen = 0;
        ASSERT_EQ(nuvoeb64_encode_base64(buf.data(), n, cap, &enclen), 0) << n;
        ASSERT_EQ(enclen, cap);
        ASSERT_EQ(nuvodb64_decode_base64(buf.data(), enclen, &declen), 0) << n;
        ASSERT_EQ(declen, n);
        EXPECT_EQ(Bytes(buf.begin(), buf.begin() + n), plain) << n;
    }
}

struct Dec {
    const char* in;
    int rc;
    const char* out;  // decoded bytes as hex
};

TEST(NuvoBase64, DecodeInPlace)
{
    const Dec rows[] = {
        {"QQ==", 0, "41"},
        {"Zm8=", 0, "666f"},
        {"Zm9vYmFy", 0, "666f6f626172"},
        {"+/+/", 0, "fbffbf"},
        {"YW J", 3, nullptr},  // white space is not skipped
        {"YW\nJ", 3, nullptr},
        {"YWJ-", 3, nullptr},
        {"YQ", 1, nullptr},    // below 4
    };
    for (const Dec& r : rows) {
        std::string buf(r.in);
        uint32_t outlen = 0;
        const int rc = nuvodb64_decode_base64(reinterpret_cast<unsigned char*>(&buf[0]),
                                              static_cast<uint32_t>(buf.size()), &outlen);
        ASSERT_EQ(rc, r.rc) << r.in;
        if (r.out) {
            EXPECT_EQ(hex(reinterpret_cast<const unsigned char*>(buf.data()), outlen), r.out) << r.in;
        }
    }
    // A NUL is outside the alphabet like any other byte.
    unsigned char nul[4] = {'Q', 0, '=', '='};
    uint32_t outlen = 0;
    // Code 3 is for a character outside the alphabet. Code 1 covers both a null buffer and text
    // below four characters, and code 2 is a null length pointer.
    EXPECT_EQ(nuvodb64_decode_base64(nul, 4, &outlen), 3);
    EXPECT_EQ(nuvodb64_decode_base64(nullptr, 4, &outlen), 1);
    EXPECT_EQ(nuvodb64_decode_base64(nul, 4, nullptr), 2);
}

TEST(NuvoBase64, Lengths)
{
    uint32_t n = 0;
    EXPECT_EQ(nuvoeb64l_encbase64_length(0, &n), 1);
    EXPECT_EQ(nuvoeb64l_encbase64_length(1, nullptr), 2);
    for (uint32_t in : {1u, 2u, 3u, 4u, 6u, 7u}) {
        ASSERT_EQ(nuvoeb64l_encbase64_length(in, &n), 0);
        EXPECT_EQ(n, 4 * ((in + 2) / 3)) << in;
    }
    // The largest input that fits: 3221225469 / 3 = 1073741823 groups, times 4 is 4294967292. One
    // more byte starts another group and reaches 2^32.
    ASSERT_EQ(nuvoeb64l_encbase64_length(3221225469u, &n), 0);
    EXPECT_EQ(n, 4294967292u);
    EXPECT_EQ(nuvoeb64l_encbase64_length(3221225470u, &n), 3);  // 2^32 does not fit

    const unsigned char* t = reinterpret_cast<const unsigned char*>("QQ==Zm8=YWJj");
    EXPECT_EQ(nuvodb64l_decbase64_length(3, t, &n), 1);
    EXPECT_EQ(nuvodb64l_decbase64_length(4, nullptr, &n), 2);
    EXPECT_EQ(nuvodb64l_decbase64_length(4, t, nullptr), 3);
    struct Row {
        uint32_t len;
        const char* text;
        uint32_t out;
    };
    // Padding is subtracted, so "YWJjQQ==" gives 2 * 3 - 2 = 4. The last row shows that a length
    // which is no multiple of four is accepted; its 4 equals 5 * 3 / 4 = 3.75 rounded up.
    const Row rows[] = {{4, "QQ==", 1}, {4, "Zm8=", 2}, {4, "YWJj", 3}, {8, "YWJjQQ==", 4}, {5, "YWJjY", 4}};
    for (const Row& r : rows) {
        ASSERT_EQ(nuvodb64l_decbase64_length(r.len, reinterpret_cast<const unsigned char*>(r.text), &n), 0);
        EXPECT_EQ(n, r.out) << r.text;
    }
}

} // namespace
