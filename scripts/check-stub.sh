#!/usr/bin/env bash
# Checks a built stub: exact size, no local-header signature inside, and
# static imports from system DLLs only.
# usage: check-stub.sh sfx32.exe
set -euo pipefail
stub=$1
size=$(stat -c %s "$stub")
if [ "$size" -ne 61952 ]; then
  echo "error: $stub is $size bytes, not 61952" >&2
  exit 1
fi
if LC_ALL=C grep -qaF $'PK\x03\x04' "$stub"; then
  echo "error: $stub contains the bytes 50 4B 03 04" >&2
  exit 1
fi
allowed="kernel32.dll user32.dll gdi32.dll shell32.dll msvcrt.dll"
bad=0
for dll in $(i686-w64-mingw32-objdump -p "$stub" | sed -n 's/^\s*DLL Name: //p' | tr 'A-Z' 'a-z'); do
  case " $allowed " in
    *" $dll "*) ;;
    *) echo "error: $stub imports $dll" >&2; bad=1 ;;
  esac
done
exit $bad
