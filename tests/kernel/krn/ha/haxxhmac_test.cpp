// HMAC and PBKDF2 rules: refused arguments, key handling, clearing of the key
// block, and the PBKDF2 length limits.
#include "kernel/krn/ha/haxxhmac.h"

#include <gtest/gtest.h>

#include "ha_testutil.h"

namespace {

using namespace hatest;

const haHashAlgorithm_et kFive[] = {HA_ALG_MD5, HA_ALG_SHA1, HA_ALG_SHA256, HA_ALG_SHA384, HA_ALG_SHA512};

// Puts the return code into the text on failure, so a comparison of MACs also reveals why a call
// was refused.
std::string hmac_hex(haHashAlgorithm_et alg, const Bytes& key, const Bytes& data)
{
    haxx_CTX c;
    const unsigned int rc = haHMACAll(alg, data.data(), static_cast<unsigned int>(data.size()), key.data(),
                                      static_cast<unsigned int>(key.size()), 0, 0, &c);
    return rc ? "failed " + std::to_string(rc) : hex(c.digest.generic, c.hashsize);
}

// Separates two codes: 1 for a missing or empty argument and 4 for an algorithm that is not
// supported.
TEST(HaHmac, RefusedArguments)
{
    const unsigned char k[] = "key", d[] = "data";
    unsigned char out[64];
    haxx_CTX c;
    EXPECT_EQ(haHMACInit(HA_ALG_SHA1, nullptr, 3, &c), 1u);
    EXPECT_EQ(haHMACInit(HA_ALG_SHA1, k, 0, &c), 1u);
    EXPECT_EQ(haHMACInit(HA_ALG_SHA1, k, 3, nullptr), 1u);
    EXPECT_EQ(haHMACInit(haHashAlgorithm_et(3), k, 3, &c), 4u);
    // Starts a valid context, so that the Update refusals that follow come from their own
    // arguments and not from the earlier failed Inits.
    ASSERT_EQ(haHMACInit(HA_ALG_SHA1, k, 3, &c), 0u);
    EXPECT_EQ(haHMACUpdate(d, 0, &c), 1u);
    EXPECT_EQ(haHMACUpdate(nullptr, 4, &c), 1u);
    EXPECT_EQ(haHMACUpdate(d, 4, nullptr), 1u);
    EXPECT_EQ(haHMACFinal(0, 0, nullptr), 1u);
    // HMAC of empty data is refused rather than computed.
    EXPECT_EQ(haHMACAll(HA_ALG_SHA1, d, 0, k, 3, 0, 0, &c), 1u);
    EXPECT_EQ(haHMACAll(HA_ALG_SHA1, nullptr, 4, k, 3, 0, 0, &c), 1u);
    EXPECT_EQ(haHMACAll(HA_ALG_SHA1, d, 4, k, 0, 0, 0, &c), 1u);
    EXPECT_EQ(haHMACAll(HA_ALG_SHA1, d, 4, nullptr, 3, 0, 0, &c), 1u);
    EXPECT_EQ(haHMACAll(HA_ALG_SHA1, d, 4, k, 3, 0, 0, nullptr), 1u);
    EXPECT_EQ(haHMACAll_SHA256(d, 0, k, 3, out), 1u);
    EXPECT_EQ(haHMACAll_SHA256(d, 4, k, 3, nullptr), 1u);
    // Final on a context HMAC never started.
    haInit(&c, haHashAlgorithm_et(0));
    // The context was set up with algorithm 0, so Final finds nothing it can finish and reports
    // the algorithm code, not the argument code.
    EXPECT_EQ(haHMACFinal(0, 0, &c), 4u);
}

TEST(HaHmac, KeyLongerThanTheBlockActsAsItsDigest)
{
    const Bytes data = bytes("what do ya want for nothing?");
    for (haHashAlgorithm_et alg : kFive) {
        SCOPED_TRACE(haGetAlgorithmName(alg));
        const Bytes key = gen(7, 150);  // longer than every block
        // The digest is shorter than the block for all five, so it is used as it stands, and both
        // calls must start from the same padded key.
        const Bytes short_key = unhex(dispatch(alg, key, true, 0));
        EXPECT_EQ(hmac_hex(alg, key, data), hmac_hex(alg, short_key, data));
    }
}

// Checks the key block directly: a key up to the block size is copied, a longer one is replaced by
// its digest, and zeros fill the rest.
TEST(HaHmac, DetermineKey0)
{
    struct Row {
        haHashAlgorithm_et alg;
        size_t key_len;
    };
    // The lengths sit on both sides of the limit: 64 and 65 for MD5's 64-byte block, 128 and 129
    // for the 128-byte blocks.
    const Row rows[] = {{HA_ALG_MD5, 1},     {HA_ALG_MD5, 64},     {HA_ALG_MD5, 65},    {HA_ALG_SHA384, 127},
                        {HA_ALG_SHA384, 128}, {HA_ALG_SHA512, 129}, {HA_ALG_SHA256, 200}, {HA_ALG_CRC32, 9}};
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << haGetAlgorithmName(r.alg) << " key " << r.key_len);
        haxx_CTX probe;
        haInit(&probe, r.alg);
        // Taken from a started context, so the expectation follows the library's own block size
        // for each algorithm.
        const size_t block = probe.blocksize;
        const Bytes key = gen(11, r.key_len);
        Bytes expect = r.key_len <= block ? key : unhex(dispatch(r.alg, key, true, 0));
        // For MD5 with a 65-byte key this leaves 16 digest bytes followed by 48 zeros.
        expect.resize(block, 0);
        Bytes key0(block + 1, 0xEE);
        ASSERT_EQ(haIHMAC_DetermineKey0(r.alg, key.data(), static_cast<unsigned int>(key.size()), key0.data()), 0u);
        EXPECT_EQ(hex(key0.data(), block), hex(expect));
        EXPECT_EQ(key0[block], 0xEE) << "wrote past the block";
    }
    unsigned char key0[128];
    const unsigned char k[] = "k";
    EXPECT_EQ(haIHMAC_DetermineKey0(haHashAlgorithm_et(1), k, 1, key0), 4u);
    EXPECT_EQ(haIHMAC_DetermineKey0(HA_ALG_MD5, k, 1, nullptr), 1u);
}

