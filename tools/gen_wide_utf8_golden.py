#!/usr/bin/env python3
"""Writes tests/kub/base/impl/string/data/wide_utf8_golden.txt, the reference
of the wide string output: each 32-bit unit as Python's UTF-8 codec writes the
code point (lone low surrogates with "surrogatepass"). The high surrogates
D800-DBFF are left out (they are written as a fallback text, not as UTF-8).

Long runs are FNV-1a 64-bit digests of the units' bytes one after the other.

Lines:
  python VERSION          the interpreter that wrote the file
  block START COUNT DIGEST  units START .. START+COUNT-1, high surrogates left out
  unit HEX BYTES            single units and their bytes in hex
"""
import sys

OUT = "tests/kub/base/impl/string/data/wide_utf8_golden.txt"
SAMPLES = [0x0, 0x41, 0x7F, 0x80, 0xE9, 0x7FF, 0x800, 0x20AC, 0xD7FF, 0xDC00, 0xDFFF, 0xE000,
           0xF600, 0xFFFF, 0x10000, 0x1F600, 0x10FFFF]


def fnv(data):
    h = 0xCBF29CE484222325
    for b in data:
        h = ((h ^ b) * 0x100000001B3) & 0xFFFFFFFFFFFFFFFF
    return "%016x" % h


def encode(u):
    return chr(u).encode("utf-8", "surrogatepass")


def main():
    lines = ["python %d.%d.%d" % sys.version_info[:3]]
    for start, count in [(0, 0x10000)] + [(s, 0x10000) for s in range(0x10000, 0x110000, 0x10000)]:
        data = b"".join(encode(u) for u in range(start, start + count) if not 0xD800 <= u <= 0xDBFF)
        lines.append("block %X %X %s" % (start, count, fnv(data)))
    for u in SAMPLES:
        lines.append("unit %X %s" % (u, encode(u).hex().upper()))
    with open(OUT, "w") as f:
        f.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
