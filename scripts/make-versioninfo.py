#!/usr/bin/env python3
"""Write the stub's version information, a VS_VERSIONINFO resource, padded.

usage: make-versioninfo.py VERSION OUT.bin

VERSION is the project's ("1.1.0"). The strings are the stub's defaults:
ProductName, FileDescription, and FileVersion and ProductVersion both
VERSION, which also gives VS_FIXEDFILEINFO's numbers. The keys, their room
and the string table's language come from tools/tarvex-build/versioninfo.h,
the builder's own table, so that what the builder writes later always fits:
the resource is followed by zero bytes up to the size of the largest one,
every key at its full room. resources.rc takes the file as it is (type 16,
RT_VERSION).
"""
import os
import re
import struct
import sys

HEADER = os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "tools", "tarvex-build", "versioninfo.h")

PRODUCT = "Tarvex SFX32"
DESCRIPTION = "Tarvex SFX32 self-extracting archive"

FIXED_SIGNATURE = 0xFEEF04BD  # VS_FFI_SIGNATURE
FIXED_STRUCT_VERSION = 0x00010000
FIXED_FLAGS_MASK = 0x3F       # VS_FFI_FILEFLAGSMASK
FIXED_OS = 0x00040004         # VOS_NT_WINDOWS32
FIXED_TYPE_APP = 1            # VFT_APP


def header_table():
    """[(key, room)] in order, and the table's language and code page."""
    with open(HEADER, encoding="utf-8") as f:
        text = f.read()
    body = re.search(r"VersionKeys\[\]\s*=\s*\{(.*?)\};", text, re.S)
    keys = [(k, int(n)) for k, n in re.findall(r'\{"(\w+)",\s*([0-9]+)\}', body.group(1))]
    m = re.search(r"VersionLanguage\s*=\s*(0x[0-9A-Fa-f]+|[0-9]+),\s*VersionCodePage\s*=\s*([0-9]+);", text)
    if not keys or not m:
        sys.exit(f"error: {HEADER}: no VersionKeys table or language")
    return keys, int(m.group(1), 0), int(m.group(2))


def align(out):
    out += bytes(-len(out) % 4)


def block(out, key, value_length, kind):
    """Opens a block at out's end; returns its start for close()."""
    align(out)
    start = len(out)
    out += struct.pack("<HHH", 0, value_length, kind) + (key + "\0").encode("utf-16-le")
    align(out)
    return start


def close(out, start):
    struct.pack_into("<H", out, start, len(out) - start)


def version_resource(strings, number, keys, language, codepage):
    """The same layout as BuildVersionResource in tools/tarvex-build/versioninfo.cpp."""
    high, low = number[0] << 16 | number[1], number[2] << 16 | number[3]
    out = bytearray()
    root = block(out, "VS_VERSION_INFO", 52, 0)
    out += struct.pack("<13I", FIXED_SIGNATURE, FIXED_STRUCT_VERSION, high, low, high, low, FIXED_FLAGS_MASK, 0,
                       FIXED_OS, FIXED_TYPE_APP, 0, 0, 0)
    info = block(out, "StringFileInfo", 0, 1)
    table = block(out, f"{language:04X}{codepage:04X}", 0, 1)
    for key, _ in keys:
        if key in strings:
            entry = block(out, key, len(strings[key].encode("utf-16-le")) // 2 + 1, 1)
            out += (strings[key] + "\0").encode("utf-16-le")
            close(out, entry)
    close(out, table)
    close(out, info)
    var = block(out, "VarFileInfo", 0, 1)
    translation = block(out, "Translation", 4, 0)
    out += struct.pack("<HH", language, codepage)
    close(out, translation)
    close(out, var)
    close(out, root)
    return bytes(out)


def main():
    if len(sys.argv) != 3:
        sys.exit("usage: make-versioninfo.py VERSION OUT.bin")
    version, path = sys.argv[1], sys.argv[2]
    parts = [int(p) for p in version.split(".")]
    number = (parts + [0, 0, 0, 0])[:4]
    keys, language, codepage = header_table()
    strings = {"ProductName": PRODUCT, "FileDescription": DESCRIPTION, "FileVersion": version, "ProductVersion": version}
    for key, value in strings.items():
        room = dict(keys).get(key)
        if room is None or len(value.encode("utf-16-le")) // 2 > room:
            sys.exit(f"error: the default {key} does not fit its room")
    data = version_resource(strings, number, keys, language, codepage)
    room = len(version_resource({k: "x" * n for k, n in keys}, number, keys, language, codepage))
    with open(path, "wb") as f:
        f.write(data + bytes(room - len(data)))


if __name__ == "__main__":
    main()
