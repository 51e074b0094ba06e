#!/usr/bin/env python3
"""Pad the linked stub to its fixed size and check it.

usage: pad-stub.py LINKED OUT SIZE

The appended archive starts at offset SIZE, so the stub must be exactly SIZE
bytes; and since the walker finds local headers by their signature, the stub
itself must never contain the bytes 50 4B 03 04.
"""
import sys

linked, out, size = sys.argv[1], sys.argv[2], int(sys.argv[3])
data = open(linked, "rb").read()
if len(data) > size:
    sys.exit(f"error: the linked stub is {len(data)} bytes, {len(data) - size} over the budget of {size}")
padded = data + bytes(size - len(data))
at = padded.find(b"PK\x03\x04")
if at >= 0:
    sys.exit(f"error: the stub contains the local-header signature 50 4B 03 04 at offset {at}")
open(out, "wb").write(padded)
print(f"stub: {out}: {size} bytes, linked {len(data)} bytes, {size - len(data)} spare")
