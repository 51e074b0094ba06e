#!/usr/bin/env bash
# Runs every benchmark once and writes their figures, with the machine's CPU
# model and the commit, to bench/results/DATE-CPU.txt (and to stdout), so
# that a later change can be compared against them:
#   the decoder and the primitives (CRC-32, decryption), 64-bit host build
#     and the 32-bit build with the stub's flags (build/bench32);
#   the extraction pass in several entry orders (host);
#   tarvex-build verify against unzip -t per entry;
#   tarvex-build make of one 1.9 GiB entry: time, peak memory and size,
#     against libdeflate in one call, zlib streaming and zip -9;
#   the stub under Wine per extracted file against plain Win32 file creation.
#
#   bench/run-all.sh [--no-wine]
#
# Needs the host build (build/host) and the target build (build/stub); the
# 32-bit bench build is made here. Prints figures; judges nothing.
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
wine=1
[ "${1:-}" = --no-wine ] && wine=0

cpu=$(sed -n 's/^model name[[:space:]]*: //p' /proc/cpuinfo | head -1)
slug=$(printf '%s' "$cpu" | tr -cs 'A-Za-z0-9' '-' | sed 's/^-*//; s/-*$//')
out=$root/bench/results/$(date +%Y-%m-%d)-${slug:-cpu}.txt
mkdir -p "$root/bench/results"

cmake -S "$root/bench" -B "$root/build/bench32" -G Ninja >/dev/null &&
  cmake --build "$root/build/bench32" >/dev/null || { echo "run-all: the 32-bit bench build failed" >&2; exit 1; }
cmake --build "$root/build/host" --target inflate_bench primitives_bench pass_bench bigentry_bench tarvex-build >/dev/null ||
  { echo "run-all: the host build failed" >&2; exit 1; }

section() { printf '\n## %s\n\n' "$*"; }
{
  echo "# Benchmark figures"
  echo
  echo "CPU: $cpu ($(nproc) processors); flags: $(grep -o -w -m1 -e pclmulqdq -e bmi2 -e avx2 /proc/cpuinfo | sort -u | tr '\n' ' ')"
  echo "Commit: $(git -C "$root" rev-parse --short HEAD); $(uname -sr); $(date -u +%Y-%m-%dT%H:%MZ)"
  section "Decoder, 64-bit host"
  "$root/build/host/bench/inflate_bench"
  section "Decoder, 32-bit with the stub's flags"
  "$root/build/bench32/inflate_bench"
  section "CRC-32 and decryption, 64-bit host"
  "$root/build/host/bench/primitives_bench"
  section "CRC-32 and decryption, 32-bit with the stub's flags"
  "$root/build/bench32/primitives_bench"
  section "Extraction pass by entry order (host)"
  "$root/build/host/bench/pass_bench"
  section "tarvex-build verify against unzip -t"
  "$root/bench/verify_bench.sh" "$root/build/host"
  section "tarvex-build make of one big entry"
  "$root/bench/bigentry_bench.sh" "$root/build/host"
  if [ $wine = 1 ]; then
    section "The stub under Wine against plain Win32 file creation"
    "$root/bench/wine_bench.sh" "$root/build/stub"
  fi
} 2>&1 | sed "s|$root/||g" | tee "$out"
echo "run-all: figures in ${out#$root/}"
