#!/usr/bin/env python3
"""Writes kernel/krn/nuvo/nuvodestab.h, the constant DES tables.

The permutations, S-boxes and the shift schedule are typed from FIPS 46-3
(October 1999), Appendix 1 and 2, in the standard's bit numbering (bit 1 is the
most significant bit of byte 1). The script checks their shape (each S-box row
a permutation of 0..15, IP-1 the inverse of IP, P a permutation of 1..32, PC-1
and PC-2 the documented selections) and derives the run-time forms:
  - nuvo_sp[i][x]: S-box i+1 for the 6-bit input x, passed through P;
  - nuvo_iperm / nuvo_fperm[n][v]: the 8 bytes that nibble n with value v
    contributes to IP / IP-1;
  - nuvo_pc1, nuvo_pc2 (zero-based bit numbers) and nuvo_totrot, the
    cumulative left rotations of rounds 1 to 16.
Usage: tools/nuvo_gen_des_tables.py > kernel/krn/nuvo/nuvodestab.h
"""
import sys

SOURCE = "FIPS 46-3 (October 1999)"

IP = [58, 50, 42, 34, 26, 18, 10, 2, 60, 52, 44, 36, 28, 20, 12, 4,
      62, 54, 46, 38, 30, 22, 14, 6, 64, 56, 48, 40, 32, 24, 16, 8,
      57, 49, 41, 33, 25, 17, 9, 1, 59, 51, 43, 35, 27, 19, 11, 3,
      61, 53, 45, 37, 29, 21, 13, 5, 63, 55, 47, 39, 31, 23, 15, 7]

IP_INV = [40, 8, 48, 16, 56, 24, 64, 32, 39, 7, 47, 15, 55, 23, 63, 31,
          38, 6, 46, 14, 54, 22, 62, 30, 37, 5, 45, 13, 53, 21, 61, 29,
          36, 4, 44, 12, 52, 20, 60, 28, 35, 3, 43, 11, 51, 19, 59, 27,
          34, 2, 42, 10, 50, 18, 58, 26, 33, 1, 41, 9, 49, 17, 57, 25]

# E is applied on the fly by the round function; kept here to check that
# reading: group j takes bits 4j .. 4j+5 (bit 0 being bit 32).
E = [32, 1, 2, 3, 4, 5, 4, 5, 6, 7, 8, 9, 8, 9, 10, 11, 12, 13,
     12, 13, 14, 15, 16, 17, 16, 17, 18, 19, 20, 21, 20, 21, 22, 23, 24, 25,
     24, 25, 26, 27, 28, 29, 28, 29, 30, 31, 32, 1]

P = [16, 7, 20, 21, 29, 12, 28, 17, 1, 15, 23, 26, 5, 18, 31, 10,
     2, 8, 24, 14, 32, 27, 3, 9, 19, 13, 30, 6, 22, 11, 4, 25]

PC1 = [57, 49, 41, 33, 25, 17, 9, 1, 58, 50, 42, 34, 26, 18,
       10, 2, 59, 51, 43, 35, 27, 19, 11, 3, 60, 52, 44, 36,
       63, 55, 47, 39, 31, 23, 15, 7, 62, 54, 46, 38, 30, 22,
       14, 6, 61, 53, 45, 37, 29, 21, 13, 5, 28, 20, 12, 4]

PC2 = [14, 17, 11, 24, 1, 5, 3, 28, 15, 6, 21, 10,
       23, 19, 12, 4, 26, 8, 16, 7, 27, 20, 13, 2,
       41, 52, 31, 37, 47, 55, 30, 40, 51, 45, 33, 48,
       44, 49, 39, 56, 34, 53, 46, 42, 50, 36, 29, 32]

SHIFTS = [1, 1, 2, 2, 2, 2, 2, 2, 1, 2, 2, 2, 2, 2, 2, 1]

