#!/usr/bin/env bash
# The bash completion of tarvex-build, sourced and called as bash calls it:
# COMP_WORDS and COMP_CWORD as bash splits a command line (with "=" in
# COMP_WORDBREAKS, its default, "--icon=a" is "--icon" "=" "a"; without, one
# word), COMPREPLY compared with the replies expected, in a folder made here
# with one file or directory of each kind. Every option that
# "tarvex-build COMMAND --help" defines must be offered after "--".
#
#   tests/package/completion_test.sh COMPLETION TOOL
set -uo pipefail
completion=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
tool=$(cd "$(dirname "$2")" && pwd)/$(basename "$2")
failures=0
count=0

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1
mkdir app docs
touch app.ico logo.ICO build.toml setup.exe data.zip notes.txt "with space.exe" app/inside.txt x.zip "[x].zip"

# shellcheck source=/dev/null
. "$completion"

# expect "REPLY..." WORD...: completes the last WORD of "tarvex-build WORD...",
# and checks the replies (as a set; "|" separates them in REPLY...).
expect() {
  local want=$1 got
  shift
  COMP_WORDS=(tarvex-build "$@")
  COMP_CWORD=$#
  COMPREPLY=()
  _tarvex_build
  count=$((count + 1))
  got=$(printf '%s\n' "${COMPREPLY[@]}" | sed '/^$/d' | sort -u | paste -sd '|')
  want=$(printf '%s\n' "$want" | tr '|' '\n' | sed '/^$/d' | sort -u | paste -sd '|')
  if [ "$got" != "$want" ]; then
    echo "completion of \"$*\": got \"$got\", want \"$want\"" >&2
    failures=$((failures + 1))
  fi
}

expect "make" m
expect "--help|--version" --
expect "list" help l
expect "make|list|verify" --help ""

# Files by kind, directories to walk into, names with spaces.
expect "app|docs|app.ico|logo.ICO" make --icon ""
expect "app|app.ico" make --icon a
expect "build.toml" make --config b
expect "app|docs|setup.exe|with space.exe" make -o ""
expect "app|docs|setup.exe|with space.exe" make --stub ""
expect "app|docs|setup.exe|data.zip|with space.exe|x.zip|[x].zip" list ""
expect "app|docs|setup.exe|data.zip|with space.exe|x.zip|[x].zip" verify -v ""
expect "[x].zip" list "["
expect "app|docs|app.ico|logo.ICO|build.toml|setup.exe|data.zip|notes.txt|with space.exe|x.zip|[x].zip" make ""
expect "notes.txt" make -q n
expect "app/inside.txt" make app/
expect "app|docs|app.ico|logo.ICO|build.toml|setup.exe|data.zip|notes.txt|with space.exe|x.zip|[x].zip" verify --password-file ""
# list's -l is --long, a flag: an archive follows; make's -l takes a level.
expect "app|docs|setup.exe|data.zip|with space.exe|x.zip|[x].zip" list -l ""
expect "1|10|11|12" make -l 1

# --name=VALUE, split at "=" (right after it, and with a value begun) and whole.
expect "app|docs|app.ico|logo.ICO" make --icon =
expect "app|app.ico" make --icon = a
expect "--icon=app|--icon=app.ico" make --icon=a
expect "build.toml" make --config = b
expect "--config=build.toml" make --config=b
expect "app|docs|setup.exe|with space.exe" make data.zip -o =
expect "--output=setup.exe" make --output=s

# Values of their own.
expect "invoker|highest|admin" make --elevation ""
expect "highest" make --elevation = h
expect "--elevation=admin" make --elevation=a
expect "always|never|ask" make --overwrite =
expect "932|936" list --codepage 93
expect "1250|1251|1252|1253|1254|1255|1256|1257|1258" verify --codepage = 125
expect "CompanyName=|Comments=" make --version-info Co
expect "ProductName=|ProductVersion=|ProductVersionNumber=" make --version-info = Prod
# Texts and patterns: nothing; and no value for an option that takes none.
expect "" make --caption ""
expect "" make --default-dir = C
expect "" make --exclude ""
expect "" list --json = x

# Every option of each subcommand's help is offered.
for command in make list verify; do
  options=$("$tool" "$command" --help | grep -E '^  -' | grep -oE -- '--[A-Za-z0-9][A-Za-z0-9-]*' | sort -u)
  [ -n "$options" ] || { echo "no options in tarvex-build $command --help" >&2; failures=$((failures + 1)); }
  COMP_WORDS=(tarvex-build "$command" --)
  COMP_CWORD=2
  COMPREPLY=()
  _tarvex_build
  for option in $options; do
    count=$((count + 1))
    if ! printf '%s\n' "${COMPREPLY[@]}" | grep -x >/dev/null -- "$option"; then
      echo "completion of \"$command --\" lacks $option (tarvex-build $command --help)" >&2
      failures=$((failures + 1))
    fi
  done
done

if [ "$failures" -ne 0 ]; then
  echo "bash completion: $failures of $count checks failed" >&2
  exit 1
fi
echo "bash completion: $count checks passed"
