#!/usr/bin/env python3
"""Writes pairs of UTF-8 and UTF-16 forms of code points above the Basic
Multilingual Plane, as Python's codecs produce them: encode('utf-8') and
encode('utf-16-be'). One line per code point: the UTF-8 bytes in hex, a blank,
the UTF-16 units in hex. The first line names the Python version.

Usage: tools/u16_utf16_golden.py > tests/kernel/i18n/qoru16/utf16_supplementary.golden
"""
import sys

points = [0x10000, 0x10001, 0x103FF, 0x10400, 0x1F600, 0xFFFFF, 0x100000, 0x10FFFE, 0x10FFFF]
points += list(range(0x10000, 0x110000, 0x1111))
print("# UTF-8 and UTF-16BE of code points above 0xFFFF, Python %s" % sys.version.split()[0])
for c in sorted(set(points)):
    s = chr(c)
    print(s.encode("utf-8").hex(), s.encode("utf-16-be").hex())
