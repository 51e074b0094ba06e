#!/usr/bin/env python3
# Writes the seed corpus of brand_fuzz into fuzz/seeds/brand/: icon files
# of the usual forms (32-bit DIB with alpha, 4-bit DIB with palette, PNG),
# the stub's version information, the stub's manifest, and a small PE with
# the stub's resources (when the mingw-w64 toolchain is there), each after
# the byte that picks its reader (see brand_fuzz.cpp). The same files on
# every run.
import os
import random
import struct
import subprocess
import sys
import tempfile
import zlib

repo = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
here = os.path.join(repo, "fuzz", "seeds", "brand")
os.makedirs(here, exist_ok=True)
ICON, VERSION, PE, MANIFEST = b"\0", b"\1", b"\2", b"\3"
rng = random.Random(20261224)


def pixels(size):
    return [[(rng.randrange(256), rng.randrange(256), rng.randrange(256), rng.choice((0, 255, 128))) for _ in range(size)]
            for _ in range(size)]


def mask(rows):
    stride = (len(rows) + 31) // 32 * 4
    out = bytearray()
    for row in reversed(rows):
        bits = bytearray(stride)
        for x, p in enumerate(row):
            if p[3] < 128:
                bits[x // 8] |= 0x80 >> (x % 8)
        out += bits
    return bytes(out)


def dib32(rows):
    n = len(rows)
    return (struct.pack("<IiiHHIIiiII", 40, n, 2 * n, 1, 32, 0, 0, 0, 0, 0, 0) +
            b"".join(bytes((b, g, r, a)) for row in reversed(rows) for r, g, b, a in row) + mask(rows))


def dib4(rows):
    n = len(rows)
    palette = [(rng.randrange(256), rng.randrange(256), rng.randrange(256)) for _ in range(16)]
    stride = (n * 4 + 31) // 32 * 4
    xor = bytearray()
    for _ in range(n):
        line = bytes(rng.randrange(256) for _ in range(n // 2))
        xor += line + bytes(stride - len(line))
    return (struct.pack("<IiiHHIIiiII", 40, n, 2 * n, 1, 4, 0, 0, 0, 0, 16, 0) +
            b"".join(bytes((b, g, r, 0)) for r, g, b in palette) + bytes(xor) + mask(rows))


def png(rows):
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
    n = len(rows)
    raw = b"".join(b"\0" + bytes(c for p in row for c in p) for row in rows)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", n, n, 8, 6, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def ico(images):
    out = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    for size, bits, data in images:
        out += struct.pack("<BBBBHHII", size % 256, size % 256, 16 if bits == 4 else 0, 0, 1, bits, len(data), offset)
        offset += len(data)
    return out + b"".join(d for _, _, d in images)


def write(name, data):
    with open(os.path.join(here, name), "wb") as f:
        f.write(data)


write("icon_dib32", ICON + ico([(16, 32, dib32(pixels(16))), (8, 32, dib32(pixels(8)))]))
write("icon_dib4", ICON + ico([(16, 4, dib4(pixels(16)))]))
write("icon_png", ICON + ico([(24, 32, png(pixels(24)))]))
with open(os.path.join(repo, "src", "sfx32.manifest"), "rb") as f:
    write("manifest_of_the_stub", MANIFEST + f.read())
with tempfile.TemporaryDirectory() as tmp:
    subprocess.run([sys.executable, os.path.join(repo, "scripts", "make-versioninfo.py"), "1.1.0",
                    os.path.join(tmp, "version.bin")], check=True)
    subprocess.run([sys.executable, os.path.join(repo, "scripts", "make-icon.py"), os.path.join(tmp, "MnIcon.ico")], check=True)
    with open(os.path.join(tmp, "version.bin"), "rb") as f:
        write("version_defaults", VERSION + f.read())
    tiny = os.path.join(tmp, "tiny.c")
    with open(tiny, "w") as f:
        f.write("#include <windows.h>\nint WINAPI WinMain(HINSTANCE a, HINSTANCE b, LPSTR c, int d) { return 0; }\n")
    try:
        subprocess.run(["i686-w64-mingw32-windres", "-I" + os.path.join(repo, "src"), "-I" + tmp, "-O", "coff",
                        os.path.join(repo, "src", "resources.rc"), os.path.join(tmp, "res.o")], check=True)
        subprocess.run(["i686-w64-mingw32-gcc", "-Os", "-s", "-mwindows", "-o", os.path.join(tmp, "pe.exe"), tiny,
                        os.path.join(tmp, "res.o")], check=True)
        with open(os.path.join(tmp, "pe.exe"), "rb") as f:
            write("pe_with_the_stubs_resources", PE + f.read())
    except (OSError, subprocess.CalledProcessError):
        print("no mingw-w64 toolchain: no PE seed", file=sys.stderr)