S = [
    [[14, 4, 13, 1, 2, 15, 11, 8, 3, 10, 6, 12, 5, 9, 0, 7],
     [0, 15, 7, 4, 14, 2, 13, 1, 10, 6, 12, 11, 9, 5, 3, 8],
     [4, 1, 14, 8, 13, 6, 2, 11, 15, 12, 9, 7, 3, 10, 5, 0],
     [15, 12, 8, 2, 4, 9, 1, 7, 5, 11, 3, 14, 10, 0, 6, 13]],
    [[15, 1, 8, 14, 6, 11, 3, 4, 9, 7, 2, 13, 12, 0, 5, 10],
     [3, 13, 4, 7, 15, 2, 8, 14, 12, 0, 1, 10, 6, 9, 11, 5],
     [0, 14, 7, 11, 10, 4, 13, 1, 5, 8, 12, 6, 9, 3, 2, 15],
     [13, 8, 10, 1, 3, 15, 4, 2, 11, 6, 7, 12, 0, 5, 14, 9]],
    [[10, 0, 9, 14, 6, 3, 15, 5, 1, 13, 12, 7, 11, 4, 2, 8],
     [13, 7, 0, 9, 3, 4, 6, 10, 2, 8, 5, 14, 12, 11, 15, 1],
     [13, 6, 4, 9, 8, 15, 3, 0, 11, 1, 2, 12, 5, 10, 14, 7],
     [1, 10, 13, 0, 6, 9, 8, 7, 4, 15, 14, 3, 11, 5, 2, 12]],
    [[7, 13, 14, 3, 0, 6, 9, 10, 1, 2, 8, 5, 11, 12, 4, 15],
     [13, 8, 11, 5, 6, 15, 0, 3, 4, 7, 2, 12, 1, 10, 14, 9],
     [10, 6, 9, 0, 12, 11, 7, 13, 15, 1, 3, 14, 5, 2, 8, 4],
     [3, 15, 0, 6, 10, 1, 13, 8, 9, 4, 5, 11, 12, 7, 2, 14]],
    [[2, 12, 4, 1, 7, 10, 11, 6, 8, 5, 3, 15, 13, 0, 14, 9],
     [14, 11, 2, 12, 4, 7, 13, 1, 5, 0, 15, 10, 3, 9, 8, 6],
     [4, 2, 1, 11, 10, 13, 7, 8, 15, 9, 12, 5, 6, 3, 0, 14],
     [11, 8, 12, 7, 1, 14, 2, 13, 6, 15, 0, 9, 10, 4, 5, 3]],
    [[12, 1, 10, 15, 9, 2, 6, 8, 0, 13, 3, 4, 14, 7, 5, 11],
     [10, 15, 4, 2, 7, 12, 9, 5, 6, 1, 13, 14, 0, 11, 3, 8],
     [9, 14, 15, 5, 2, 8, 12, 3, 7, 0, 4, 10, 1, 13, 11, 6],
     [4, 3, 2, 12, 9, 5, 15, 10, 11, 14, 1, 7, 6, 0, 8, 13]],
    [[4, 11, 2, 14, 15, 0, 8, 13, 3, 12, 9, 7, 5, 10, 6, 1],
     [13, 0, 11, 7, 4, 9, 1, 10, 14, 3, 5, 12, 2, 15, 8, 6],
     [1, 4, 11, 13, 12, 3, 7, 14, 10, 15, 6, 8, 0, 5, 9, 2],
     [6, 11, 13, 8, 1, 4, 10, 7, 9, 5, 0, 15, 14, 2, 3, 12]],
    [[13, 2, 8, 4, 6, 15, 11, 1, 10, 9, 3, 14, 5, 0, 12, 7],
     [1, 15, 13, 8, 10, 3, 7, 4, 12, 5, 6, 11, 0, 14, 9, 2],
     [7, 11, 4, 1, 9, 12, 14, 2, 0, 6, 10, 13, 15, 3, 5, 8],
     [2, 1, 14, 7, 4, 10, 8, 13, 15, 12, 9, 0, 3, 5, 6, 11]],
]


