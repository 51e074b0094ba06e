#!/usr/bin/env bash
# End-to-end tests: runs the real stub under Wine and works its dialogs.
#
# usage: e2e.sh STUB_BUILD_DIR [run.py options, e.g. -k Default]
#
# STUB_BUILD_DIR is a target (cross) build: it holds sfx32.exe and e2e/ with
# e2edriver.exe and recorder.exe. Wine is set up by scripts/wine-env.sh (its
# own X server, the private prefix e2e-wine inside the build tree, one
# wineserver for the run, all of it ended afterwards); then every scenario
# runs (e2e/run.py), each in a folder of its own below a fresh scratch folder
# /tmp/sfx-XXXXXX: a short path, so that long names and deep trees stay below
# MAX_PATH wherever the checkout lies. It is removed afterwards, unless
# SFX_E2E_KEEP is set (the scenarios' folders are kept then too). The last
# line is "N passed, N failed"; the exit status is non-zero on any failure.
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
. "$root/scripts/wine-env.sh"

# The closing line is promised even when nothing could run.
give_up() {
  echo "e2e: $*" >&2
  echo "0 passed, 1 failed"
  exit "${status:-1}"
}

if [ $# -lt 1 ] || [ ! -d "$1" ]; then
  echo "usage: $0 STUB_BUILD_DIR [run.py options]" >&2
  status=2 give_up "no build directory"
fi
build=$(cd "$1" && pwd)
shift

export SFX_STUB=$build/sfx32.exe
export SFX_E2E_BIN=$build/e2e

for f in "$SFX_STUB" "$SFX_E2E_BIN/e2edriver.exe" "$SFX_E2E_BIN/recorder.exe"; do
  [ -f "$f" ] || give_up "missing $f (build the target build first)"
done

wine_env_up "$build/e2e-wine" || give_up "no Wine to run in"
wine_env_scratch || give_up "no scratch folder"
export SFX_E2E_WORK=$wine_env_scratch_dir
status=0
wine_env_run timeout 1200 python3 "$root/e2e/run.py" "$@" || status=$?
[ $status -ne 124 ] || give_up "the run went over its time limit"
exit $status
