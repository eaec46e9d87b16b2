#!/usr/bin/env bash
# Builds the libFuzzer programs with clang (AddressSanitizer and
# UndefinedBehaviorSanitizer) and fuzzes each one for a bounded time, starting
# from its seed corpus. Any finding fails the stage; the input that caused it
# is left in build/fuzz/findings/ and named in the log.
#   FUZZ_SECONDS=600 bash scripts/test-stages/fuzz.sh    a longer session
set -euo pipefail
cd "$(dirname "$0")/../.."
source scripts/test-stages/lib/builds.sh

seconds=${FUZZ_SECONDS:-60}
build_preset fuzz

root=$PWD
findings=$root/build/fuzz/findings
mkdir -p "$findings"
# The targets are those the build made (the list is in fuzz/CMakeLists.txt).
targets=$(cd build/fuzz/bin && ls fuzz_* | sed 's/^fuzz_//')
[ -n "$targets" ] || { echo "the fuzz preset built no fuzz target" >&2; exit 1; }
for target in $targets; do
  # The corpus that the fuzzer grows stays in the build tree; the seeds in
  # the repository are only read.
  corpus=$root/build/fuzz/corpus/$target
  mkdir -p "$corpus"
  echo "== fuzzing $target for ${seconds} s" >&2
  if ! (cd "$findings" && "$root/build/fuzz/bin/fuzz_$target" -max_total_time="$seconds" -timeout=10 \
          -rss_limit_mb=2048 -print_final_stats=1 "$corpus" "$root/fuzz/corpus/$target" \
          >"$findings/$target.log" 2>&1); then
    tail -n 60 "$findings/$target.log" >&2
    echo "fuzz_$target found a fault; inputs: $(ls "$findings" | grep -v '\.log$' | tr '\n' ' ')" >&2
    exit 1
  fi
  grep -E '^(#[0-9]+ +DONE|stat::number_of_executed_units)' "$findings/$target.log" >&2 || true
done
