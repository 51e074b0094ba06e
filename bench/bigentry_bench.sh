#!/usr/bin/env bash
# `tarvex-build make` of one big entry: wall time, throughput, peak memory
# (/usr/bin/time -v, maximum resident set) and the archive's size against
# the input, with the default threads and with one; measured in the same
# run, libdeflate compressing the file in one call (read whole, one thread,
# as the builder once did with every entry), zlib's streaming deflate and
# Info-ZIP's zip -9. The entry is a seeded file (bigentry_bench generate),
# kept in the build tree for later runs.
#
#   bench/bigentry_bench.sh [BUILD_DIR]        (default build/host)
#
# SIZE (bytes, default 1.9 GiB), SEED (1), LEVEL (9), BIGFILE (the file's
# place), ZIP=0 (leaves zip -9 out, the slowest row) and BEFORE (another
# tarvex-build, measured in the same run) may be set; the stub is found by
# the tool (build/stub/sfx32.exe of this tree) or given as TARVEX_STUB.
set -eu

here=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$here/build/host}
tool=$build/tools/tarvex-build/tarvex-build
helper=$build/bench/bigentry_bench
size=${SIZE:-2040109465}
seed=${SEED:-1}
level=${LEVEL:-9}
big=${BIGFILE:-$build/bench/bigentry-$size-$seed.bin}
for f in "$tool" "$helper" /usr/bin/time; do
  [ -x "$f" ] || { echo "bigentry_bench: no $f (build the host first)" >&2; exit 1; }
done

work=$(mktemp -d "${TMPDIR:-/tmp}/tarvex-bigentry-bench-XXXXXX")
trap 'rm -rf "$work"' EXIT

if [ "$(stat -c %s "$big" 2>/dev/null || echo 0)" != "$size" ]; then
  "$helper" generate "$big" "$size" "$seed"
fi

# Runs a command under /usr/bin/time -v; sets secs (wall), peak (MiB) and
# out (the command's standard output). Its messages (make's warning of the
# big entry) are shown only when it fails.
measure() {
  out=$(/usr/bin/time -v -o "$work/time" "$@" 2>"$work/err") || { cat "$work/err" >&2; echo "bigentry_bench: failed: $*" >&2; exit 1; }
  secs=$(awk -F': ' '/Elapsed \(wall clock\)/ { n = split($2, p, ":"); s = 0; for (i = 1; i <= n; i++) s = s * 60 + p[i]; print s }' "$work/time")
  peak=$(awk -F': ' '/Maximum resident set size/ { printf "%.1f", $2 / 1024 }' "$work/time")
}

rows=$work/rows
# row LABEL SECONDS PEAK_MIB BYTES_OUT
row() { echo "$1|$2|$3|$4" >>"$rows"; }

measure "$helper" libdeflate "$big" "$level"
set -- $out
reference=$1
row "libdeflate -$level, one call" "$1" "$peak" "$2"

make_rows() {  # LABEL_PREFIX TOOL
  for threads in default 1; do
    option=()
    [ $threads = 1 ] && option=(--threads 1)
    measure "$2" make -q -l "$level" "${option[@]}" "$big" -o "$work/big.exe"
    "$2" verify -q "$work/big.exe"
    row "$1 make, threads $threads" "$secs" "$peak" "$(( $(stat -c %s "$work/big.exe") - 61952 ))"
    rm -f "$work/big.exe"
  done
}
[ -n "${BEFORE:-}" ] && make_rows "before: tarvex-build" "$BEFORE"
make_rows "tarvex-build" "$tool"

zlevel=$(( level < 9 ? level : 9 ))
measure "$helper" zlib "$big" "$zlevel"
set -- $out
row "zlib -$zlevel, streaming" "$1" "$peak" "$2"
if [ "${ZIP:-1}" != 0 ] && command -v zip >/dev/null; then
  measure zip -q "-$zlevel" -j "$work/big.zip" "$big"
  row "zip -$zlevel (Info-ZIP)" "$secs" "$peak" "$(stat -c %s "$work/big.zip")"
fi

echo "one entry of $size bytes (seed $seed), level $level, $(nproc) processors"
echo
python3 - "$rows" "$size" "$reference" <<'PY'
import sys
rows, size, reference = sys.argv[1], int(sys.argv[2]), float(sys.argv[3])
print("%-44s %8s %8s %9s %9s %10s" % ("", "seconds", "MB/s", "peak MiB", "out/in", "speed/ldfl"))
for line in open(rows):
    label, secs, peak, out = line.rstrip("\n").split("|")
    secs = float(secs)
    print("%-44s %8.2f %8.1f %9.1f %9.5f %10.2f" % (label, secs, size / 1e6 / secs, float(peak), int(out) / size, reference / secs))
PY
