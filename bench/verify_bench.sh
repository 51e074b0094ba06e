#!/bin/sh
# The per-entry cost of `tarvex-build verify` against `unzip -t` on
# self-extractors of many tiny files: 10,000 and 1,000 seeded files (a few
# dozen bytes each, text and noise, so that some are deflated and some
# stored), made with `tarvex-build make`. Each command runs RUNS times
# (default 7); the median wall time, divided by the entry count, is printed
# with the ratio verify / unzip -t. Both outputs go to /dev/null.
#
#   bench/verify_bench.sh [BUILD_DIR]        (default build/host)
#
# RUNS, COUNTS (default "10000 1000") and TARVEX_STUB may be set; the stub
# is otherwise found by the tool (build/stub/sfx32.exe of this tree).
set -eu

here=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$here/build/host}
tool=$build/tools/tarvex-build/tarvex-build
runs=${RUNS:-7}
counts=${COUNTS:-"10000 1000"}
[ -x "$tool" ] || { echo "verify_bench: no $tool (build the host first)" >&2; exit 1; }
command -v unzip >/dev/null || { echo "verify_bench: unzip is needed" >&2; exit 1; }

work=$(mktemp -d "${TMPDIR:-/tmp}/tarvex-verify-bench-XXXXXX")
trap 'rm -rf "$work"' EXIT

# The median of RUNS wall times of a command, in seconds.
median() {
  python3 - "$runs" "$@" <<'EOF'
import subprocess, sys, time
runs = int(sys.argv[1])
times = []
for _ in range(runs):
    t0 = time.perf_counter()
    r = subprocess.run(sys.argv[2:], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    times.append(time.perf_counter() - t0)
    if r.returncode != 0:
        sys.exit("failed: " + " ".join(sys.argv[2:]))
times.sort()
print("%.6f" % times[len(times) // 2])
EOF
}

printf '%8s %16s %16s %8s\n' entries "verify us/entry" "unzip -t us/entry" ratio
for n in $counts; do
  tree=$work/tree-$n
  python3 - "$tree" "$n" <<'EOF'
import os, random, sys
tree, n = sys.argv[1], int(sys.argv[2])
random.seed(n)
for i in range(n):
    d = os.path.join(tree, "d%02d" % (i % 50))
    os.makedirs(d, exist_ok=True)
    size = random.randint(8, 64)
    if i % 2:
        data = bytes(random.getrandbits(8) for _ in range(size))
    else:
        data = ("line %d of file %d\n" % (random.randint(0, 99), i) * (size // 16 + 1)).encode()
    with open(os.path.join(d, "f%05d.txt" % i), "wb") as f:
        f.write(data)
EOF
  exe=$work/bench-$n.exe
  "$tool" make -q "$tree" -o "$exe" >/dev/null
  entries=$(unzip -Z1 "$exe" 2>/dev/null | wc -l)
  "$tool" verify -q "$exe"
  v=$(median "$tool" verify -q "$exe")
  u=$(median unzip -tqq "$exe")
  python3 -c "import sys; v,u,n=float(sys.argv[1]),float(sys.argv[2]),int(sys.argv[3]); print('%8d %16.2f %16.2f %8.2f' % (n, v*1e6/n, u*1e6/n, v/u))" "$v" "$u" "$entries"
done
