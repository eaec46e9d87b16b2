#!/usr/bin/env bash
# The native test suite under valgrind's memcheck: every test that ctest
# knows runs as ctest would run it (its working directory and environment),
# under valgrind; any memory error or definite leak in any of them fails the
# stage. A test that exits with its skip code (SKIP_RETURN_CODE) skipped, as
# under ctest.
set -euo pipefail
cd "$(dirname "$0")/../.."

cmake --preset native >/dev/null
cmake --build --preset native

# Each test as its name, its working directory, its skip code (or -) and the
# command to run, separated by tabs, one to a line. valgrind models neither the SSE control
# register's exception masks and flush modes nor the x87 control word, so the
# test of the floating-point environment runs only natively, and so does the
# test of the largest block, whose gigabytes valgrind would take hours over;
# nor does the stack test, which measures by writing below the stack pointer,
# as memcheck rightly reports.
tests=$(ctest --preset native --show-only=json-v1 | python3 -c '
import json, os, sys
memcheck = ["valgrind", "--quiet", "--error-exitcode=99", "--leak-check=full",
            "--errors-for-leak-kinds=definite", "--track-origins=yes"]
for test in json.load(sys.stdin)["tests"]:
    if test["name"] in ("floating_point_environment_test", "host_stack_use_test"):
        continue
    properties = {p["name"]: p["value"] for p in test.get("properties", [])}
    if "large_memory" in properties.get("LABELS", []):
        continue
    directory = properties.get("WORKING_DIRECTORY", os.getcwd())
    skip_code = str(properties.get("SKIP_RETURN_CODE", "-"))
    command = ["env"] + properties.get("ENVIRONMENT", []) + memcheck + test["command"]
    print("\t".join([test["name"], directory, skip_code] + command))
')
log=$(pwd)/build/native/valgrind.log
failed=()
while IFS=$'\t' read -r -a test; do
  echo "== valgrind: ${test[0]}" >&2
  status=0
  (cd "${test[1]}" && "${test[@]:3}") >"$log" 2>&1 || status=$?
  if [ "$status" -ne 0 ] && [ "$status" = "${test[2]}" ]; then
    echo "skipped: $(tail -n 1 "$log")" >&2
  elif [ "$status" -ne 0 ]; then
    tail -n 80 "$log" >&2
    failed+=("${test[0]}")
  fi
done <<<"$tests"
if [ ${#failed[@]} -ne 0 ]; then
  echo "failed under valgrind: ${failed[*]}" >&2
  exit 1
fi
