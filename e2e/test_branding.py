"""Branded self-extractors as Windows reads them: tarvex-build make --icon,
--version-info and --elevation, then brandprobe.exe (built next to the
driver) reads the version information with GetFileVersionInfoA /
VerQueryValueA and the icon with ExtractIconExA, and each slot's image as
Explorer picks it (LookupIconIdFromDirectoryEx, CreateIconFromResourceEx),
their pixels with GetIconInfo and GetDIBits, the requested execution level
from the activation context that CreateActCtxA makes of the manifest
(QueryActCtxW, as the loader reads it when it starts the program), and
everything is compared with what was built. Wine's ExtractIconExA stretches
the large image into the small icon, so of that one only the size is
compared. The icon files are written here from seeded pixels: a 32-bit DIB
and a PNG at the slots' own sizes, and a single large image that the
builder scales down to both. The branded self-extractor still extracts, and
so does one that asks for administrator rights (Wine starts it without
asking)."""
import os
import random
import re
import struct
import subprocess
import zlib

from sfxe2e import ID_START, SfxCase, env_path, win_path

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
BUILDER = os.environ.get("SFX_BUILDER", os.path.join(ROOT, "build", "host", "tools", "tarvex-build", "tarvex-build"))

TRANSPARENT = (0, 0, 0, 0)


def elevation_levels():
    """[(option, manifest level)] of the builder's one table of them."""
    with open(os.path.join(ROOT, "tools", "tarvex-build", "manifest.h"), encoding="utf-8") as f:
        levels = re.findall(r'\{Elevation::\w+, "(\w+)", "(\w+)"\}', f.read())
    if not levels:
        raise ImportError("tools/tarvex-build/manifest.h lists no ElevationLevels")
    return levels


ELEVATION_LEVELS = elevation_levels()


def seeded_picture(size, seed):
    """Rows of (r, g, b, a): opaque random colours, about one pixel in
    six fully transparent."""
    rng = random.Random(seed)
    return [[TRANSPARENT if rng.random() < 1 / 6 else (rng.randrange(256), rng.randrange(256), rng.randrange(256), 255)
             for _ in range(size)] for _ in range(size)]


def blocks_picture(size, block, seed):
    """Opaque blocks of block x block pixels, one random colour each."""
    rng = random.Random(seed)
    colours = {}
    rows = []
    for y in range(size):
        row = []
        for x in range(size):
            key = (x // block, y // block)
            if key not in colours:
                colours[key] = (rng.randrange(256), rng.randrange(256), rng.randrange(256), 255)
            row.append(colours[key])
        rows.append(row)
    return rows


def dib32(rows):
    """BITMAPINFOHEADER, BGRA rows bottom-up, AND mask (set where transparent)."""
    size = len(rows)
    header = struct.pack("<IiiHHIIiiII", 40, size, 2 * size, 1, 32, 0, 0, 0, 0, 0, 0)
    pixels = b"".join(bytes((b, g, r, a)) for row in reversed(rows) for r, g, b, a in row)
    stride = (size + 31) // 32 * 4
    mask = bytearray()
    for row in reversed(rows):
        bits = bytearray(stride)
        for x, (_, _, _, a) in enumerate(row):
            if a == 0:
                bits[x // 8] |= 0x80 >> (x % 8)
        mask += bits
    return header + pixels + bytes(mask)


def png(rows):
    """An 8-bit RGBA PNG, written by hand (zlib and CRC-32 from the library)."""
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
    size = len(rows)
    raw = b"".join(b"\0" + bytes(c for pixel in row for c in pixel) for row in rows)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(raw)) + chunk(b"IEND", b""))


def ico(images):
    """ICONDIR, the entries, the images: [(size, bytes)]."""
    out = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    for size, data in images:
        out += struct.pack("<BBBBHHII", size % 256, size % 256, 0, 0, 1, 32, len(data), offset)
        offset += len(data)
    return out + b"".join(data for _, data in images)


# Where the probe looks, in both slots' pixels (those past a slot's size are skipped).
PROBES = [(0, 0), (3, 1), (7, 12), (15, 15), (16, 5), (20, 30), (31, 31)]

VERSION_INFO = {
    "CompanyName": "Example Software Ltd",
    "FileDescription": "Example installer",
    "FileVersion": "4.2.0.17",
    "LegalCopyright": "\u00a9 2026 Example Software Ltd",
    "OriginalFilename": "example-setup.exe",
    "ProductName": "Example Suite",
    "ProductVersion": "4.2 (build 17)",
    "Comments": "caf\u00e9, r\u00e9sum\u00e9",
}


