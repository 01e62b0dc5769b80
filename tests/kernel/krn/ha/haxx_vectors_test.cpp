// Published vectors: RFC 1321 A.5, the NIST examples of FIPS 180, RFC 2202,
// RFC 4231, RFC 6070 and RFC 7914, each through every interface that computes it.
#include "kernel/krn/ha/haxxhmac.h"

#include <gtest/gtest.h>

#include "ha_testutil.h"

namespace {

using namespace hatest;

// The length is what matters: 56 bytes plus the 0x80 padding byte and the 8-byte length field come
// to 65, one more than a 64-byte block, so the padding spills into a second block.
const char kTwoBlock256[] = "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq";
// The same trick for the 128-byte blocks of SHA-384 and SHA-512: 112 bytes plus 1 padding byte
// plus a 16-byte length make 129, which forces a second block.
const char kTwoBlock512[] =
    "abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqrlmnopqrsmnopqrstnopqrstu";

// One message with its expected digest. The digest is lowercase hex, because the tests compare
// text and a failure then prints both values readably.
struct DigestVector {
    haHashAlgorithm_et alg;
    Bytes data;
    const char* digest;
};

// Each row owns its message, so the returned table stays valid after the local buffers here are
// gone.
std::vector<DigestVector> digest_vectors()
{
    // Built once and copied into the SHA-1, SHA-256, SHA-384 and SHA-512 rows. It runs through
    // thousands of blocks, which the short messages cannot do.
    const Bytes million(1000000, 'a');
    return {
        {HA_ALG_MD5, bytes(""), "d41d8cd98f00b204e9800998ecf8427e"},
        {HA_ALG_MD5, bytes("a"), "0cc175b9c0f1b6a831c399e269772661"},
        {HA_ALG_MD5, bytes("abc"), "900150983cd24fb0d6963f7d28e17f72"},
        {HA_ALG_MD5, bytes("message digest"), "f96b697d7cb7938d525a2f31aaf161d0"},
        {HA_ALG_MD5, bytes("abcdefghijklmnopqrstuvwxyz"), "c3fcd3d76192e4007dfb496cca67e13b"},
        {HA_ALG_MD5, bytes("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789"),
         "d174ab98d277d9f5a5611c2c9f419d9f"},
        {HA_ALG_MD5,
         bytes("12345678901234567890123456789012345678901234567890123456789012345678901234567890"),
         "57edf4a22be3c955ac49da2e2107b67a"},
        {HA_ALG_SHA1, bytes("abc"), "a9993e364706816aba3e25717850c26c9cd0d89d"},
        {HA_ALG_SHA1, bytes(kTwoBlock256), "84983e441c3bd26ebaae4aa1f95129e5e54670f1"},
        {HA_ALG_SHA1, million, "34aa973cd4c4daa4f61eeb2bdbad27316534016f"},
        {HA_ALG_SHA256, bytes("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {HA_ALG_SHA256, bytes(kTwoBlock256), "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {HA_ALG_SHA256, million, "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
        {HA_ALG_SHA384, bytes("abc"),
         "cb00753f45a35e8bb5a03d699ac65007272c32ab0eded1631a8b605a43ff5bed8086072ba1e7cc2358baeca134c825a7"},
        {HA_ALG_SHA384, bytes(kTwoBlock512),
         "09330c33f71147e83d192fc782cd1b4753111b173b3b05d22fa08086e3b0f712fcc7c71a557e2db966c3e9fa91746039"},
        {HA_ALG_SHA384, million,
         "9d0e1809716474cb086e834e310a4a1ced149e9c00f248527972cec5704c2a5b07b8b3dc38ecc4ebae97ddd87f3d8985"},
        {HA_ALG_SHA512, bytes("abc"),
         "ddaf35a193617abacc417349ae20413112e6fa4e89a97ea20a9eeee64b55d39a"
         "2192992a274fc1a836ba3c23a3feebbd454d4423643ce80e2a9ac94fa54ca49f"},
        {HA_ALG_SHA512, bytes(kTwoBlock512),
         "8e959b75dae313da8cf4f72814fc143f8f7779c6eb9f7fa17299aeadb6889018"
         "501d289e4900f7e4331b99dec4b5433ac7d329eeb6dd26545e96e55b874be909"},
        {HA_ALG_SHA512, million,
         "e718483d0ce769644e2e42c7bc15b4638e1f98b13b2044285632a803afa973eb"
         "de0ff244877ea60a4cb0432ce577c31beb009c5c2c49aa2e4eadb217ad8cc09b"},
        // The CRC-32 check value, written most significant byte first.
        {HA_ALG_CRC32, bytes("123456789"), "cbf43926"},
        {HA_ALG_CRC32, bytes(""), "00000000"},
    };
}

// Runs each vector uncut first and then cut into pieces, through both routes each time. An error
// in a hash shows up in the uncut run, while an error in buffering between updates shows up only
// in the cut ones.
TEST(HaVectors, DigestsWholeAndInPiecesThroughDispatcherAndOwnInterface)
{
    // Declared outside both loops so that it keeps counting: each round of each vector gets its
    // own seed, and no two rounds repeat one.
    uint32_t seed = 1;
    for (const DigestVector& v : digest_vectors()) {
        // The short hex digest alone would not tell which row failed, so the trace names the
        // algorithm and the message length.
        SCOPED_TRACE(testing::Message() << haGetAlgorithmName(v.alg) << " of " << v.data.size() << " bytes");
        EXPECT_EQ(dispatch(v.alg, v.data, true, 0), v.digest);
        EXPECT_EQ(direct(v.alg, v.data, true, 0), v.digest);
        // The million-byte messages are cut once; the short ones three ways.
        const int rounds = v.data.size() > 10000 ? 1 : 3;
        // The seed advances together with the round. With three rounds the first vector uses seeds
        // 1, 2 and 3, and the second starts at 4.
        for (int round = 0; round < rounds; ++round, ++seed) {
            // The seed is printed because it selects the cuts; passing the same number again is
            // how a failing split is replayed.
            EXPECT_EQ(dispatch(v.alg, v.data, false, seed), v.digest) << "seed " << seed;
            EXPECT_EQ(direct(v.alg, v.data, false, seed), v.digest) << "seed " << seed;
        }
    }
}

// Yields the bytes 1, 2, 3 up to n. For n = 25 that is 0x01 to 0x19, the key of test case 4 in
// both RFC 2202 and RFC 4231.
Bytes counting_key(size_t n)
{
    Bytes k(n);
    // Counting starts at 1, so the key holds no zero byte while n stays below 256; at i = 255 the
    // cast would wrap to 0.
    for (size_t i = 0; i < n; ++i)
        k[i] = static_cast<unsigned char>(i + 1);
    return k;
}

// One keyed vector. The RFC 4231 rows reuse the same source text for three algorithms, so source
// and alg are needed together to identify a row.
struct HmacVector {
    const char* source;
    haHashAlgorithm_et alg;
    Bytes key;
    Bytes data;
    const char* mac;  // shorter than the digest: compare only the leading bytes
};

// The inputs are named once and shared, since one RFC case serves several algorithms. The keys are
// built per row, because their length can differ by algorithm: case 1 takes 16 bytes for MD5 but
// 20 for the others.
std::vector<HmacVector> hmac_vectors()
{
    const Bytes hi = bytes("Hi There");
    const Bytes jefe = bytes("Jefe");
    const Bytes want = bytes("what do ya want for nothing?");
    const Bytes trunc = bytes("Test With Truncation");
    // Paired with keys longer than the block, which HMAC must hash first: 80 bytes against the
    // 64-byte blocks of MD5 and SHA-1, and 131 bytes against blocks of up to 128.
    const Bytes big_key = bytes("Test Using Larger Than Block-Size Key - Hash Key First");
    const Bytes big_both = bytes("Test Using Larger Than Block-Size Key and Larger Than One Block-Size Data");
    // RFC 4231 uses its own text for case 7. The 73 bytes of the RFC 2202 text would not fill a
    // 128-byte block, whereas these 152 bytes do.
    const Bytes big_4231 = bytes(
        "This is a test using a larger than block-size key and a larger than block-size data. "
        "The key needs to be hashed before being used by the HMAC algorithm.");
    const Bytes dd = repeat(0xdd, 50), cd = repeat(0xcd, 50);
    return {
        {"RFC 2202 MD5 1", HA_ALG_MD5, repeat(0x0b, 16), hi, "9294727a3638bb1c13f48ef8158bfc9d"},
        {"RFC 2202 MD5 2", HA_ALG_MD5, jefe, want, "750c783e6ab0b503eaa86e310a5db738"},
        {"RFC 2202 MD5 3", HA_ALG_MD5, repeat(0xaa, 16), dd, "56be34521d144c88dbb8c733f0e8b3f6"},
        {"RFC 2202 MD5 4", HA_ALG_MD5, counting_key(25), cd, "697eaf0aca3a3aea3a75164746ffaa79"},
        {"RFC 2202 MD5 5", HA_ALG_MD5, repeat(0x0c, 16), trunc, "56461ef2342edc00f9bab995690efd4c"},
        {"RFC 2202 MD5 6", HA_ALG_MD5, repeat(0xaa, 80), big_key, "6b1ab7fe4bd7bf8f0b62e6ce61b9d0cd"},
        {"RFC 2202 MD5 7", HA_ALG_MD5, repeat(0xaa, 80), big_both, "6f630fad67cda0ee1fb1f562db3aa53e"},
        {"RFC 2202 SHA1 1", HA_ALG_SHA1, repeat(0x0b, 20), hi, "b617318655057264e28bc0b6fb378c8ef146be00"},
        {"RFC 2202 SHA1 2", HA_ALG_SHA1, jefe, want, "effcdf6ae5eb2fa2d27416d5f184df9c259a7c79"},
        {"RFC 2202 SHA1 3", HA_ALG_SHA1, repeat(0xaa, 20), dd, "125d7342b9ac11cd91a39af48aa17b4f63f175d3"},
        {"RFC 2202 SHA1 4", HA_ALG_SHA1, counting_key(25), cd, "4c9007f4026250c6bc8414f9bf50c86c2d7235da"},
        {"RFC 2202 SHA1 5", HA_ALG_SHA1, repeat(0x0c, 20), trunc, "4c1a03424b55e07fe7f27be1d58bb9324a9a5a04"},
        {"RFC 2202 SHA1 6", HA_ALG_SHA1, repeat(0xaa, 80), big_key, "aa4ae5e15272d00e95705637ce8a3b55ed402112"},
        {"RFC 2202 SHA1 7", HA_ALG_SHA1, repeat(0xaa, 80), big_both, "e8e99d0f45237d786d6bbaa7965c7808bbff1a91"},
        {"RFC 4231 1", HA_ALG_SHA256, repeat(0x0b, 20), hi,
         "b0344c61d8db38535ca8afceaf0bf12b881dc200c9833da726e9376c2e32cff7"},
        {"RFC 4231 1", HA_ALG_SHA384, repeat(0x0b, 20), hi,
         "afd03944d84895626b0825f4ab46907f15f9dadbe4101ec682aa034c7cebc59cfaea9ea9076ede7f4af152e8b2fa9cb6"},
        {"RFC 4231 1", HA_ALG_SHA512, repeat(0x0b, 20), hi,
         "87aa7cdea5ef619d4ff0b4241a1d6cb02379f4e2ce4ec2787ad0b30545e17cde"
         "daa833b7d6b8a702038b274eaea3f4e4be9d914eeb61f1702e696c203a126854"},
        {"RFC 4231 2", HA_ALG_SHA256, jefe, want, "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843"},
        {"RFC 4231 2", HA_ALG_SHA384, jefe, want,
         "af45d2e376484031617f78d2b58a6b1b9c7ef464f5a01b47e42ec3736322445e8e2240ca5e69e2c78b3239ecfab21649"},
        {"RFC 4231 2", HA_ALG_SHA512, jefe, want,
         "164b7a7bfcf819e2e395fbe73b56e0a387bd64222e831fd610270cd7ea250554"
         "9758bf75c05a994a6d034f65f8f0e6fdcaeab1a34d4a6b4b636e070a38bce737"},
        {"RFC 4231 3", HA_ALG_SHA256, repeat(0xaa, 20), dd,
         "773ea91e36800e46854db8ebd09181a72959098b3ef8c122d9635514ced565fe"},
        {"RFC 4231 3", HA_ALG_SHA384, repeat(0xaa, 20), dd,
         "88062608d3e6ad8a0aa2ace014c8a86f0aa635d947ac9febe83ef4e55966144b2a5ab39dc13814b94e3ab6e101a34f27"},
        {"RFC 4231 3", HA_ALG_SHA512, repeat(0xaa, 20), dd,
         "fa73b0089d56a284efb0f0756c890be9b1b5dbdd8ee81a3655f83e33b2279d39"
         "bf3e848279a722c806b485a47e67c807b946a337bee8942674278859e13292fb"},
        {"RFC 4231 4", HA_ALG_SHA256, counting_key(25), cd,
         "82558a389a443c0ea4cc819899f2083a85f0faa3e578f8077a2e3ff46729665b"},
        {"RFC 4231 4", HA_ALG_SHA384, counting_key(25), cd,
         "3e8a69b7783c25851933ab6290af6ca77a9981480850009cc5577c6e1f573b4e6801dd23c4a7d679ccf8a386c674cffb"},
        {"RFC 4231 4", HA_ALG_SHA512, counting_key(25), cd,
         "b0ba465637458c6990e5a8c5f61d4af7e576d97ff94b872de76f8050361ee3db"
         "a91ca5c11aa25eb4d679275cc5788063a5f19741120c4f2de2adebeb10a298dd"},
        {"RFC 4231 5", HA_ALG_SHA256, repeat(0x0c, 20), trunc, "a3b6167473100ee06e0c796c2955552b"},
        {"RFC 4231 5", HA_ALG_SHA384, repeat(0x0c, 20), trunc, "3abf34c3503b2a23a46efc619baef897"},
        {"RFC 4231 5", HA_ALG_SHA512, repeat(0x0c, 20), trunc, "415fad6271580a531d4179bc891d87a6"},
        {"RFC 4231 6", HA_ALG_SHA256, repeat(0xaa, 131), big_key,
         "60e431591ee0b67f0d8a26aacbf5b77f8e0bc6213728c5140546040f0ee37f54"},
        {"RFC 4231 6", HA_ALG_SHA384, repeat(0xaa, 131), big_key,
         "4ece084485813e9088d2c63a041bc5b44f9ef1012a2b588f3cd11f05033ac4c60c2ef6ab4030fe8296248df163f44952"},
        {"RFC 4231 6", HA_ALG_SHA512, repeat(0xaa, 131), big_key,
         "80b24263c7c1a3ebb71493c1dd7be8b49b46d1f41b4aeec1121b013783f8f352"
         "6b56d037e05f2598bd0fd2215d6a1e5295e64f73f63f0aec8b915a985d786598"},
        {"RFC 4231 7", HA_ALG_SHA256, repeat(0xaa, 131), big_4231,
         "9b09ffa71b942fcb27635fbcd5b0e944bfdc63644f0713938a7f51535c3a35e2"},
        {"RFC 4231 7", HA_ALG_SHA384, repeat(0xaa, 131), big_4231,
         "6617178e941f020d351e2f254e8fd32c602420feb0b8fb9adccebb82461e99c5a678cc31e799176d3860e6110c46523e"},
        {"RFC 4231 7", HA_ALG_SHA512, repeat(0xaa, 131), big_4231,
         "e37b6a775dc87dbaa4dfa9f96e5e3ffddebd71f8867289865df5a32d20cdc944"
         "b6022cac3c4982b10d5eeb55c3e4de15134676fb6de0446065c97440fa8c6a58"},
    };
}

// HMAC through Init, Update per piece and Final.
std::string hmac_in_pieces(haHashAlgorithm_et alg, const Bytes& key, const Bytes& data, bool whole,
                           uint32_t seed)
{
    haxx_CTX ctx;
    // Failures come back as text rather than as an assertion. The caller compares the result with
    // a hex MAC, so the text cannot match and the failing step appears in the report.
    if (haHMACInit(alg, key.data(), static_cast<unsigned int>(key.size()), &ctx) != 0)
        return "init failed";
    // The result is a list of offsets into data, and each neighbouring pair bounds one piece: the
    // piece i runs from at[i] up to but not including at[i + 1].
    const std::vector<size_t> at = cuts(data.size(), whole, seed);
    // Empty pieces are skipped because haHMACUpdate refuses length 0 with an error, so two equal
    // offsets would otherwise fail the whole run. Writing the bound as i + 1 also avoids the
    // unsigned wrap of size() - 1 on an empty list.
    for (size_t i = 0; i + 1 < at.size(); ++i)
        if (at[i + 1] > at[i] &&
            haHMACUpdate(data.data() + at[i], static_cast<unsigned int>(at[i + 1] - at[i]), &ctx) != 0)
            return "update failed";
    // Both options are left at 0, since the raw digest is read from the context below and turned
    // into hex here.
    if (haHMACFinal(0, 0, &ctx) != 0)
        return "final failed";
    // The context supplies the length too, so the same line serves digests from 16 bytes for MD5
    // to 64 for SHA-512.
    return hex(ctx.digest.generic, ctx.hashsize);
}

// Reaches the entry points that are specific to one algorithm. They write raw bytes to a caller's
// buffer and take no context, so the digest size has to be supplied here.
std::string hmac_one_shot(haHashAlgorithm_et alg, const Bytes& key, const Bytes& data)
{
    // Sized for the largest digest, the 64 bytes of SHA-512.
    unsigned char out[64];
    const unsigned char* d = data.data();
    const unsigned int n = static_cast<unsigned int>(data.size());
    const unsigned int kn = static_cast<unsigned int>(key.size());
    unsigned int rc = 0;
    size_t size = 0;
    switch (alg) {
    // The comma joins two assignments, so rc receives the call's result and size is set whatever
    // that result was.
    case HA_ALG_MD5: rc = haHMACAll_MD5(d, n, key.data(), kn, out), size = 16; break;
    case HA_ALG_SHA1: rc = haHMACAll_SHA1(d, n, key.data(), kn, out), size = 20; break;
    case HA_ALG_SHA256: rc = haHMACAll_SHA256(d, n, key.data(), kn, out), size = 32; break;
    case HA_ALG_SHA384: rc = haHMACAll_SHA384(d, n, key.data(), kn, out), size = 48; break;
    // Anything not listed above is computed as SHA-512. That is correct only while the table is
    // limited to the five HMAC algorithms, so a new one needs its own case.
    default: rc = haHMACAll_SHA512(d, n, key.data(), kn, out), size = 64; break;
    }
    // The buffer is read only after success; on an error its contents may never have been set.
    return rc ? "failed" : hex(out, size);
}

// Computes each MAC four times: uncut and cut through Init, Update and Final, then through the
// algorithm's own one-shot function, and last through haHMACAll, which picks the algorithm at run
// time.
TEST(HaVectors, HmacWholeAndInPiecesThroughEveryEntry)
{
    uint32_t seed = 100;
    for (const HmacVector& v : hmac_vectors()) {
        SCOPED_TRACE(testing::Message() << v.source << ' ' << haGetAlgorithmName(v.alg));
        // The expected text decides how much is compared. RFC 4231 case 5 lists 32 hex digits, so
        // only the first 16 bytes of the 32, 48 or 64 computed are checked; for a full MAC the cut
        // changes nothing.
        const size_t n = strlen(v.mac);
        EXPECT_EQ(hmac_in_pieces(v.alg, v.key, v.data, true, 0).substr(0, n), v.mac);
        // The seed is raised before use, so the first vector is cut with 101 and each later one
        // differently.
        EXPECT_EQ(hmac_in_pieces(v.alg, v.key, v.data, false, ++seed).substr(0, n), v.mac);
        EXPECT_EQ(hmac_one_shot(v.alg, v.key, v.data).substr(0, n), v.mac);
        haxx_CTX ctx;
        // This has to be an assertion that stops the test: after a failed call the digest and
        // hashsize in ctx would not be meaningful to read below.
        ASSERT_EQ(haHMACAll(v.alg, v.data.data(), static_cast<unsigned int>(v.data.size()), v.key.data(),
                            static_cast<unsigned int>(v.key.size()), 0, 0, &ctx),
                  0u);
        EXPECT_EQ(hex(ctx.digest.generic, ctx.hashsize).substr(0, n), v.mac);
    }
}

// One derivation. There is no length field: the number of hex digits in key, halved, is the number
// of bytes requested.
struct Pbkdf2Vector {
    const char* source;
    haHashAlgorithm_et alg;
    // A std::string carries its length, which matters because one password and one salt contain a
    // zero byte in the middle.
    std::string password;
    std::string salt;
    unsigned int iterations;
    const char* key;
};

TEST(HaVectors, Pbkdf2)
{
    // The lengths cover different shapes: 25 bytes from SHA-1 need one full 20-byte block and 5
    // bytes of a second, 16 bytes cut a block short, and 64 bytes from SHA-256 fill exactly two
    // blocks. The explicit counts 9 and 5 in the case 6 row keep the text after the zero byte;
    // without them the password would end at "pass".
    const Pbkdf2Vector vectors[] = {
        {"RFC 6070 1", HA_ALG_SHA1, "password", "salt", 1, "0c0420aeb2698345cf5eac70bf2d83c965ad8ee6"},
        {"RFC 6070 2", HA_ALG_SHA1, "password", "salt", 2, "ea600e44311f192490414fa62d3027f05da0c066"},
        {"RFC 6070 3", HA_ALG_SHA1, "password", "salt", 4096, "4b26e5f19ecd8cad1b1bff6b7839d8b12183b633"},
        {"RFC 6070 5", HA_ALG_SHA1, "passwordPASSWORDpassword", "saltSALTsaltSALTsaltSALTsaltSALTsalt", 4096,
         "3d2eec4fe41c849b80c8d83662c0e44a8b291a964cf2f07038"},
        {"RFC 6070 6", HA_ALG_SHA1, std::string("pass\0word", 9), std::string("sa\0lt", 5), 4096,
         "56fa6aa75548099dcc37d7f03425e0c3"},
        {"RFC 7914 11 1", HA_ALG_SHA256, "passwd", "salt", 1,
         "55ac046e56e3089fec1691c22544b605f94185216dde0465e68b9d57c20dacbc"
         "49ca9cccf179b645991664b39d77ef317c71b845b1e30bd509112041d3a19783"},
        {"RFC 7914 11 2", HA_ALG_SHA256, "Password", "NaCl", 80000,
         "4ddcd8f60b98be21830cee5ef22701f9641a4418d04c0414aeff08876b34ab56"
         "a1d425a1225833549adb841b51c9b3176a272bdebba1d078478f62b397f33c8d"},
    };
    for (const Pbkdf2Vector& v : vectors) {
        SCOPED_TRACE(v.source);
        const Bytes want = unhex(v.key);
        // One byte more than is asked for, preset to 0xEE. The call is told only want.size(), so
        // the last byte must survive.
        Bytes out(want.size() + 1, 0xEE);
        ASSERT_EQ(haPBKDF2(v.alg, reinterpret_cast<const unsigned char*>(v.password.data()),
                           static_cast<unsigned int>(v.password.size()),
                           reinterpret_cast<const unsigned char*>(v.salt.data()),
                           static_cast<unsigned int>(v.salt.size()), v.iterations,
                           static_cast<unsigned int>(want.size()), out.data()),
                  0u);
        EXPECT_EQ(hex(out.data(), want.size()), v.key);
        EXPECT_EQ(out.back(), 0xEE) << "wrote past the derived key";
    }
}

} // namespace
