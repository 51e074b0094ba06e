#!/usr/bin/env bash
# Benchmark of the stub under Wine against plain Win32 file creation.
#
# usage: bench/wine_bench.sh STUB_BUILD_DIR [bench.py options, e.g. --runs 5
#        --cases tiny1000,big --stub OTHER.exe]
#
# STUB_BUILD_DIR is a target (cross) build: sfx32.exe, wine_floor.exe and
# e2e/e2edriver.exe; tarvex-build comes from build/host (or $TARVEX_BUILD).
# Wine is set up as for the end-to-end tests (scripts/wine-env.sh), in a
# prefix of its own, bench-wine inside the build tree; the scratch files go
# to bench-work there (--work DIR puts them elsewhere, such as a tmpfs, which
# takes the disk out of the figures). Prints figures (bench/wine/bench.py);
# it passes or fails on nothing but a broken run.
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
. "$root/scripts/wine-env.sh"

if [ $# -lt 1 ] || [ ! -d "$1" ]; then
  echo "usage: $0 STUB_BUILD_DIR [bench.py options]" >&2
  exit 2
fi
build=$(cd "$1" && pwd)
shift
tool=${TARVEX_BUILD:-$root/build/host/tools/tarvex-build/tarvex-build}

export SFX_STUB=$build/sfx32.exe
export SFX_E2E_BIN=$build/e2e
for f in "$SFX_STUB" "$SFX_E2E_BIN/e2edriver.exe" "$build/wine_floor.exe" "$tool"; do
  [ -f "$f" ] || { echo "wine bench: missing $f (build the target and host builds first)" >&2; exit 1; }
done

wine_env_up "$build/bench-wine" || { echo "wine bench: no Wine to run in" >&2; exit 1; }
wine_env_run python3 "$root/bench/wine/bench.py" --tool "$tool" --floor "$build/wine_floor.exe" \
  --work "$build/bench-work" "$@"
