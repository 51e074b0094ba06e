#!/bin/sh
# Runs every libFuzzer binary (*_fuzz) of a fuzz build directory, all in
# parallel, for $FUZZ_SECONDS seconds each (default 60). Seeds come from
# fuzz/seeds/<name>/ when that directory exists; the growing corpus, logs
# and any crash, leak or timeout inputs stay in the build directory under
# fuzz-work/<name>/. Exits non-zero when any fuzzer reported a finding.
#
#   scripts/run-fuzzers.sh <fuzz build dir>
set -u
repo=$(cd "$(dirname "$0")/.." && pwd)
build=${1:?usage: run-fuzzers.sh <fuzz build dir>}
build=$(cd "$build" && pwd)
seconds=${FUZZ_SECONDS:-60}

found=0
pids=""
for bin in "$build"/*_fuzz; do
  [ -x "$bin" ] || continue
  found=1
  name=$(basename "$bin" _fuzz)
  work="$build/fuzz-work/$name"
  mkdir -p "$work/corpus" "$work/artifacts"
  seeds=""
  [ -d "$repo/fuzz/seeds/$name" ] && seeds="$repo/fuzz/seeds/$name"
  echo "fuzzing $name for ${seconds}s (log: $work/log)"
  "$bin" -max_total_time="$seconds" -timeout=30 -rss_limit_mb=2560 -print_final_stats=1 \
    -artifact_prefix="$work/artifacts/" "$work/corpus" $seeds >"$work/log" 2>&1 &
  pids="$pids $!:$name"
done
[ "$found" = 1 ] || { echo "no *_fuzz binaries in $build" >&2; exit 2; }

status=0
digest="$build/fuzz-work/findings"
: >"$digest"
for entry in $pids; do
  pid=${entry%%:*}
  name=${entry#*:}
  if wait "$pid"; then
    echo "$name: clean ($(grep -m1 -o 'stat::number_of_executed_units: *[0-9]*' "$build/fuzz-work/$name/log" | grep -o '[0-9]*$') runs)"
  else
    echo "$name: FINDING, see $build/fuzz-work/$name/log and artifacts/" >&2
    tail -n 30 "$build/fuzz-work/$name/log" >&2
    status=1
    {
      echo "$name: $(grep -m1 -E '^==[0-9]+==ERROR|^==[0-9]+== ERROR|^ERROR:|deadly signal|out-of-memory|timeout after' "$build/fuzz-work/$name/log")"
      grep -m4 -E '^SUMMARY:|^    #[0-2] ' "$build/fuzz-work/$name/log" | sed -E 's#/[^ :]*/##g'
      artifact=$(ls "$build/fuzz-work/$name/artifacts" 2>/dev/null | head -n 1)
      if [ -n "$artifact" ]; then
        file="$build/fuzz-work/$name/artifacts/$artifact"
        if [ "$(wc -c <"$file")" -le 3000 ]; then
          echo "$name: $artifact, base64: $(base64 -w0 "$file")"
        else
          echo "$name: $artifact, $(wc -c <"$file") bytes"
        fi
      fi
    } >>"$digest"
  fi
done
exit $status
