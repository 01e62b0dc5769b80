#include "kub/hashtable"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

const uint32_t kPrimes[] = {53u,        97u,        193u,       389u,       769u,        1543u,       3079u,
                            6151u,      12289u,     24593u,     49157u,     98317u,      196613u,     393241u,
                            786433u,    1572869u,   3145739u,   6291469u,   12582917u,   25165843u,   50331653u,
                            100663319u, 201326611u, 402653189u, 805306457u, 1610612741u, 3221225473u, 4294967291u};

bool isPrime(uint32_t n)
{
    for (uint32_t d = 2; uint64_t(d) * d <= n; ++d)
        if (n % d == 0)
            return false;
    return n >= 2;
}

TEST(HashSize, TableEntriesArePrimeAndRising)
{
    ASSERT_EQ(28u, sizeof kPrimes / sizeof kPrimes[0]);
    for (size_t i = 0; i < 28; ++i) {
        EXPECT_TRUE(isPrime(kPrimes[i])) << kPrimes[i];
        if (i > 0) {
            EXPECT_LT(kPrimes[i - 1], kPrimes[i]);
        }
    }
}

TEST(HashSize, NextAndLowerAtTheEdges)
{
    struct Row {
        size_t n;
        size_t next;
        size_t lower;
    };
    const Row rows[] = {
        {0, 53, 53},          {1, 53, 53},          {53, 53, 53},
        {54, 97, 53},         {97, 97, 53},         {98, 193, 97},
        {4294967291u, 4294967291u, 3221225473u},    {4294967292u, 4294967291u, 4294967291u},
        {4294967295u, 4294967291u, 4294967291u},
    };
    for (const Row& r : rows) {
        EXPECT_EQ(r.next, kub::next_hash_size(r.n)) << r.n;
        EXPECT_EQ(r.lower, kub::lower_hash_size(r.n)) << r.n;
    }
}

TEST(HashSize, EveryStepOfTheTable)
{
    for (size_t i = 0; i < 28; ++i) {
        const size_t p = kPrimes[i];
        EXPECT_EQ(p, kub::next_hash_size(p));
        EXPECT_EQ(p, kub::next_hash_size(p - 1));
        if (i + 1 < 28) {
            EXPECT_EQ(kPrimes[i + 1], kub::next_hash_size(p + 1));
            EXPECT_EQ(p, kub::lower_hash_size(p + 1));
            EXPECT_EQ(p, kub::lower_hash_size(kPrimes[i + 1]));
        }
    }
}

// The reference: (16807 * v) mod (2^31 - 1) in 64-bit arithmetic.
uint32_t minimalStandard(uint32_t v) { return uint32_t((uint64_t(16807) * v) % 0x7FFFFFFFu); }

TEST(Hash, IntAndPointerAreOneMinimalStandardStepOnKeyXorDeadbeef)
{
    const uint32_t values[] = {0u, 1u, 2u, 127772u, 127773u, 127774u, 255546u, 1000000007u % 0x7FFFFFFFu,
                               0x7FFFFFFEu, 0x3FFFFFFFu, 0x12345678u, 0x21524110u /* key 0xFFFFFFFF */};
    for (uint32_t v : values) {
        const uint32_t key = v ^ 0xdeadbeefu;
        EXPECT_EQ(minimalStandard(v), kub::hash<int>()(static_cast<int>(key))) << v;
        EXPECT_EQ(minimalStandard(v), kub::hash<void*>()(reinterpret_cast<void*>(uintptr_t(key)))) << v;
    }
}

// Keys whose v is negative as a signed word take Schrage's steps with
// truncating division (ldiv); the results stay in [0, 2^31 - 1).
TEST(Hash, NegativeWordsFollowTruncatingDivision)
{
    struct Row {
        uint32_t v;
        size_t hash;
    };
    const Row rows[] = {
        {0x80000000u, 2147466840u}, {0xFFFFFFFFu, 2147466840u}, {0x80000001u, 0u}, {0xC0000000u, 1073733420u}};
    for (const Row& r : rows)
        EXPECT_EQ(r.hash, kub::hash<int>()(static_cast<int>(r.v ^ 0xdeadbeefu))) << r.v;
}

}  // namespace
