#!/usr/bin/env bash
# Checks a .deb that cpack -G DEB made: lintian finds no error and no
# warning; the control fields and the files are those the README and the man
# page name; the changelog is of the package's version; and, unpacked into a
# clean directory, the installed tool makes and verifies the README's
# example with the stub installed beside it (scripts/quickstart.sh
# --installed).
#
#   scripts/check-package.sh DEB WORK     (WORK is emptied first)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
deb=$1
work=$2
rm -rf "$work"
mkdir -p "$work"

echo "package: $deb"
dpkg-deb -f "$deb" Package Version Maintainer Depends Suggests
# Debian 12's lintian: --fail-on makes its exit status 2 for tags of these
# levels (by default only errors fail); it prints every tag it finds.
lintian --fail-on error,warning "$deb"
echo "lintian: no errors, no warnings"

fail() {
  echo "package: $*" >&2
  exit 1
}
dpkg-deb -f "$deb" Description | grep >/dev/null "License: MIT" || fail "the description does not name the license"
for s in osslsigncode wine; do
  dpkg-deb -f "$deb" Suggests | tr -d ' ' | tr ',' '\n' | grep -x >/dev/null "$s" || fail "Suggests lacks $s"
done

tree=$work/root
dpkg -x "$deb" "$tree"
doc=$tree/usr/share/doc/tarvex-sfx32
for f in usr/bin/tarvex-build usr/share/tarvex-sfx32/sfx32.exe usr/share/man/man1/tarvex-build.1.gz \
  usr/share/bash-completion/completions/tarvex-build usr/share/doc/tarvex-sfx32/copyright \
  usr/share/doc/tarvex-sfx32/changelog.gz; do
  [ -f "$tree/$f" ] || fail "no $f"
done
zcat "$tree/usr/share/man/man1/tarvex-build.1.gz" | cmp -s - "$root/tools/tarvex-build/tarvex-build.1" ||
  fail "the installed man page is not tools/tarvex-build/tarvex-build.1"
version=$(dpkg-deb -f "$deb" Version)
changed=$(zcat "$doc/changelog.gz" | dpkg-parsechangelog -l - -S Version)
[ "$changed" = "$version" ] || fail "the changelog's latest entry is $changed, the package $version (cmake/changelog)"
grep -qx 'License: Expat' "$doc/copyright" || fail "the copyright file names no Expat (MIT) license"
bash -c ". '$tree/usr/share/bash-completion/completions/tarvex-build' && complete -p tarvex-build" >/dev/null ||
  fail "the installed completion does not register for tarvex-build"

"$root/scripts/quickstart.sh" --installed "$tree/usr/bin" "$work/quickstart"
