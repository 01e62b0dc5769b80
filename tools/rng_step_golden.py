#!/usr/bin/env python3
"""Prints the expected outputs of the random generator's complete update and
output steps for the fixed start in tests/kernel/sec/rng/rngxxi_test.cpp,
computed with Python's hashlib (MD5 and SHA-256) as the reference.

Start: state bytes 0..35 = 0, 1, .., 35; toggle 0; pool = 40 words
i * 0x01010101 (i = 1..40), little-endian as on i386. Then one complete
update and four steps fed the timer words below.
"""
import hashlib
import struct

state = bytearray(range(36))
pool = [i * 0x01010101 for i in range(1, 41)]
digest = hashlib.sha256(b"".join(struct.pack("<I", w) for w in pool)).digest()
state[0:32] = bytes(a ^ b for a, b in zip(state[0:32], digest))
pool = []
toggle = 0
for t in [0xdeadbeef, 0x01020304, 0xcafebabe, 0x0badf00d]:
    print("output", hashlib.md5(bytes(state[0:32])).hexdigest())
    if toggle == 0:
        state[4:36] = state[0:32]
        state[0:4] = struct.pack("<I", t)
    else:
        pool.append(t)
    toggle = 1 - toggle
    state[0:32] = hashlib.sha256(bytes(state)).digest()
print("state", bytes(state).hex())
print("pool", " ".join(f"{w:08x}" for w in pool))
