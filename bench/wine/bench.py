"""The stub under Wine against the floor of plain Win32 file creation.

Run through bench/wine_bench.sh, which sets up Wine (scripts/wine-env.sh)
and the environment of e2e/sfxe2e.py. For each case, a seeded source tree
is packed with tarvex-build; each stub given (the built one by default)
becomes a self-extractor of the same archive; every run extracts it into a
fresh folder through the end-to-end driver, timed from the posted Start to
the summary "All files have been extracted." (process start and the
listing excluded); then wine_floor.exe makes the same files in the same
prefix with the plain calls, timed by itself; then Info-ZIP unzip natively,
for reference. Each extraction is checked (file count and bytes) before its
time counts. Prints the median of the runs: microseconds per file and the
ratio stub/floor, and MB/s for the big file. Figures only: nothing here
passes or fails on time.

usage: bench.py --tool TARVEX_BUILD --floor WINE_FLOOR_EXE --work DIR
                [--runs N] [--cases tiny1000,tiny10000,big] [--stub EXE]...
"""
import argparse
import os
import random
import shutil
import statistics
import subprocess
import sys
import time
import zipfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__)))), "e2e"))
from sfxe2e import ID_OK, ID_START, MAIN_CAPTION, STUB_SIZE, Driver, win_path  # noqa: E402

WORDS = [b"static ", b"int ", b"return ", b"if (", b") {\n", b"}\n", b"  ", b"value", b"count", b"_t ",
         b"// ", b"the ", b"0x", b"1234", b";\n", b"#include ", b"<stdint.h>\n", b"struct ", b"const "]

# Bounds of the waits, in seconds: a run that takes longer is broken.
LAUNCH_TIMEOUT = 300
RUN_TIMEOUT = 900


def text(rng, size):
    out = bytearray()
    while len(out) < size:
        out += rng.choice(WORDS)
    return bytes(out[:size])


def tiny_tree(root, count, seed):
    """count files of 60..4000 bytes in a tree like a source tree: top
    folders, subfolders up to three deep, 5..40 files in each folder."""
    rng = random.Random(seed)
    folders, made = [""], 0
    while made < count:
        parent = rng.choice(folders) if len(folders) > 1 and rng.random() < 0.7 else ""
        if parent.count("/") >= 3:
            parent = ""
        folder = f"{parent}{'mod' if not parent else 'part'}{len(folders):04d}/"
        folders.append(folder)
        os.makedirs(os.path.join(root, folder), exist_ok=True)
        for _ in range(min(rng.randint(5, 40), count - made)):
            name = f"{folder}f{made:05d}.{rng.choice(['c', 'h', 'txt', 'cpp'])}"
            with open(os.path.join(root, name), "wb") as f:
                f.write(text(rng, rng.randint(60, 4000)))
            made += 1


def big_tree(root, size, seed):
    """One file of size bytes: seeded text-like data (Deflate shrinks it
    about fourfold), made of slices of a 4 MiB seeded base."""
    rng = random.Random(seed)
    base = text(rng, 4 << 20)
    slice_size = 1 << 20
    with open(os.path.join(root, "big.dat"), "wb") as f:
        left = size
        while left > 0:
            at = rng.randrange(0, len(base) - slice_size)
            piece = base[at:at + min(slice_size, left)]
            f.write(piece)
            left -= len(piece)


CASES = {
    "tiny1000": lambda root: tiny_tree(root, 1000, 1000),
    "tiny10000": lambda root: tiny_tree(root, 10000, 10000),
    "big": lambda root: big_tree(root, 150 * 1000 * 1000, 150),
}


def manifest(exe, path):
    """The floor's list of the archive's entries, in archive order; (files, bytes)."""
    files = size = 0
    with zipfile.ZipFile(exe) as z, open(path, "w", encoding="utf-8", newline="\n") as out:
        for info in z.infolist():
            name = info.filename.replace("/", "\\")
            if info.is_dir():
                out.write(f"D {name}\n")
            else:
                out.write(f"F {info.file_size} {name}\n")
                files += 1
                size += info.file_size
    return files, size


def tree_count(root):
    files = size = 0
    for base, _, names in os.walk(root):
        for n in names:
            files += 1
            size += os.path.getsize(os.path.join(base, n))
    return files, size


def fresh(path):
    shutil.rmtree(path, ignore_errors=True)
    os.makedirs(path)
    return path