def check():
    assert sorted(IP) == list(range(1, 65))
    assert all(IP_INV[IP[i] - 1] == i + 1 for i in range(64))
    assert sorted(P) == list(range(1, 33))
    assert E == [(4 * (k // 6) + k % 6 - 1) % 32 + 1 for k in range(48)]
    assert sorted(PC1) == [b for b in range(1, 65) if b % 8]
    assert len(set(PC2)) == 48 and set(range(1, 57)) - set(PC2) == {9, 18, 22, 25, 35, 38, 43, 54}
    assert sum(SHIFTS) == 28
    for box in S:
        for row in box:
            assert sorted(row) == list(range(16))


def sp_table():
    out = []
    for i, box in enumerate(S):
        col = []
        for x in range(64):
            row = (x >> 4 & 2) | (x & 1)
            s = box[row][x >> 1 & 15]
            pre = s << (28 - 4 * i)            # bits 4i+1 .. 4i+4
            word = 0
            for k in range(32):
                if pre >> (32 - P[k]) & 1:
                    word |= 1 << (31 - k)
            col.append(word)
        out.append(col)
    return out


def perm_table(perm):
    out = []
    for n in range(16):
        per_value = []
        for v in range(16):
            block = [0] * 8
            for k in range(64):
                src = perm[k] - 1
                if src // 4 == n and v >> (3 - src % 4) & 1:
                    block[k // 8] |= 0x80 >> (k % 8)
            per_value.append(block)
        out.append(per_value)
    return out


def totrot():
    out, total = [], 0
    for s in SHIFTS:
        total += s
        out.append(total)
    return out


def emit_perm(name, table):
    lines = [f"static const unsigned char {name}[16][16][8] = {{"]
    for per_value in table:
        lines.append("    {")
        for block in per_value:
            lines.append("        {" + ", ".join(f"0x{b:02x}" for b in block) + "},")
        lines.append("    },")
    lines.append("};")
    return "\n".join(lines)


def emit_flat(name, ctype, values, per_line, fmt):
    lines = [f"static const {ctype} {name}[{len(values)}] = {{"]
    for i in range(0, len(values), per_line):
        lines.append("    " + ", ".join(fmt(v) for v in values[i:i + per_line]) + ",")
    lines.append("};")
    return "\n".join(lines)


def main():
    check()
    sp = sp_table()
    sp_lines = ["static const uint32_t nuvo_sp[8][64] = {"]
    for col in sp:
        sp_lines.append("    {")
        for i in range(0, 64, 4):
            sp_lines.append("        " + ", ".join(f"0x{w:08x}u" for w in col[i:i + 4]) + ",")
        sp_lines.append("    },")
    sp_lines.append("};")
    dec = lambda v: str(v)
    parts = [
        "/* Generated by tools/nuvo_gen_des_tables.py",
        f" * from {SOURCE}; do not edit. */",
        "#ifndef KERNEL_KRN_NUVO_NUVODESTAB_H",
        "#define KERNEL_KRN_NUVO_NUVODESTAB_H",
        "",
        "#include <stdint.h>",
        "",
        "/* S-box i+1 of the 6-bit input x, already passed through P. */",
        "\n".join(sp_lines),
        "",
        "/* Contribution of nibble n (0 = high nibble of byte 0) with value v to IP. */",
        emit_perm("nuvo_iperm", perm_table(IP)),
        "",
        "/* The same for IP-1. */",
        emit_perm("nuvo_fperm", perm_table(IP_INV)),
        "",
        "/* PC-1 and PC-2 as zero-based bit numbers. */",
        emit_flat("nuvo_pc1", "unsigned char", [b - 1 for b in PC1], 14, dec),
        "",
        emit_flat("nuvo_pc2", "unsigned char", [b - 1 for b in PC2], 12, dec),
        "",
        "/* Cumulative left rotation of both key halves in rounds 1 to 16. */",
        emit_flat("nuvo_totrot", "unsigned char", totrot(), 16, dec),
        "",
        "#endif",
        "",
    ]
    sys.stdout.write("\n".join(parts))


if __name__ == "__main__":
    main()
