// A few entries of the generated constant tables against the values printed
// in RFC 1321, FIPS 180-4 and the CRC-32 reference table.
#include "kernel/krn/ha/haxxtab.h"

#include <gtest/gtest.h>

namespace {

// Compares picked entries of each hash and checksum constant table with their published values,
// looping over labelled rows so that a mismatch prints the name of the entry.
TEST(HaTables, PublishedEntries)
{
    // Both values are 64 bits wide so that 32-bit and 64-bit tables share one row type; narrower
    // entries are zero-extended.
    struct Row {
        const char* what;
        uint64_t got, published;
    };
    // The MD5 labels count from 1, so T[64] is read from index 63.
    const Row rows[] = {
        {"MD5 T[1]", haMD5_T[0], 0xd76aa478u},
        {"MD5 T[64]", haMD5_T[63], 0xeb86d391u},
        {"SHA-1 K 60..79", haSHA1_K[3], 0xca62c1d6u},
        {"SHA-256 K[0]", haSHA256_K[0], 0x428a2f98u},
        {"SHA-256 K[63]", haSHA256_K[63], 0xc67178f2u},
        {"SHA-256 H0[7]", haSHA256_H0[7], 0x5be0cd19u},
        {"SHA-512 K[0]", haSHA512_K[0], 0x428a2f98d728ae22ull},
        {"SHA-512 K[79]", haSHA512_K[79], 0x6c44198c4a475817ull},
        {"SHA-512 H0[7]", haSHA512_H0[7], 0x5be0cd19137e2179ull},
        {"SHA-384 H0[0]", haSHA384_H0[0], 0xcbbb9d5dc1059ed8ull},
        {"SHA-384 H0[7]", haSHA384_H0[7], 0x47b5481dbefa4fa4ull},
        {"CRC-32 [1]", haCRC32_Table[1], 0x77073096u},
        {"CRC-32 [128]", haCRC32_Table[128], 0xedb88320u},
        {"CRC-32 [255]", haCRC32_Table[255], 0x2d02ef8du},
    };
    for (const Row& r : rows)
        EXPECT_EQ(r.got, r.published) << r.what;
}

} // namespace
