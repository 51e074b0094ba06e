#!/usr/bin/env bash
# Renders a picture of each of the stub's five dialogs under Wine, for a look
# at layout and wording: build/screenshots/{main,dlgsel,dlgnew,fileexist,passwd}.png
#
# usage: scripts/screenshots.sh [--dpi N] [STUB_BUILD_DIR]
#   --dpi N         the display's dots per inch (96 by default; 120, 144
#                   and 192 are 125, 150 and 200 %); the pictures go into
#                   build/screenshots/N/ then.
#   STUB_BUILD_DIR  a target (cross) build holding sfx32.exe and
#                   e2e/e2edriver.exe; without it both are built first into
#                   build/screenshots/stub.
#
# Wine is set up by scripts/wine-env.sh (its own X server and the private
# prefix build/screenshots/wineprefix, ended when done), with LogPixels set
# to the DPI in the prefix for this run (HKCU\Control Panel\Desktop, which
# Wine reads before HKEY_CURRENT_CONFIG\Software\Fonts) and a screen as
# much larger than 1024x768 as the DPI is larger than 96, so that the
# dialogs have the same room; e2e/screenshots.py makes the self-extractors,
# checks that the DPI is in force, brings each dialog up through the
# end-to-end test driver and photographs it. Environment: JOBS (default
# nproc).
set -euo pipefail

repo=$(cd "$(dirname "$0")/.." && pwd)
out=$repo/build/screenshots
dpi=96
if [ "${1:-}" = "--dpi" ]; then
  [[ "${2:-}" =~ ^[1-9][0-9]*$ ]] && [ "$2" -ge 96 ] && [ "$2" -le 480 ] ||
    { echo "screenshots: --dpi takes a number from 96 to 480" >&2; exit 2; }
  dpi=$2
  pictures=$out/$dpi
  shift 2
else
  pictures=$out
fi
mkdir -p "$pictures"
WINE_ENV_SCREEN=$((1024 * dpi / 96))x$((768 * dpi / 96))x24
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
export SFX_SCREENSHOTS=$pictures
export SFX_SCREENSHOTS_DPI=$dpi
for f in "$SFX_STUB" "$SFX_E2E_BIN/e2edriver.exe"; do
  [ -f "$f" ] || { echo "screenshots: missing $f" >&2; exit 1; }
done

wine_env_up "$out/wineprefix" || exit 1
# Read by every Wine process that starts from now on.
timeout 60 wine reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d "$dpi" /f >/dev/null 2>&1 ||
  { echo "screenshots: could not set LogPixels" >&2; exit 1; }
wine_env_scratch || exit 1
export SFX_E2E_WORK=$wine_env_scratch_dir
rm -f "$pictures"/*.png
wine_env_run timeout 300 python3 "$repo/e2e/screenshots.py"
