#!/usr/bin/env python3
"""Writes the UTF-8 form of every UTF-16 unit 0..0xFFFF, each unit on its own
(surrogates too), as Python's codecs produce it: encode('utf-8', 'surrogatepass').

The output is one header line naming the Python version, then the bytes of all
units in order. Usage: tools/u16_utf8_golden.py > tests/kernel/i18n/qoru16/utf8_units.golden
"""
import sys

header = "# UTF-8 of units 0..0xFFFF, encode('utf-8', 'surrogatepass'), Python %s\n" % (
    sys.version.split()[0])
body = b"".join(chr(u).encode("utf-8", "surrogatepass") for u in range(0x10000))
sys.stdout.buffer.write(header.encode("ascii") + body)