TEST(HaHmac, KeyBlockIsClearedAfterFinal)
{
    const Bytes key = gen(3, 40), data = gen(4, 10);
    for (haHashAlgorithm_et alg : kFive) {
        SCOPED_TRACE(haGetAlgorithmName(alg));
        haxx_CTX c;
        ASSERT_EQ(haHMACInit(alg, key.data(), 40, &c), 0u);
        // 40 bytes is below every block size, so the key is stored unhashed. Seeing it here proves
        // that the later zeros come from Final.
        EXPECT_EQ(hex(c.hmacKey0, 40), hex(key));
        ASSERT_EQ(haHMACUpdate(data.data(), 10, &c), 0u);
        ASSERT_EQ(haHMACFinal(1, 1, &c), 0u);
        // Covers the whole array, beyond the block in use, with two '0' digits per byte.
        EXPECT_EQ(hex(c.hmacKey0, sizeof c.hmacKey0), std::string(2 * sizeof c.hmacKey0, '0'));
        EXPECT_EQ(c.hex_encoded_len, 2 * c.hashsize);
        EXPECT_GT(c.base64_encoded_len, 0u);
    }
}

// The size of out is the requested key length, so callers choose it by sizing the buffer
// beforehand.
unsigned int pbkdf2(haHashAlgorithm_et alg, const std::string& pw, const std::string& salt, unsigned int iterations,
                    Bytes& out)
{
    return haPBKDF2(alg, reinterpret_cast<const unsigned char*>(pw.data()), static_cast<unsigned int>(pw.size()),
                    reinterpret_cast<const unsigned char*>(salt.data()), static_cast<unsigned int>(salt.size()),
                    iterations, static_cast<unsigned int>(out.size()), out.data());
}

TEST(HaPbkdf2, Refusals)
{
    Bytes out(20);
    EXPECT_EQ(pbkdf2(haHashAlgorithm_et(9), "pw", "salt", 1, out), 4u);
    EXPECT_EQ(pbkdf2(HA_ALG_SHA1, "", "salt", 1, out), 1u);
    EXPECT_EQ(pbkdf2(HA_ALG_SHA1, "pw", "", 1, out), 1u);
    // An empty vector may hand over a null pointer, yet the expected code is 2, so the length is
    // judged before the output pointer.
    Bytes none;
    // Length 0 wraps the block count and is refused with it.
    EXPECT_EQ(pbkdf2(HA_ALG_SHA1, "pw", "salt", 1, none), 2u);
    EXPECT_EQ(haPBKDF2(HA_ALG_SHA1, reinterpret_cast<const unsigned char*>("pw"), 2,
                       reinterpret_cast<const unsigned char*>("s"), 1, 1, 20, nullptr),
              1u);
}

TEST(HaPbkdf2, IterationCountZeroActsAsOne)
{
    // 40 bytes need two SHA-256 blocks, 32 and 8, so the rule is checked in more than the first
    // block.
    Bytes zero(40), one(40);
    ASSERT_EQ(pbkdf2(HA_ALG_SHA256, "password", "salt", 0, zero), 0u);
    ASSERT_EQ(pbkdf2(HA_ALG_SHA256, "password", "salt", 1, one), 0u);
    EXPECT_EQ(hex(zero), hex(one));
}

TEST(HaPbkdf2, BlockCountLimit)
{
    // 65535 blocks of the digest size are the most; one byte more is refused
    // and leaves the output alone.
    const unsigned int h = 16;
    Bytes most(65535 * h);
    ASSERT_EQ(pbkdf2(HA_ALG_MD5, "pw", "salt", 1, most), 0u);
    Bytes first(2 * h);
    ASSERT_EQ(pbkdf2(HA_ALG_MD5, "pw", "salt", 1, first), 0u);
    // PBKDF2 computes each block independently of the total length, so a short derivation must
    // match the start of the longest one.
    EXPECT_EQ(hex(most.data(), first.size()), hex(first));
    // 1048561 bytes would need a 65536th block for the single extra byte.
    Bytes over(65535 * h + 1, 0xEE);
    EXPECT_EQ(pbkdf2(HA_ALG_MD5, "pw", "salt", 1, over), 2u);
    // An untouched first byte shows that the limit is checked before the first block is written.
    EXPECT_EQ(over.front(), 0xEE);
}

} // namespace