def run_stub(exe, out):
    """Seconds from the posted Start to the success summary."""
    driver = Driver()
    try:
        driver.start(exe, out)
        main = driver.wait(MAIN_CAPTION, LAUNCH_TIMEOUT)
        begin = time.perf_counter()
        main.command(ID_START)
        box = driver.wait("Success", RUN_TIMEOUT)
        seconds = time.perf_counter() - begin
        box.command(ID_OK)
        driver.exit_code(60)
        return seconds
    finally:
        driver.stop()


def run_floor(floor, listing, out):
    result = subprocess.run(["wine", floor, win_path(listing), win_path(out)], stdout=subprocess.PIPE,
                            stderr=subprocess.PIPE, timeout=RUN_TIMEOUT)
    fields = result.stdout.decode(errors="replace").split()
    if result.returncode != 0 or len(fields) != 4 or fields[0] != "floor":
        raise RuntimeError(f"floor failed: {result.stdout!r} {result.stderr[-500:]!r}")
    return int(fields[3]) / 1e6


def run_unzip(exe, out):
    begin = time.perf_counter()
    result = subprocess.run(["unzip", "-q", "-o", exe, "-d", out], stdout=subprocess.PIPE,
                            stderr=subprocess.STDOUT, timeout=RUN_TIMEOUT)
    seconds = time.perf_counter() - begin
    if result.returncode not in (0, 1):  # 1: a warning, such as the stub before the archive
        raise RuntimeError(f"unzip failed: {result.stdout[-500:]!r}")
    return seconds


def checked(expect, out, what):
    got = tree_count(out)
    if got != expect:
        raise RuntimeError(f"{what} made {got} (files, bytes), expected {expect}")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--tool", required=True)
    parser.add_argument("--floor", required=True)
    parser.add_argument("--work", required=True)
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--cases", default="tiny1000,tiny10000,big")
    parser.add_argument("--stub", action="append", help="a stub to measure (repeatable; default $SFX_STUB)")
    args = parser.parse_args()
    stubs = args.stub or [os.environ["SFX_STUB"]]
    os.makedirs(args.work, exist_ok=True)

    rows = []
    for case in args.cases.split(","):
        src = fresh(os.path.join(args.work, case + ".src"))
        CASES[case](src)
        base = os.path.join(args.work, case + ".exe")
        subprocess.run([args.tool, "make", "-q", "--stub", stubs[0], src, "-o", base], check=True, timeout=600)
        shutil.rmtree(src)
        listing = os.path.join(args.work, case + ".list")
        files, size = manifest(base, listing)
        with open(base, "rb") as f:
            archive = f.read()[STUB_SIZE:]
        out = os.path.join(args.work, "out")

        floor_times, unzip_times = [], []
        for _ in range(args.runs):
            floor_times.append(run_floor(args.floor, listing, fresh(out)))
            checked((files, size), out, "the floor")
            unzip_times.append(run_unzip(base, fresh(out)))
            checked((files, size), out, "unzip")
        floor, unzip = statistics.median(floor_times), statistics.median(unzip_times)
        for stub in stubs:
            exe = os.path.join(args.work, f"{case}-{len(rows)}.exe")
            with open(stub, "rb") as f, open(exe, "wb") as e:
                e.write(f.read())
                e.write(archive)
            times = []
            for _ in range(args.runs):
                times.append(run_stub(exe, fresh(out)))
                checked((files, size), out, os.path.basename(stub))
            os.remove(exe)
            rows.append((case, os.path.basename(stub), files, size, statistics.median(times), floor, unzip))
            print(f"{case} {os.path.basename(stub)}: runs {' '.join(f'{t:.3f}' for t in times)} s", flush=True)
        shutil.rmtree(out, ignore_errors=True)

    print()
    print(f"{'case':<10} {'stub':<16} {'files':>6} {'stub us/file':>13} {'floor us/file':>14} "
          f"{'stub/floor':>10} {'unzip us/file':>14} {'stub MB/s':>10} {'floor MB/s':>11}")
    for case, stub, files, size, t, floor, unzip in rows:
        mb = size / 1e6
        print(f"{case:<10} {stub:<16} {files:>6} {t / files * 1e6:>13.1f} {floor / files * 1e6:>14.1f} "
              f"{t / floor:>10.2f} {unzip / files * 1e6:>14.1f} {mb / t:>10.1f} {mb / floor:>11.1f}")
    print(f"(median of {args.runs} runs; stub: posted Start to the summary; floor: its own clock)")


if __name__ == "__main__":
    main()
