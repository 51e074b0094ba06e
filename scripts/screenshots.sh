#!/usr/bin/env bash
# Renders a picture of each of the stub's five dialogs under Wine, for a look
# at layout and wording: build/screenshots/{main,dlgsel,dlgnew,fileexist,passwd}.png
#
# usage: scripts/screenshots.sh [STUB]
#   STUB  a built sfx32.exe; without it the stub is built first into
#         build/screenshots/stub (cross toolchain).
#
# It runs its own X server (Xvfb) and its own Wine prefix under
# build/screenshots, and ends both when done. Archives are made with Info-ZIP
# zip; tools/winshots (built here with the mingw compiler) starts each
# self-extractor and presses the buttons that lead to the dialog wanted.
set -euo pipefail

repo=$(cd "$(dirname "$0")/.." && pwd)
out=$repo/build/screenshots
mkdir -p "$out"

stub=${1:-}
if [ -z "$stub" ]; then
  cmake -S "$repo" -B "$out/stub" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$repo/cmake/i686-w64-mingw32.cmake" >/dev/null
  ninja -C "$out/stub" stub >/dev/null
  stub=$out/stub/sfx32.exe
fi

i686-w64-mingw32-g++-win32 -O2 -static -o "$out/winshots.exe" "$repo/tools/winshots/winshots.cpp"

# Fixtures: a plain archive and one with an encrypted entry.
work=$out/work
rm -rf "$work"
mkdir -p "$work/content/docs" "$work/target/Old versions" "$work/target/Tools" "$work/markers"
printf 'Read me first.\n' >"$work/content/readme.txt"
printf 'Notes.\n' >"$work/content/docs/notes.txt"
printf 'Setup data.\n' >"$work/content/setup.dat"
(cd "$work/content" && zip -q -r "$work/plain.zip" readme.txt setup.dat docs)
(cd "$work/content" && zip -q -P secret "$work/secret.zip" readme.txt)
cat "$stub" "$work/plain.zip" >"$work/plain.exe"
cat "$stub" "$work/secret.zip" >"$work/secret.exe"
cp "$work/content/readme.txt" "$work/target/readme.txt"  # FILEEXIST asks about this one

display=${SCREENSHOT_DISPLAY:-:93}
Xvfb "$display" -screen 0 800x600x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
export WINEPREFIX=$out/wineprefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" DISPLAY=$display
cleanup() {
  wineserver -k 2>/dev/null || true
  kill "$xvfb" 2>/dev/null || true
}
trap cleanup EXIT
wineboot -i >/dev/null 2>&1

windows() { winepath -w "$1" 2>/dev/null; }

shoot() {  # shoot NAME EXE
  local name=$1 exe=$2
  rm -f "$work/markers/ready" "$work/markers/done"
  wine explorer /desktop=shots,800x600 "$(windows "$out/winshots.exe")" "$(windows "$exe")" \
    "$(windows "$work/target")" "$name" "$(windows "$work/markers")" >/dev/null 2>&1 &
  local run=$!
  for _ in $(seq 600); do
    [ -e "$work/markers/ready" ] && break
    if ! kill -0 "$run" 2>/dev/null; then break; fi
    sleep 0.1
  done
  if [ ! -e "$work/markers/ready" ]; then
    echo "error: $name: the dialog did not come up" >&2
    touch "$work/markers/done"
    wait "$run" || true
    return 1
  fi
  import -display "$display" -window root "$out/$name.png"
  touch "$work/markers/done"
  wait "$run" || true
  echo "$out/$name.png"
}

status=0
shoot main "$work/plain.exe" || status=1
shoot dlgsel "$work/plain.exe" || status=1
shoot dlgnew "$work/plain.exe" || status=1
shoot fileexist "$work/plain.exe" || status=1
shoot passwd "$work/secret.exe" || status=1
exit $status
