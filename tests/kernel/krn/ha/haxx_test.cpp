// Dispatcher, digest state rules, text forms and the algorithm name parser.
#include "kernel/krn/ha/haxx.h"

#include <gtest/gtest.h>

#include <stddef.h>

#include <memory>

#include "ha_testutil.h"

namespace {

using namespace hatest;

// Pins down the observable rules of the hash dispatcher and of the algorithms under it: context
// layout, algorithm numbers, status codes, text output, and what may follow a finished digest.
// Most tests drive one context through init, update and final and check the code returned at each
// step; 1 is expected for a null argument, 2 for a length overflow, 3 for input after the result
// and 4 for an unknown algorithm. Several fill memory with a marker or reuse a context on purpose,
// so that leftover data would show; all_zero then checks whole objects byte by byte. The last test
// covers the parser for algorithm names.
bool all_zero(const void* p, size_t n)
{
    const unsigned char* b = static_cast<const unsigned char*>(p);
    for (size_t i = 0; i < n; ++i)
        if (b[i] != 0)
            return false;
    return true;
}

// Code that reads the context by offset depends on this member order, so moving or inserting a
// field needs care even when everything still compiles. The comparisons fix the order only, not
// the exact offsets.
TEST(HaDispatcher, ContextLayout)
{
    EXPECT_LT(offsetof(haxx_CTX, blocksize), offsetof(haxx_CTX, hashsize));
    EXPECT_LT(offsetof(haxx_CTX, hashsize), offsetof(haxx_CTX, alg));
    EXPECT_LT(offsetof(haxx_CTX, alg), offsetof(haxx_CTX, alg_ctx));
    EXPECT_LT(offsetof(haxx_CTX, alg_ctx), offsetof(haxx_CTX, digest));
    EXPECT_LT(offsetof(haxx_CTX, digest), offsetof(haxx_CTX, hex_encoded_digest));
    EXPECT_LT(offsetof(haxx_CTX, hex_encoded_digest), offsetof(haxx_CTX, hex_encoded_len));
    EXPECT_LT(offsetof(haxx_CTX, hex_encoded_len), offsetof(haxx_CTX, hmacKey0));
    EXPECT_LT(offsetof(haxx_CTX, hmacKey0), offsetof(haxx_CTX, base64_encoded_digest));
    EXPECT_LT(offsetof(haxx_CTX, base64_encoded_digest), offsetof(haxx_CTX, base64_encoded_len));
    haxx_CTX c;
    EXPECT_EQ(sizeof c.digest, 64u);
    // Two characters for each of the 64 digest bytes plus a terminator. In the same way the Base64
    // field is 88 + 1, and hmacKey0 has the size of the largest block, 128.
    EXPECT_EQ(sizeof c.hex_encoded_digest, 129u);
    EXPECT_EQ(sizeof c.hmacKey0, 128u);
    EXPECT_EQ(sizeof c.base64_encoded_digest, 89u);
    EXPECT_EQ(sizeof(haSHA512Context::Length_High), 8u);
}

// Uses plain numbers instead of the enumerators, so renumbering one fails here. SHA512 has the
// lower number of the two 128-byte-block algorithms, which is easy to swap by mistake.
TEST(HaDispatcher, AlgorithmTable)
{
    struct Row {
        int alg;
        unsigned int block, hash;
        const char* name;
    };
    const Row rows[] = {{42241, 64, 16, "MD5"},    {42242, 64, 20, "SHA1"},   {42243, 64, 32, "SHA256"},
                        {42244, 128, 64, "SHA512"}, {42245, 128, 48, "SHA384"}, {49952, 4, 4, "CRC32"}};
    for (const Row& r : rows) {
        haxx_CTX c;
        ASSERT_EQ(haInit(&c, haHashAlgorithm_et(r.alg)), 0) << r.name;
        EXPECT_EQ(c.blocksize, r.block) << r.name;
        EXPECT_EQ(c.hashsize, r.hash) << r.name;
        EXPECT_EQ(int(c.alg), r.alg);
        ASSERT_NE(haGetAlgorithmName(haHashAlgorithm_et(r.alg)), nullptr);
        EXPECT_STREQ(haGetAlgorithmName(haHashAlgorithm_et(r.alg)), r.name);
    }
    // Mostly the direct neighbours of the valid numbers, which catch a range check that is off by
    // one.
    const int unknown[] = {0, 1, 42240, 42246, 49951, 49953, -1};
    for (int alg : unknown) {
        EXPECT_EQ(haGetAlgorithmName(haHashAlgorithm_et(alg)), nullptr) << alg;
        haxx_CTX c;
        // The marker makes the check below meaningful: haInit must clear the whole context even
        // when it refuses the algorithm.
        memset(&c, 0xAB, sizeof c);
        EXPECT_EQ(haInit(&c, haHashAlgorithm_et(alg)), 4) << alg;
        EXPECT_TRUE(all_zero(&c, sizeof c)) << "context stays cleared for " << alg;
    }
}

// Besides the codes this fixes which check comes first, since some calls have more than one thing
// wrong with them.
TEST(HaDispatcher, ArgumentChecks)
{
    const unsigned char data[] = "x";
    haxx_CTX c;
    EXPECT_EQ(haInit(nullptr, HA_ALG_MD5), 1);
    // Length 0 succeeds before anything else is looked at.
    EXPECT_EQ(haUpdate(nullptr, nullptr, 0), 0);
    EXPECT_EQ(haUpdate(nullptr, data, 1), 1);
    ASSERT_EQ(haInit(&c, HA_ALG_SHA1), 0);
    EXPECT_EQ(haUpdate(&c, nullptr, 1), 1);
    EXPECT_EQ(haFinal(nullptr), 1);
    EXPECT_EQ(haHexEncodeDigest(nullptr), 1);
    EXPECT_EQ(haBase64EncodeDigest(nullptr), 1);

    // The failed haInit leaves a cleared context, so its algorithm number is 0, which is not a
    // known one. The calls after it must notice that by themselves and return 4, even though the
    // caller ignored the first error.
    EXPECT_EQ(haInit(&c, haHashAlgorithm_et(7)), 4);
    EXPECT_EQ(haUpdate(&c, data, 1), 4);
    EXPECT_EQ(haFinal(&c), 4);
    EXPECT_EQ(haHexEncodeDigest(&c), 4);

    EXPECT_EQ(haHashAll(&c, nullptr, 3, HA_ALG_MD5, 1, 1), 1);
    EXPECT_EQ(haHashAll(&c, data, 1, haHashAlgorithm_et(5), 1, 1), 4);
    EXPECT_EQ(haHashAll(nullptr, data, 1, HA_ALG_MD5, 1, 1), 1);
}

TEST(HaDispatcher, TextFormsOnlyWhenAskedWithExactlyOne)
{
    const unsigned char abc[] = "abc";
    struct Row {
        int hex, b64;
    };
    // 2 and -1 are true in C but must not switch a text form on; only 1 does.
    const Row rows[] = {{0, 0}, {1, 0}, {0, 1}, {1, 1}, {2, 2}, {-1, 1}};
    for (const Row& r : rows) {
        haxx_CTX c;
        ASSERT_EQ(haHashAll(&c, abc, 3, HA_ALG_SHA1, r.hex, r.b64), 0);
        // The context starts uninitialized, so a length of 0 shows that haHashAll sets the field
        // even when the text was not asked for. SHA1 has 20 bytes: 40 hex digits, or 7 groups of
        // four Base64 characters, 28.
        EXPECT_EQ(c.hex_encoded_len, r.hex == 1 ? 40u : 0u) << r.hex;
        EXPECT_EQ(c.base64_encoded_len, r.b64 == 1 ? 28u : 0u) << r.b64;
        if (r.hex == 1) {
            EXPECT_STREQ(c.hex_encoded_digest, "A9993E364706816ABA3E25717850C26C9CD0D89D");
        }
        if (r.b64 == 1) {
            EXPECT_STREQ(c.base64_encoded_digest, "qZk+NkcGgWq6PiVxeFDCbJzQ2J0=");
        }
    }
}

TEST(HaDispatcher, Base64OfTheLargestAndEmptyDigests)
{
    haxx_CTX c;
    // A null pointer is accepted together with length 0 and hashes as the empty message. The 16
    // bytes of MD5 make 6 groups, 24 characters, the last group ending in "==".
    ASSERT_EQ(haHashAll(&c, nullptr, 0, HA_ALG_MD5, 0, 1), 0);
    EXPECT_STREQ(c.base64_encoded_digest, "1B2M2Y8AsgTpgAmY7PhCfg==");
    EXPECT_EQ(c.base64_encoded_len, 24u);
    // 64 bytes make 88 characters: the field's last byte stays the terminator.
    ASSERT_EQ(haHashAll(&c, nullptr, 0, HA_ALG_SHA512, 1, 1), 0);
    EXPECT_EQ(c.base64_encoded_len, 88u);
    EXPECT_EQ(c.base64_encoded_digest[88], '\0');
    EXPECT_EQ(c.hex_encoded_len, 128u);
    EXPECT_EQ(c.hex_encoded_digest[128], '\0');
    // A digest size no digest has cannot make the encoder read past the digest.
    c.hashsize = 65;
    // The context still holds the 88 characters from the call before, so the two checks below show
    // that a refused size also removes the old text and its length.
    EXPECT_EQ(haBase64EncodeDigest(&c), 6);
    EXPECT_EQ(c.base64_encoded_len, 0u);
    EXPECT_STREQ(c.base64_encoded_digest, "");
}

TEST(HaDispatcher, HexEncodeBlob)
{
    struct Row {
        std::string in;
        unsigned int spacing;
        const char* out;
    };
    // The spacing is the number of bytes in a group, and a space follows each complete group, the
    // last one included. Four bytes with spacing 2 end in a space; three bytes do not, because
    // "FF" is only half a group. With 0, or a group larger than the input, no space appears.
    const Row rows[] = {
        {"\x01\xab", 1, "01 AB "},
        {"\x01\xab", 0, "01AB"},
        {"\x01\x02\x03\x04", 2, "0102 0304 "},
        {"\x01\x02\xff", 2, "0102 FF"},
        {"\x0f", 5, "0F"},
        {"", 1, ""},
    };
    for (const Row& r : rows) {
        char out[32];
        // With the buffer full of '#', the character just behind the returned count shows whether
        // anything was written there. Callers that need a C string must add the terminator
        // themselves.
        memset(out, '#', sizeof out);
        const unsigned int n = haHexEncodeBlob(reinterpret_cast<const unsigned char*>(r.in.data()),
                                               static_cast<unsigned int>(r.in.size()), out, r.spacing);
        EXPECT_EQ(std::string(out, n), r.out);
        EXPECT_EQ(out[n], '#') << "no terminator";
    }
    char out[4] = "##";
    EXPECT_EQ(haHexEncodeBlob(nullptr, 2, out, 0), 0u);
    EXPECT_EQ(out[0], '#');
}

// Input after the result, through the dispatcher for each SHA.
TEST(HaShaState, InputAfterResultCorruptsUntilReset)
{
    const haHashAlgorithm_et shas[] = {HA_ALG_SHA1, HA_ALG_SHA256, HA_ALG_SHA384, HA_ALG_SHA512};
    const unsigned char abc[] = "abc";
    for (haHashAlgorithm_et alg : shas) {
        SCOPED_TRACE(haGetAlgorithmName(alg));
        haxx_CTX c;
        ASSERT_EQ(haInit(&c, alg), 0);
        ASSERT_EQ(haUpdate(&c, abc, 3), 0);
        ASSERT_EQ(haFinal(&c), 0);
        const std::string first = hex(c.digest.generic, c.hashsize);
        // Taking the result again gives the same digest.
        memset(&c.digest, 0, sizeof c.digest);
        // The digest field was zeroed just before, so a match proves that haFinal wrote it again
        // and that the old bytes were not simply left in place.
        ASSERT_EQ(haFinal(&c), 0);
        EXPECT_EQ(hex(c.digest.generic, c.hashsize), first);
        // An empty piece is not input.
        EXPECT_EQ(haUpdate(&c, abc, 0), 0);
        // The refused byte also marks the state as bad: the next update and even haFinal return 3,
        // where haFinal alone would have succeeded before. Only haInit makes the context usable
        // again, and then the same input gives the first digest.
        EXPECT_EQ(haUpdate(&c, abc, 1), 3);
        EXPECT_EQ(haUpdate(&c, abc, 1), 3);
        EXPECT_EQ(haFinal(&c), 3);
        ASSERT_EQ(haInit(&c, alg), 0);
        EXPECT_EQ(haUpdate(&c, abc, 3), 0);
        EXPECT_EQ(haFinal(&c), 0);
        EXPECT_EQ(hex(c.digest.generic, c.hashsize), first);
    }
}

// Looks inside the context after the result. The 11 message bytes would otherwise remain in the
// block, and their 88 bits in Length_Low.
TEST(HaShaState, ResultClearsBlockAndCounters)
{
    haSHA256Context c;
    unsigned char d[32];
    ASSERT_EQ(haSHA256Reset(&c), 0);
    const unsigned char msg[] = "secret tail";
    ASSERT_EQ(haSHA256Input(&c, msg, 11), 0);
    ASSERT_EQ(haSHA256Result(&c, d), 0);
    EXPECT_TRUE(all_zero(c.Message_Block, sizeof c.Message_Block));
    EXPECT_EQ(c.Length_Low, 0u);
    EXPECT_EQ(c.Length_High, 0u);
    EXPECT_EQ(c.Computed, 1);
    EXPECT_EQ(c.Corrupted, 0);
    EXPECT_EQ(haSHA256Input(&c, msg, 1), 3);
    // The stored value is the same code that the call returned, and later calls hand it back.
    EXPECT_EQ(c.Corrupted, 3);
    EXPECT_EQ(haSHA256Result(&c, d), 3);
}

TEST(HaShaState, NullArgumentsAndLengthOverflow)
{
    unsigned char d[64];
    const unsigned char x[] = "x";
    EXPECT_EQ(haSHA1Reset(nullptr), 1);
    EXPECT_EQ(haSHA384Reset(nullptr), 1);
    EXPECT_EQ(haSHA1Input(nullptr, x, 1), 1);
    // Length 0 is tested before the null check, as in haUpdate.
    EXPECT_EQ(haSHA1Input(nullptr, x, 0), 0);
    haSHA1Context c1;
    haSHA1Reset(&c1);
    EXPECT_EQ(haSHA1Input(&c1, nullptr, 1), 1);
    EXPECT_EQ(haSHA1Result(&c1, nullptr), 1);
    EXPECT_EQ(haSHA1Result(nullptr, d), 1);
    // The bit count is at its limit: one more byte does not fit.
    c1.Length_High = 0xFFFFFFFFu;
    // The low word is 8 bits short of wrapping. One more byte takes it from 0xFFFFFFF8 to 0 with a
    // carry into a high word that is already full, hence code 2. The null calls above left no
    // lasting error, or 1 would come back here.
    c1.Length_Low = 0xFFFFFFF8u;
    EXPECT_EQ(haSHA1Input(&c1, x, 1), 2);
    // The overflow sticks as well: no digest can be taken after it.
    EXPECT_EQ(haSHA1Result(&c1, d), 2);
    haSHA512Context c5;
    haSHA512Reset(&c5);
    c5.Length_High = ~0ULL;
    c5.Length_Low = ~0ULL - 7;
    EXPECT_EQ(haSHA512Input(&c5, x, 1), 2);
    // A carry from the low word is no overflow.
    haSHA512Reset(&c5);
    // The same low word, but with the high word at 0 after the reset: adding 8 bits gives low 0
    // and high 1, and the input is accepted.
    c5.Length_Low = ~0ULL - 7;
    EXPECT_EQ(haSHA512Input(&c5, x, 1), 0);
    EXPECT_EQ(c5.Length_High, 1u);
    EXPECT_EQ(c5.Length_Low, 0u);
}

TEST(HaMd5, FinalClearsTheContextAndNullsAreIgnored)
{
    haMD5_CTX c;
    haMD5Init(&c);
    const unsigned char abc[] = "abc";
    haMD5Update(&c, abc, 3);
    // A null pointer with a nonzero length must count as no input at all. The MD5 functions return
    // no status here, so the unchanged digest of "abc" is the evidence.
    haMD5Update(&c, nullptr, 5);
    haMD5Update(&c, abc, 0);
    unsigned char d[16];
    haMD5Final(d, &c);
    EXPECT_EQ(hex(d, 16), "900150983cd24fb0d6963f7d28e17f72");
    EXPECT_TRUE(all_zero(&c, sizeof c));
    // Nothing is compared from here on; the calls pass if they return without crashing.
    haMD5Init(nullptr);
    haMD5Update(nullptr, abc, 3);
    haMD5Final(nullptr, &c);
    haMD5Final(d, nullptr);
}

// Unlike the SHA contexts, a CRC context accepts more input after its result and continues from
// the same value.
TEST(HaCrc32, HashIsAlwaysFinishedAndFinalDoesNotReset)
{
    const unsigned char text[] = "123456789abc";
    haCRC32Context c;
    haCRC32Init(&c);
    EXPECT_EQ(c.Hash, 0u);
    haCRC32Update(&c, text, 4);
    haCRC32Update(&c, text + 4, 5);
    // The nine digits fed so far are the customary CRC-32 check input, and this is its known
    // result. Hash already holds it before haCRC32Final, so no closing step is pending between
    // updates.
    EXPECT_EQ(c.Hash, 0xCBF43926u);
    unsigned char d[4];
    haCRC32Final(&c, d);
    // The four bytes are written with the most significant one first.
    EXPECT_EQ(hex(d, 4), "cbf43926");
    EXPECT_EQ(c.Computed, 1);
    EXPECT_EQ(c.Hash, 0xCBF43926u);
    haCRC32Update(&c, text + 9, 3);
    haCRC32Final(&c, d);
    haCRC32Context whole;
    haCRC32Init(&whole);
    haCRC32Update(&whole, text, 12);
    EXPECT_EQ(c.Hash, whole.Hash);
    // The range stops at 12 bytes and so leaves out the terminator of the literal.
    EXPECT_EQ(hex(d, 4), dispatch(HA_ALG_CRC32, Bytes(text, text + 12), true, 0));
}

TEST(HaNames, Parser)
{
    struct Row {
        // A std::string and not a char pointer, because one row has a zero byte inside the name,
        // which a C string would end at.
        std::string name;
        unsigned int len;  // ~0u: the whole name
        haHashAlgorithm_et alg;
    };
    const unsigned int all = ~0u;
    // The rows describe a loose match. Letter case is ignored and one '-' may follow the letters,
    // but not two. Extra digits may precede the number if they are of the accepted kind: "SHA2256"
    // is SHA256 and "CRC-3332" is CRC32, while "SHA4256" and "CRC-232" are invalid. MD5 takes no
    // extra digit, and nothing may follow the number.
    const Row rows[] = {
        {"MD5", all, HA_ALG_MD5},          {"md5", all, HA_ALG_MD5},
        {"Md-5", all, HA_ALG_MD5},         {"MD-5", all, HA_ALG_MD5},
        {"SHA1", all, HA_ALG_SHA1},        {"SHA-1", all, HA_ALG_SHA1},
        {"sha-1", all, HA_ALG_SHA1},       {"SHA11", all, HA_ALG_SHA1},
        {"SHA2351", all, HA_ALG_SHA1},     {"SHA256", all, HA_ALG_SHA256},
        {"SHA-256", all, HA_ALG_SHA256},   {"SHA2256", all, HA_ALG_SHA256},
        {"SHA384", all, HA_ALG_SHA384},    {"Sha-384", all, HA_ALG_SHA384},
        {"SHA512", all, HA_ALG_SHA512},    {"sha-512", all, HA_ALG_SHA512},
        {"SHA1512", all, HA_ALG_SHA512},   {"CRC32", all, HA_ALG_CRC32},
        {"crc-32", all, HA_ALG_CRC32},     {"CRC332", all, HA_ALG_CRC32},
        {"CRC-3332", all, HA_ALG_CRC32},
        {"SHA", all, HA_ALG_INVALID},      {"SHA-", all, HA_ALG_INVALID},
        {"SHA--1", all, HA_ALG_INVALID},   {"SHA-224", all, HA_ALG_INVALID},
        {"SHA4256", all, HA_ALG_INVALID},  {"SHA2561", all, HA_ALG_INVALID},
        {"SHA12", all, HA_ALG_INVALID},    {"SHA 1", all, HA_ALG_INVALID},
        {"SHA1 ", all, HA_ALG_INVALID},    {"SHA1x", all, HA_ALG_INVALID},
        {"MD55", all, HA_ALG_INVALID},     {"MD-55", all, HA_ALG_INVALID},
        {"MD 5", all, HA_ALG_INVALID},     {"MD--5", all, HA_ALG_INVALID},
        {"CRC33", all, HA_ALG_INVALID},    {"CRC", all, HA_ALG_INVALID},
        {"CRC-", all, HA_ALG_INVALID},     {"CRC--32", all, HA_ALG_INVALID},
        {"CRC-232", all, HA_ALG_INVALID},  {"CRC32x", all, HA_ALG_INVALID},
        {"XYZ", all, HA_ALG_INVALID},      {"", all, HA_ALG_INVALID},
        {"MD", all, HA_ALG_INVALID},       {"MD5", 2, HA_ALG_INVALID},
        {std::string("SHA\0" "1", 5), all, HA_ALG_INVALID},
        // The length argument decides where the name ends.
        {"MD5x", 3, HA_ALG_MD5},           {"SHA2567", 6, HA_ALG_SHA256},
        {"SHA-512", 5, HA_ALG_INVALID},    {"SHA-1", 4, HA_ALG_INVALID},
        // Cut to "SHA-51": digits ending in 1 after allowed digits.
        {"SHA-512", 6, HA_ALG_SHA1},
        {"CRC32", 4, HA_ALG_INVALID},      {"CRC-32!", 6, HA_ALG_CRC32},
        {"SHA-1", 0, HA_ALG_INVALID},
    };
    for (const Row& r : rows) {
        const unsigned int len = r.len == all ? static_cast<unsigned int>(r.name.size()) : r.len;
        // An exact heap copy without terminator: reading past the length trips ASan.
        std::unique_ptr<char[]> exact(new char[len ? len : 1]);
        // Copies only len bytes, so the parser sees neither a terminator nor the rest of the name.
        // For length 0 the buffer is one byte that stays uninitialized, and the parser must not
        // look at it.
        memcpy(exact.get(), r.name.data(), len);
        EXPECT_EQ(haGetAlgorithm(exact.get(), len), r.alg) << '"' << r.name << "\" length " << len;
    }
    EXPECT_EQ(haGetAlgorithm(nullptr, 5), HA_ALG_INVALID);
}

} // namespace
