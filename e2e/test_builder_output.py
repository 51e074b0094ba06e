"""Self-extractors made by tarvex-build, run through the real stub: a signed
one (Authenticode, throw-away certificate) and one of a large generated tree
(several thousand entries, ten folders deep, some files of several MiB),
each extracted to exactly what unzip extracts from the same file."""
import os
import random
import struct
import subprocess

from sfxe2e import ID_START, SfxCase, blob

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
BUILDER = os.environ.get("SFX_BUILDER", os.path.join(ROOT, "build", "host", "tools", "tarvex-build", "tarvex-build"))

TREE_SEED = 20240611
TREE_FILES = 3000          # small files, over the folders
TREE_FOLDERS = 240
TREE_DEPTH = 10            # folders below the top, on the deepest path
LARGE_SIZES = (12 << 20, 16 << 20)   # a text-like and a random file
WORDS = ["alpha", "Beta", "gamma", "delta", "notes", "Read Me", "data", "x86", "set-up", "v1.2"]


def structured(rng, size):
    """Binary-like data: 16-byte records of counters, small fields, zeros
    and an occasional random word; it compresses, but not like text."""
    out = bytearray()
    for i in range(size // 16 + 1):
        word = rng.getrandbits(64) if rng.random() < 0.3 else 0
        out += struct.pack("<IHHQ", i, rng.randrange(16), 0, word)
    return bytes(out[:size])


def generated_tree(dest, seed=TREE_SEED):
    """Writes a reproducible tree below dest: a path TREE_DEPTH folders deep,
    more folders hung at random below it and the top, TREE_FILES small files
    (text-like, binary-like, random, a few empty) spread over them, and the
    LARGE_SIZES files at the top. Names are unique whatever their case, as
    Windows needs. Returns (files, deepest folder depth, bytes)."""
    rng = random.Random(seed)
    folders = [""]
    for level in range(TREE_DEPTH):
        folders.append(os.path.join(folders[-1], f"level {level + 1}"))
    while len(folders) < TREE_FOLDERS:
        parent = rng.choice([f for f in folders if f.count(os.sep) < TREE_DEPTH - 1])
        folders.append(os.path.join(parent, f"{rng.choice(WORDS)} {len(folders)}"))
    makers = [
        ("txt", lambda size: blob(rng.random(), size, text=True)),
        ("dat", lambda size: structured(rng, size)),
        ("BIN", lambda size: rng.randbytes(size)),
    ]
    files = []
    for i in range(TREE_FILES):
        ext, make = makers[i % len(makers)]
        size = 0 if i % 97 == 0 else int(rng.expovariate(1 / 6000))
        files.append((os.path.join(rng.choice(folders), f"{rng.choice(WORDS)} {i:04d}.{ext}"), make(size)))
    files.append(("large text.txt", blob(rng.random(), LARGE_SIZES[0], text=True)))
    files.append(("large random.bin", rng.randbytes(LARGE_SIZES[1])))
    for name, data in files:
        path = os.path.join(dest, name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(data)
    depth = max(os.path.dirname(name).count(os.sep) + 1 for name, _ in files if os.path.dirname(name))
    return len(files), depth, sum(len(data) for _, data in files)


class BuilderOutput(SfxCase):
    time_limit = 600  # thousands of files and large ones, also on small machines

    def build(self, source, *options):
        out = os.path.join(self.work, "made.exe")
        subprocess.run([BUILDER, "make", "--stub", os.environ["SFX_STUB"], *options, source, "-o", out],
                       check=True, timeout=600, stdout=subprocess.DEVNULL)
        return out

    def extract_all(self, exe, timeout=20):
        main = self.launch(exe)
        main.click(ID_START)
        self.assertEqual(self.answer("Success", timeout), "All files have been extracted.")
        self.assertEqual(self.exit_code(), 0)

    def test_signed_self_extractor_extracts(self):
        source = self.source({"readme.txt": b"signed\r\n", "bin/tool.dat": bytes(range(256)) * 300, "empty/": b""})
        made = self.build(source)
        signed = os.path.join(self.work, "signed.exe")
        subprocess.run([os.path.join(ROOT, "tools", "tarvex-build", "sign-throwaway.sh"), made, signed, BUILDER],
                       check=True, timeout=120, stdout=subprocess.DEVNULL)
        self.assertGreater(os.path.getsize(signed), os.path.getsize(made))
        self.extract_all(signed)
        self.assert_same_tree(self.out, self.unzip(signed))

    def test_generated_tree_round_trip(self):
        source = os.path.join(self.work, "tree")
        os.makedirs(source)
        files, depth, size = generated_tree(source)
        # What makes the case: thousands of entries, deep paths, large data.
        self.assertEqual(files, TREE_FILES + len(LARGE_SIZES))
        self.assertEqual(depth, TREE_DEPTH)
        self.assertGreater(size, sum(LARGE_SIZES))
        made = self.build(source)
        subprocess.run([BUILDER, "verify", made], check=True, timeout=300, stdout=subprocess.DEVNULL)
        self.extract_all(made, timeout=600)
        self.assert_same_tree(self.out, self.unzip(made))
