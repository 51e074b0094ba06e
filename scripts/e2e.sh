#!/usr/bin/env bash
# End-to-end tests: runs the real stub under Wine and works its dialogs.
#
# usage: e2e.sh STUB_BUILD_DIR [run.py options, e.g. -k Default]
#
# STUB_BUILD_DIR is a target (cross) build: it holds sfx32.exe and e2e/ with
# e2edriver.exe and recorder.exe. This script starts Xvfb on a free display,
# uses a private Wine prefix inside the build tree (made once with
# `wineboot -i`, reused while it is there), keeps one persistent wineserver
# for the whole run, runs every scenario (e2e/run.py), and then ends what it
# started: the wineserver of its own prefix and the Xvfb it launched, by pid.
# The last line is "N passed, N failed"; the exit status is non-zero on any
# failure.
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

if [ $# -lt 1 ] || [ ! -d "$1" ]; then
  echo "usage: $0 STUB_BUILD_DIR [run.py options]" >&2
  echo "0 passed, 1 failed"
  exit 2
fi
build=$(cd "$1" && pwd)
shift

export SFX_STUB=$build/sfx32.exe
export SFX_E2E_BIN=$build/e2e
export SFX_E2E_WORK=$build/e2e-work
export WINEPREFIX=$build/e2e-wine
export WINEARCH=win32
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="

for f in "$SFX_STUB" "$SFX_E2E_BIN/e2edriver.exe" "$SFX_E2E_BIN/recorder.exe"; do
  if [ ! -f "$f" ]; then
    echo "e2e: missing $f (build the target build first)" >&2
    echo "0 passed, 1 failed"
    exit 1
  fi
done

xvfb_pid=
display_file=$(mktemp)
cleanup() {
  # Only what this script started: its own prefix's server and its Xvfb.
  if [ -n "${WINEPREFIX:-}" ]; then
    timeout 30 wineserver -k >/dev/null 2>&1
    timeout 30 wineserver -w >/dev/null 2>&1
  fi
  if [ -n "$xvfb_pid" ] && kill -0 "$xvfb_pid" 2>/dev/null; then
    kill "$xvfb_pid" 2>/dev/null
    for _ in $(seq 50); do kill -0 "$xvfb_pid" 2>/dev/null || break; sleep 0.1; done
    kill -9 "$xvfb_pid" 2>/dev/null
  fi
  rm -f "$display_file"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# Xvfb picks a free display itself and writes its number to the file.
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$display_file" >/dev/null 2>&1 &
xvfb_pid=$!
for _ in $(seq 100); do
  [ -s "$display_file" ] && break
  kill -0 "$xvfb_pid" 2>/dev/null || break
  sleep 0.1
done
if [ ! -s "$display_file" ]; then
  echo "e2e: Xvfb did not start" >&2
  echo "0 passed, 1 failed"
  exit 1
fi
export DISPLAY=":$(tr -dc 0-9 <"$display_file")"

# A server left over from an interrupted run of this prefix goes first.
timeout 30 wineserver -k >/dev/null 2>&1
timeout 30 wineserver -w >/dev/null 2>&1
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  echo "e2e: creating the Wine prefix $WINEPREFIX"
  rm -rf "$WINEPREFIX"
  if ! timeout 300 wineboot -i >/dev/null 2>&1; then
    echo "e2e: wineboot -i failed" >&2
    rm -rf "$WINEPREFIX"
    echo "0 passed, 1 failed"
    exit 1
  fi
  timeout 60 wineserver -w >/dev/null 2>&1
fi
# One server for the whole run, so no scenario pays for its start-up.
if ! timeout 60 wineserver -p >/dev/null 2>&1; then
  echo "e2e: wineserver -p failed" >&2
  echo "0 passed, 1 failed"
  exit 1
fi
timeout 120 wineboot >/dev/null 2>&1
# Xvfb runs no window manager: windows the X11 driver hands to one would make
# every closing dialog wait two seconds for a withdrawal that never comes.
if ! grep -q '"Managed"="N"' "$WINEPREFIX/user.reg" 2>/dev/null; then
  timeout 60 wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f >/dev/null 2>&1
fi

rm -rf "$SFX_E2E_WORK"
mkdir -p "$SFX_E2E_WORK"
timeout 1200 python3 "$root/e2e/run.py" "$@"
status=$?
if [ $status -eq 124 ]; then
  echo "e2e: the run went over its time limit" >&2
  echo "0 passed, 1 failed"
fi
exit $status
