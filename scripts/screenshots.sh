#!/usr/bin/env bash
# Renders a picture of each of the stub's five dialogs under Wine, for a look
# at layout and wording: build/screenshots/{main,dlgsel,dlgnew,fileexist,passwd}.png
#
# usage: scripts/screenshots.sh [STUB_BUILD_DIR]
#   STUB_BUILD_DIR  a target (cross) build holding sfx32.exe and
#                   e2e/e2edriver.exe; without it both are built first into
#                   build/screenshots/stub.
#
# Wine is set up by scripts/wine-env.sh (its own X server and the private
# prefix build/screenshots/wineprefix, ended when done); e2e/screenshots.py
# makes the self-extractors, brings each dialog up through the end-to-end
# test driver and photographs it. Environment: JOBS (default nproc).
set -euo pipefail

repo=$(cd "$(dirname "$0")/.." && pwd)
out=$repo/build/screenshots
mkdir -p "$out"
. "$repo/scripts/wine-env.sh"

build=${1:-}
if [ -z "$build" ]; then
  build=$out/stub
  cmake -S "$repo" -B "$build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$repo/cmake/i686-w64-mingw32.cmake" >/dev/null
  cmake --build "$build" -j "${JOBS:-$(nproc)}" --target stub e2edriver >/dev/null
fi
build=$(cd "$build" && pwd)

export SFX_STUB=$build/sfx32.exe
export SFX_E2E_BIN=$build/e2e
export SFX_SCREENSHOTS=$out
for f in "$SFX_STUB" "$SFX_E2E_BIN/e2edriver.exe"; do
  [ -f "$f" ] || { echo "screenshots: missing $f" >&2; exit 1; }
done

wine_env_up "$out/wineprefix" || exit 1
wine_env_scratch || exit 1
export SFX_E2E_WORK=$wine_env_scratch_dir
rm -f "$out"/*.png
wine_env_run timeout 300 python3 "$repo/e2e/screenshots.py"