class Branding(SfxCase):
    def build(self, icon_bytes, settings, options=(), name="branded"):
        """The self-extractor of a small tree with the icon (None: the
        stub's), the version settings and further options of make."""
        options = list(options)
        if icon_bytes is not None:
            icon = os.path.join(self.work, name + ".ico")
            with open(icon, "wb") as f:
                f.write(icon_bytes)
            options += ["--icon", icon]
        source = self.source({"readme.txt": b"branded\r\n", "bin/data.dat": bytes(range(256)) * 40}, name + ".src")
        out = os.path.join(self.work, name + ".exe")
        for key, value in settings.items():
            options += ["--version-info", f"{key}={value}"]
        subprocess.run([BUILDER, "make", "-q", "--stub", env_path("SFX_STUB"), *options, source, "-o", out],
                       check=True, timeout=120)
        return out

    def probe(self, exe):
        """{"fixed": (file, product), "strings": {...}, "icons": {...},
        "pixels": {(which, x, y): (r, g, b, a)}, "runlevel": (level,
        uiaccess)} as Windows reads them."""
        probe = os.path.join(env_path("SFX_E2E_BIN"), "brandprobe.exe")
        args = [str(v) for point in PROBES for v in point]
        result = subprocess.run(["wine", probe, win_path(exe), *args], capture_output=True, timeout=60)
        # The A calls give the strings in the ANSI code page, 1252 here.
        out = result.stdout.decode("cp1252")
        self.assertEqual(result.returncode, 0, out + result.stderr.decode(errors="replace"))
        seen = {"strings": {}, "icons": {}, "pixels": {}}
        for line in out.splitlines():
            kind, _, rest = line.rstrip("\r").partition(" ")
            if kind == "fixed":
                seen["fixed"] = tuple(rest.split())
            elif kind == "string":
                key, _, value = rest.partition("=")
                seen["strings"][key] = value
            elif kind == "icon":
                which, size = rest.split()
                seen["icons"][which] = size
            elif kind == "runlevel":
                seen["runlevel"] = tuple(rest.split())
            elif kind == "pixel":
                which, x, y, rgba = rest.split()
                seen["pixels"][(which, int(x), int(y))] = tuple(bytes.fromhex(rgba))
        return seen

    def assert_pixels(self, seen, large, small):
        self.assertEqual(seen["icons"], {"large": "32x32", "small": "16x16", "32": "32x32", "16": "16x16"})
        for which, rows in (("large", large), ("32", large), ("16", small)):
            for x, y in PROBES:
                if x < len(rows) and y < len(rows):
                    self.assertEqual(seen["pixels"].get((which, x, y)), rows[y][x], f"{which} icon, pixel {x},{y}")

    def test_icon_and_version_information_as_windows_reads_them(self):
        large, small = seeded_picture(32, 1701), seeded_picture(16, 1702)
        exe = self.build(ico([(16, png(small)), (32, dib32(large))]), VERSION_INFO)
        seen = self.probe(exe)
        self.assertEqual(seen["fixed"], ("4.2.0.17", "4.2.0.0"))
        self.assertEqual(seen["strings"], VERSION_INFO)
        self.assert_pixels(seen, large, small)
        # Branded, it is still the same self-extractor.
        main = self.launch(exe)
        main.click(ID_START)
        self.assertEqual(self.answer("Success"), "All files have been extracted.")
        self.assertEqual(self.exit_code(), 0)
        self.assert_same_tree(self.out, self.unzip(exe))

    def test_one_large_image_scaled_down_and_the_stubs_defaults_kept(self):
        # 8x8 blocks at 64x64: each slot pixel averages one colour only.
        big = blocks_picture(64, 8, 1703)
        exe = self.build(ico([(64, png(big))]), {"CompanyName": "Example Ltd", "FileVersionNumber": "9.8.7.6"})
        seen = self.probe(exe)
        self.assertEqual(seen["fixed"][0], "9.8.7.6")
        self.assertEqual(seen["strings"]["CompanyName"], "Example Ltd")
        self.assertEqual(seen["strings"]["ProductName"], "Tarvex SFX32")
        self.assertEqual(seen["strings"]["FileDescription"], "Tarvex SFX32 self-extracting archive")
        self.assert_pixels(seen, [row[::2] for row in big[::2]], [row[::4] for row in big[::4]])
        self.assertEqual(seen["runlevel"], ("asInvoker", "0"), "branding keeps the stub's level")

    def test_each_elevation_as_the_loader_reads_it(self):
        built = {}
        for option, level in ELEVATION_LEVELS:
            with self.subTest(option):
                built[option] = self.build(None, {}, ["--elevation", option], name=option)
                self.assertEqual(self.probe(built[option])["runlevel"], (level, "0"))
        # Wine grants administrator rights without asking: the program that
        # asks for them starts and extracts as any other.
        main = self.launch(built["admin"])
        main.click(ID_START)
        self.assertEqual(self.answer("Success"), "All files have been extracted.")
        self.assertEqual(self.exit_code(), 0)
        self.assert_same_tree(self.out, self.unzip(built["admin"]))
