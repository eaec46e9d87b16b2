#!/usr/bin/env bash
# The native test suite under valgrind's memcheck: every test that ctest
# knows runs as ctest would run it (its working directory and environment),
# under valgrind; any memory error or definite leak in any of them fails the
# stage.
set -euo pipefail
cd "$(dirname "$0")/../.."

cmake --preset native >/dev/null
cmake --build --preset native

# Each test as its name, its working directory and the command to run,
# separated by tabs, one to a line. valgrind models neither the SSE control
# register's exception masks and flush modes nor the x87 control word, so the
# test of the floating-point environment runs only natively, and so does the
# test of the largest block, whose gigabytes valgrind would take hours over.
tests=$(ctest --preset native --show-only=json-v1 | python3 -c '
import json, os, sys
memcheck = ["valgrind", "--quiet", "--error-exitcode=99", "--leak-check=full",
            "--errors-for-leak-kinds=definite", "--track-origins=yes"]
for test in json.load(sys.stdin)["tests"]:
    if test["name"] == "floating_point_environment_test":
        continue
    properties = {p["name"]: p["value"] for p in test.get("properties", [])}
    if "large_memory" in properties.get("LABELS", []):
        continue
    directory = properties.get("WORKING_DIRECTORY", os.getcwd())
    command = ["env"] + properties.get("ENVIRONMENT", []) + memcheck + test["command"]
    print("\t".join([test["name"], directory] + command))
')
log=$(pwd)/build/native/valgrind.log
failed=()
while IFS=$'\t' read -r -a test; do
  echo "== valgrind: ${test[0]}" >&2
  if ! (cd "${test[1]}" && "${test[@]:2}") >"$log" 2>&1; then
    tail -n 80 "$log" >&2
    failed+=("${test[0]}")
  fi
done <<<"$tests"
if [ ${#failed[@]} -ne 0 ]; then
  echo "failed under valgrind: ${failed[*]}" >&2
  exit 1
fi
