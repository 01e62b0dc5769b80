// Entries of the generated DES tables against FIPS 46-3 as printed: S-box
// values read back through P, IP and IP-1 as bit moves, PC-1, PC-2 and the
// shift schedule.
#include "kernel/krn/nuvo/nuvodestab.h"

#include <gtest/gtest.h>

namespace {

// P of FIPS 46-3: output bit k (1-based) is input bit P[k-1].
const int P[32] = {16, 7, 20, 21, 29, 12, 28, 17, 1, 15, 23, 26, 5, 18, 31, 10,
                   2, 8, 24, 14, 32, 27, 3, 9, 19, 13, 30, 6, 22, 11, 4, 25};

// The 4-bit S-box output hidden in an sp entry, undoing P.
int sbox_value(int box, int x)
{
    const uint32_t w = nuvo_sp[box][x];
    uint32_t pre = 0;
    for (int k = 0; k < 32; ++k)
        if (w >> (31 - k) & 1)
            pre |= 1u << (32 - P[k]);
    EXPECT_EQ(pre & ~(0xfu << (28 - 4 * box)), 0u) << "bits outside S-box " << box + 1;
    return static_cast<int>(pre >> (28 - 4 * box) & 15);
}

// Input x = b1..b6: row b1b6, column b2..b5.
int input(int row, int col) { return (row & 2) << 4 | (row & 1) | col << 1; }

TEST(NuvoDesTables, SBoxEntriesAsPrinted)
{
    struct Row {
        int box, row, col, value;
    };
    const Row rows[] = {
        {1, 0, 0, 14}, {1, 0, 15, 7}, {1, 3, 15, 13}, {2, 1, 0, 3},   {3, 2, 7, 0},
        {4, 3, 0, 3},  {5, 0, 0, 2},  {5, 2, 14, 0},  {6, 1, 12, 0},  {7, 3, 15, 12},
        {8, 0, 0, 13}, {8, 3, 15, 11}, {8, 2, 9, 6},
    };
    for (const Row& r : rows)
        EXPECT_EQ(sbox_value(r.box - 1, input(r.row, r.col)), r.value)
            << "S" << r.box << " row " << r.row << " col " << r.col;
}

// Where input bit `from` (1-based) lands under a nibble table.
int lands(const unsigned char (*perm)[16][8], int from)
{
    const int nibble = (from - 1) / 4;
    const int value = 8 >> ((from - 1) % 4);
    int at = 0, count = 0;
    for (int k = 0; k < 64; ++k)
        if (perm[nibble][value][k / 8] & (0x80 >> (k % 8))) {
            at = k + 1;
            ++count;
        }
    EXPECT_EQ(count, 1) << "input bit " << from;
    return at;
}

TEST(NuvoDesTables, InitialAndFinalPermutation)
{
    // IP: output bit 1 is input bit 58, bit 64 is input bit 7, bit 33 input bit 57.
    EXPECT_EQ(lands(nuvo_iperm, 58), 1);
    EXPECT_EQ(lands(nuvo_iperm, 7), 64);
    EXPECT_EQ(lands(nuvo_iperm, 57), 33);
    // IP-1: output bit 1 is input bit 40, bit 64 is input bit 25.
    EXPECT_EQ(lands(nuvo_fperm, 40), 1);
    EXPECT_EQ(lands(nuvo_fperm, 25), 64);
    for (int b = 1; b <= 64; ++b)
        EXPECT_EQ(lands(nuvo_fperm, lands(nuvo_iperm, b)), b) << "IP-1 undoes IP for bit " << b;
}

TEST(NuvoDesTables, KeyScheduleTables)
{
    EXPECT_EQ(nuvo_pc1[0], 57 - 1);
    EXPECT_EQ(nuvo_pc1[27], 36 - 1);
    EXPECT_EQ(nuvo_pc1[55], 4 - 1);
    EXPECT_EQ(nuvo_pc2[0], 14 - 1);
    EXPECT_EQ(nuvo_pc2[47], 32 - 1);
    const int totrot[16] = {1, 2, 4, 6, 8, 10, 12, 14, 15, 17, 19, 21, 23, 25, 27, 28};
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(nuvo_totrot[i], totrot[i]) << "round " << i + 1;
}

} // namespace
