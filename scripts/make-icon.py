#!/usr/bin/env python3
"""Draw the stub's icon MnIcon and write it as a Windows .ico file.

usage: make-icon.py OUT.ico

Two images, 32x32 and 16x16, each a 32-bit DIB (blue, green, red, alpha)
with a 1-bit AND mask: a closed box with a zip fastener down its middle and
an arrow pointing into it. The pixels are drawn by hand below, one character
per pixel: a hex digit is a colour of the standard Windows 16-colour
palette, "." is transparent. At 32 bits per pixel the images fill the slots
that the builder (tarvex-build make --icon) writes a vendor's icon into, so
the stub reserves that room with its own icon. The output depends on nothing
but this file, so every build writes the same bytes.
"""
import struct
import sys

# The Windows 16-colour palette, index: (R, G, B).
PALETTE = [
    (0x00, 0x00, 0x00), (0x80, 0x00, 0x00), (0x00, 0x80, 0x00), (0x80, 0x80, 0x00),
    (0x00, 0x00, 0x80), (0x80, 0x00, 0x80), (0x00, 0x80, 0x80), (0xC0, 0xC0, 0xC0),
    (0x80, 0x80, 0x80), (0xFF, 0x00, 0x00), (0x00, 0xFF, 0x00), (0xFF, 0xFF, 0x00),
    (0x00, 0x00, 0xFF), (0xFF, 0x00, 0xFF), (0x00, 0xFF, 0xFF), (0xFF, 0xFF, 0xFF),
]

# 0 black outline, B yellow lid and left highlight, 3 olive box, 8 grey
# shadow, 7/8 fastener teeth, F/7/0 the slider, 4/C navy and blue arrow.
ICON32 = [
    ".............444444.............",
    ".............4CCCC4.............",
    ".............4CCCC4.............",
    ".............4CCCC4.............",
    ".............4CCCC4.............",
    ".............4CCCC4.............",
    ".............4CCCC4.............",
    ".........44444CCCC44444.........",
    "..........4CCCCCCCCCC4..........",
    "...........4CCCCCCCC4...........",
    "............4CCCCCC4............",
    ".............4CCCC4.............",
    "..............4CC4..............",
    "...............44...............",
    "..0000000000000000000000000000..",
    "..0BBBBBBBBBBBB78BBBBBBBBBBBB0..",
    "..0BBBBBBBBBBBB87BBBBBBBBBBBB0..",
    "..0BBBBBBBBBBBB78BBBBBBBBBBBB0..",
    "..0000000000000000000000000000..",
    "...0B3333333330FF033333333380...",
    "...0B333333333077033333333380...",
    "...0B333333333000033333333380...",
    "...0B333333333378333333333380...",
    "...0B333333333387333333333380...",
    "...0B333333333378333333333380...",
    "...0B333333333387333333333380...",
    "...0B333333333378333333333380...",
    "...0B333333333387333333333380...",
    "...0B333333333378333333333380...",
    "...0B333333333387333333333380...",
    "...0B333333333378333333333380...",
    "...00000000000000000000000000...",
]

ICON16 = [
    "......4444......",
    "......4CC4......",
    "......4CC4......",
    "......4CC4......",
    "....444CC444....",
    ".....4CCCC4.....",
    "......4CC4......",
    ".......44.......",
    ".00000000000000.",
    ".0BBBBB78BBBBB0.",
    ".0BBBBB87BBBBB0.",
    ".00000000000000.",
    "..0B333FF33380..",
    "..0B3337833380..",
    "..0B3338733380..",
    "..000000000000..",
]


BITS = 32


def DibImage(rows):
    """One icon image: BITMAPINFOHEADER, XOR pixels, AND mask.

    Both bitmaps are stored bottom-up with rows padded to 4 bytes (32-bit
    rows always are); the header gives twice the height because the XOR and
    AND bitmaps are stacked. Transparent pixels are zero, alpha included,
    with their mask bit set; the others are opaque.
    """
    size = len(rows)
    assert all(len(row) == size for row in rows), "icon rows must be square"
    assert all(c in "0123456789ABCDEF." for row in rows for c in row)
    andStride = (size + 31) // 32 * 4
    xor = bytearray()
    mask = bytearray()
    for row in reversed(rows):
        for c in row:
            if c == ".":
                xor += bytes(4)
            else:
                r, g, b = PALETTE[int(c, 16)]
                xor += bytes((b, g, r, 0xFF))
        bits = bytearray(andStride)
        for x, c in enumerate(row):
            if c == ".":
                bits[x // 8] |= 0x80 >> (x % 8)
        mask += bits
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, BITS, 0, len(xor) + len(mask), 0, 0, 0, 0)
    return header + bytes(xor) + bytes(mask)


def IconFile(images):
    """ICONDIR, one ICONDIRENTRY per image, then the images in order."""
    out = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    data = b""
    for rows in images:
        image = DibImage(rows)
        size = len(rows)
        out += struct.pack("<BBBBHHII", size, size, 0, 0, 1, BITS, len(image), offset + len(data))
        data += image
    return out + data


if __name__ == "__main__":
    if len(sys.argv) != 2:
        sys.exit("usage: make-icon.py OUT.ico")
    with open(sys.argv[1], "wb") as f:
        f.write(IconFile([ICON32, ICON16]))
