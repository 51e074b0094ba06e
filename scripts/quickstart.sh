#!/usr/bin/env bash
# Runs the README's quick start exactly as written (its first ```sh block
# after "## Quick start"):
#
#   scripts/quickstart.sh                  in a fresh clone of this repository's
#                                          HEAD, under build/quickstart/; then,
#                                          from the build it leaves, what the
#                                          README says it installs: cmake
#                                          --install build/host (staged with
#                                          DESTDIR) and cpack -G DEB, the .deb
#                                          checked by scripts/check-package.sh,
#                                          each installation as below
#   scripts/quickstart.sh --installed BIN [WORK]
#                                          only its tarvex-build (and convert) lines, with the
#                                          tool of an installation (BIN/tarvex-build)
#                                          and the stub installed beside it, in
#                                          WORK (default build/quickstart-installed)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
work=$root/build/quickstart

block() {
  awk '/^## Quick start/ { in_section = 1; next }
       in_section && /^## / { exit }
       in_section && /^```sh/ { in_block = 1; next }
       in_block && /^```/ { exit }
       in_block { print }' "$root/README.md"
}
if [ -z "$(block)" ]; then
  echo "quickstart: no sh block under \"## Quick start\" in README.md" >&2
  exit 1
fi

if [ "${1:-}" = "--installed" ]; then
  bin=$(cd "$2" && pwd)
  work=${3:-$root/build/quickstart-installed}
  rm -rf "$work"
  mkdir -p "$work"
  cp -r "$root/example" "$work/example"
  cd "$work"
  # No stub named: the installed tool must find its own.
  unset TARVEX_STUB
  export PATH=$bin:$PATH
  [ "$(command -v tarvex-build)" = "$bin/tarvex-build" ]
  tarvex-build --version | tee version.txt
  grep -q "stub: $bin/../share/tarvex-sfx32/sfx32.exe, " version.txt
  # The tool's lines, and the one that draws the branded build's icon.
  block | grep -E '^(tarvex-build|convert) ' > steps.sh
  bash -euxo pipefail steps.sh
  echo "quickstart: the installed tool in $bin passed"
  exit 0
fi

rm -rf "$work"
mkdir -p "$work"
git clone --quiet "$root" "$work/clone"
cd "$work/clone"
block > "$work/steps.sh"
bash -euxo pipefail "$work/steps.sh"
echo "quickstart: passed"

# What the README says the quick start's build installs, from that build:
# neither builds anything (with Ninja, cpack has no preinstall step to build).
DESTDIR=$work/destdir cmake --install build/host
scripts/quickstart.sh --installed "$work/destdir/usr/local/bin" "$work/installed"
(cd build/host && cpack -G DEB)
scripts/check-package.sh "$(ls build/host/tarvex-sfx32_*.deb)" "$work/deb"
echo "quickstart: cmake --install and cpack -G DEB passed"
