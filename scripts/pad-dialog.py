#!/usr/bin/env python3
"""Give the main dialog's template room for a banner.

usage: pad-dialog.py DIALOG.res OUT.bin

DIALOG.res is src/maindialog.rc compiled by windres. OUT.bin is its
MAINDIALOG template followed by zero bytes: room for the status line's
title (control IDC_MAIN_STATUS of src/resource.h) to grow to BannerRoom
characters, the number tarvex-build checks a banner against
(tools/tarvex-build/dialog.h). The dialog manager reads no further than the
last control, so the zero bytes change nothing the program shows;
tarvex-build writes the template anew over them. resources.rc takes the
file as it is (type 5, RT_DIALOG).

Formats: a .res file is a series of resources, each a header (DWORD data
size, DWORD header size, type and name as sz_Or_Ord, then fields up to the
header size) and its data, aligned to 4 bytes; the template is a classic
DLGTEMPLATE with DLGITEMTEMPLATE controls (see tools/tarvex-build/dialog.cpp).
"""
import os
import re
import struct
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
DIALOG_H = os.path.join(ROOT, "tools", "tarvex-build", "dialog.h")
RESOURCE_H = os.path.join(ROOT, "src", "resource.h")
RT_DIALOG = 5
DS_SETFONT = 0x40
ORDINAL = 0xFFFF


def header_number(path, pattern):
    with open(path, encoding="utf-8") as f:
        m = re.search(pattern, f.read())
    if not m:
        sys.exit(f"error: {path}: no match for {pattern}")
    return int(m.group(1))


def name_or_ordinal(data, at):
    """(value, offset past it): an int for an ordinal, else a string."""
    if struct.unpack_from("<H", data, at)[0] == ORDINAL:
        return struct.unpack_from("<H", data, at + 2)[0], at + 4
    end = at
    while struct.unpack_from("<H", data, end)[0]:
        end += 2
    return data[at:end].decode("utf-16-le"), end + 2


def resources(res):
    """{(type, name): data} of a .res file."""
    out, at = {}, 0
    while at + 8 <= len(res):
        size, header = struct.unpack_from("<II", res, at)
        kind, after = name_or_ordinal(res, at + 8)
        name, _ = name_or_ordinal(res, after)
        out[(kind, name)] = res[at + header:at + header + size]
        at = (at + header + size + 3) & ~3
    return out


def status_title_length(template, status_id):
    """UTF-16 units of the status control's title."""
    style, = struct.unpack_from("<I", template, 0)
    count, = struct.unpack_from("<H", template, 8)
    _, at = name_or_ordinal(template, 18)  # menu
    _, at = name_or_ordinal(template, at)  # window class
    _, at = name_or_ordinal(template, at)  # caption
    if style & DS_SETFONT:
        _, at = name_or_ordinal(template, at + 2)
    for _ in range(count):
        at = (at + 3) & ~3
        control_id, = struct.unpack_from("<H", template, at + 16)
        _, at = name_or_ordinal(template, at + 18)  # class
        title, at = name_or_ordinal(template, at)
        extra, = struct.unpack_from("<H", template, at)
        at += 2 + extra
        if control_id == status_id:
            return len(title)
    sys.exit(f"error: the main dialog has no control {status_id}")


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    room = header_number(DIALOG_H, r"constexpr\s+size_t\s+BannerRoom\s*=\s*([0-9]+)\s*;")
    status_id = header_number(RESOURCE_H, r"#define\s+IDC_MAIN_STATUS\s+([0-9]+)")
    with open(sys.argv[1], "rb") as f:
        found = resources(f.read())
    template = found.get((RT_DIALOG, "MAINDIALOG"))
    if template is None:
        sys.exit(f"error: {sys.argv[1]} holds no dialog MAINDIALOG")
    # The title grows by two bytes a character; the controls after it move
    # by that much rounded to their DWORD boundary, two bytes more at most.
    growth = 2 * max(0, room - status_title_length(template, status_id))
    with open(sys.argv[2], "wb") as f:
        f.write(template + bytes(growth + 2 if growth else 0))


main()
