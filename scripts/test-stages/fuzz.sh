#!/usr/bin/env bash
# Builds the libFuzzer programs with clang (AddressSanitizer and
# UndefinedBehaviorSanitizer) and fuzzes each one for a bounded time, starting
# from its seed corpus. Any finding fails the stage; the input that caused it
# is left in build/fuzz/findings/TARGET/ and named in the log.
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
# The targets fuzz side by side, $jobs at a time, each for its full time and
# with a folder of its own for what it finds.
fuzz_one() {
  local target=$1
  # The corpus that the fuzzer grows stays in the build tree; the seeds in
  # the repository are only read.
  local corpus=$root/build/fuzz/corpus/$target found=$findings/$target
  mkdir -p "$corpus" "$found"
  if ! (cd "$found" && "$root/build/fuzz/bin/fuzz_$target" -max_total_time="$seconds" -timeout=10 \
          -rss_limit_mb=2048 -print_final_stats=1 "$corpus" "$root/fuzz/corpus/$target" \
          >"$findings/$target.log" 2>&1); then
    tail -n 60 "$findings/$target.log"
    echo "fuzz_$target found a fault; inputs in $found: $(ls "$found" | tr '\n' ' ')"
    return 1
  fi
  echo "== fuzzed $target for ${seconds} s: $(grep -E '^(#[0-9]+ +DONE|stat::number_of_executed_units)' \
    "$findings/$target.log" | tr '\n' ' ')"
}
export -f fuzz_one
export root findings seconds
echo "== fuzzing $(echo $targets) for ${seconds} s each, $jobs at a time" >&2
printf '%s\n' $targets | xargs -P "$jobs" -n 1 bash -c 'fuzz_one "$1"' _ >&2
