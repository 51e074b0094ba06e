#!/usr/bin/env bash
# Builds the stub (target build) and tarvex-build (host build), packs the
# folder example/ into build/example/example.exe, verifies it with the
# stub's own engine, and prints where the stub and the result are and how
# large they are.
#
# Environment: JOBS (default nproc); SOURCE_DATE_EPOCH (default: the time of
# the last commit that touched example/, so the result is reproducible);
# BUILD_DIR (default build/ of the repo) for the stub, host and example.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build}
jobs=${JOBS:-$(nproc)}

"$root/scripts/install-deps.sh"

echo "==== stub build"
cmake -S "$root" -B "$build/stub" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$root/cmake/i686-w64-mingw32.cmake" >/dev/null
cmake --build "$build/stub" -j "$jobs" --target stub

echo "==== host build (tarvex-build)"
cmake -S "$root" -B "$build/host" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build/host" -j "$jobs" --target tarvex-build

stub=$build/stub/sfx32.exe
builder=$build/host/tools/tarvex-build/tarvex-build
output=$build/example/example.exe
mkdir -p "$build/example"

if [ -z "${SOURCE_DATE_EPOCH:-}" ]; then
  SOURCE_DATE_EPOCH=$(git -C "$root" log -1 --format=%ct -- example 2>/dev/null || true)
  [ -n "$SOURCE_DATE_EPOCH" ] || SOURCE_DATE_EPOCH=$(date +%s)
fi
export SOURCE_DATE_EPOCH

echo "==== example"
"$builder" make --stub "$stub" "$root/example" -o "$output" \
  --caption "Tarvex SFX32 example" --default-dir 'C:\Tarvex Example'
"$builder" verify "$output"
"$builder" list -v "$output"

stub_size=$(stat -c %s "$stub")
linked=$(ls "$build/stub"/sfx32_linked* 2>/dev/null | head -n 1 || true)
echo
echo "stub:   $stub, $stub_size bytes"
if [ -n "$linked" ]; then
  linked_size=$(stat -c %s "$linked")
  echo "        linked $linked_size bytes, $((stub_size - linked_size)) spare"
fi
echo "output: $output, $(stat -c %s "$output") bytes"
