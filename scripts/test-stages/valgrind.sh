#!/usr/bin/env bash
# The native test suite under valgrind's memcheck: every test that ctest
# knows runs as ctest would run it, under valgrind; any memory error or
# definite leak in any of them fails the stage.
set -euo pipefail
cd "$(dirname "$0")/../.."

cmake --preset native >/dev/null
cmake --build --preset native

# Each test as its name and command line, separated by tabs, one to a line.
tests=$(ctest --preset native --show-only=json-v1 | python3 -c '
import json, sys
for test in json.load(sys.stdin)["tests"]:
    print("\t".join([test["name"]] + test["command"]))
')
log=build/native/valgrind.log
failed=()
while IFS=$'\t' read -r -a test; do
  echo "== valgrind: ${test[0]}" >&2
  if ! valgrind --quiet --error-exitcode=99 --leak-check=full --errors-for-leak-kinds=definite \
                --track-origins=yes "${test[@]:1}" >"$log" 2>&1; then
    tail -n 80 "$log" >&2
    failed+=("${test[0]}")
  fi
done <<<"$tests"
if [ ${#failed[@]} -ne 0 ]; then
  echo "failed under valgrind: ${failed[*]}" >&2
  exit 1
fi
