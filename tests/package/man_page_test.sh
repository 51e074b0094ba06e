#!/usr/bin/env bash
# The man page against the tool's own help, so that an option added to the
# tool without a word in the page fails here:
#   - every option that "tarvex-build --help" shows in its usage lines
#     (--help, --version) heads a tagged paragraph (.TP) of OPTIONS;
#   - every option of "tarvex-build COMMAND --help" (its lines "  -x, --name"
#     and "  --name") heads a tagged paragraph in the section of COMMAND
#     (.SS "COMMAND ..."), for make, list and verify;
#   - every long option of make but --config and --help is named as a key
#     in BUILD FILE;
#   - the version in .TH is the tool's.
#
#   tests/package/man_page_test.sh TOOL PAGE
set -euo pipefail
tool=$1
page=$2
failures=0

fail() {
  echo "man page: $*" >&2
  failures=$((failures + 1))
}

# The page with roff's minus signs and font changes undone.
plain() {
  sed -e 's/\\-/-/g' -e 's/\\f[BIRP]//g' "$page"
}

# The lines that head tagged paragraphs (the line after each .TP) from the
# first line matching $1 to the next section or subsection.
heads() {
  plain | awk -v start="$1" '
    found && /^\.S[HS]( |$)/ { done = 1 }
    !found && $0 ~ start { found = 1; next }
    found && !done && previous == ".TP" { print }
    { previous = $0 }'
}

# The lines of the section that starts at the first line matching $1.
section() {
  plain | awk -v start="$1" '
    found && /^\.SH( |$)/ { done = 1 }
    !found && $0 ~ start { found = 1; next }
    found && !done { print }'
}

# True when the option $1 is a whole word of the lines on standard input
# (read to the end: under pipefail, a reader that stops early fails the
# writer).
has_option() {
  grep -E >/dev/null -- "(^|[^A-Za-z0-9-])$1([^A-Za-z0-9-]|\$)"
}

# The options a help text defines: "  -o, --output FILE", "  --stub FILE".
defined_options() {
  grep -E '^  -' | grep -oE '^  (-[A-Za-z0-9], )?--?[A-Za-z0-9][A-Za-z0-9-]*' | grep -oE -- '--?[A-Za-z0-9][A-Za-z0-9-]*'
}

count=0
top=$("$tool" --help)
# The usage lines that start with an option: "tarvex-build --help | --version".
top_options=$(printf '%s\n' "$top" | grep -E '^(Usage:|  or:) +tarvex-build +-' | sed 's/^.*tarvex-build //' |
  grep -oE -- '--?[A-Za-z0-9][A-Za-z0-9-]*' | sort -u)
[ -n "$top_options" ] || fail "no options in the usage lines of tarvex-build --help"
for option in $top_options; do
  count=$((count + 1))
  heads '^[.]SH OPTIONS' | has_option "$option" || fail "$option (tarvex-build --help) heads no paragraph of OPTIONS"
done

for command in make list verify; do
  options=$("$tool" "$command" --help | defined_options | sort -u)
  [ -n "$options" ] || fail "no options in tarvex-build $command --help"
  for option in $options; do
    count=$((count + 1))
    heads "^[.]SS \"?$command( |\"|\$)" | has_option "$option" ||
      fail "$option (tarvex-build $command --help) heads no paragraph of the section $command"
  done
  # What the full help lists must be in the page too (it holds every part).
  for option in $options; do
    printf '%s\n' "$top" | has_option "$option" || fail "$option of $command is missing from tarvex-build --help"
  done
done

keys=$(section '^[.]SH "?BUILD FILE' | grep -E '^\.BR? ' | awk '{ print $2 }')
for option in $("$tool" make --help | defined_options | grep -E '^--' | sort -u); do
  case $option in --config | --help) continue ;; esac
  count=$((count + 1))
  printf '%s\n' "$keys" | grep -x >/dev/null -- "${option#--}" || fail "build-file key ${option#--} is not named in BUILD FILE"
done

version=$("$tool" --version | awk 'NR == 1 { print $2 }')
grep -qE "^\\.TH .*\"Tarvex SFX32 $version\"" "$page" || fail ".TH does not name version $version (tarvex-build --version)"

if [ "$failures" -ne 0 ]; then
  echo "man page: $failures of $count checks failed" >&2
  exit 1
fi
echo "man page: $count options and keys of the help found in $page"
