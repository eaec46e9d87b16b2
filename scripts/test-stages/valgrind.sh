#!/usr/bin/env bash
# The native test suite under valgrind's memcheck: every test that ctest
# knows runs as ctest would run it (its working directory and environment),
# under valgrind; any memory error or definite leak in any of them fails the
# stage. A test that exits with its skip code (SKIP_RETURN_CODE) skipped, as
# under ctest.
set -euo pipefail
cd "$(dirname "$0")/../.."
source scripts/test-stages/lib/builds.sh

build_preset native
memcheck=(valgrind --quiet --error-exitcode=99 --leak-check=full --errors-for-leak-kinds=definite --track-origins=yes)

# The tests that a Python driver runs are not run under valgrind, which would
# check only the interpreter; the command that the drivers start is, through
# a script that they start in its place. Its reports go to files of their own,
# so that what the command prints stays as the drivers expect it.
command=$(pwd)/build/native/bin/ostrevan
command_under_memcheck=$(pwd)/build/native/ostrevan-under-memcheck.sh
command_reports=$(pwd)/build/native/memcheck-reports
rm -rf "$command_reports"
mkdir -p "$command_reports"
printf '#!/bin/sh\nexec %s --log-file=%s/%%p.log %s "$@"\n' "${memcheck[*]}" "$command_reports" "$command" \
  >"$command_under_memcheck"
chmod +x "$command_under_memcheck"

# Each test as its name, its working directory, its skip code (or -) and the
# command to run, separated by tabs, one to a line. valgrind models neither the SSE control
# register's exception masks and flush modes nor the x87 control word, so the
# test of the floating-point environment runs only natively, and so does the
# test of the largest block, whose gigabytes valgrind would take hours over;
# nor does the stack test, which measures by writing below the stack pointer,
# as memcheck rightly reports. The Python programs that load the library
# themselves run natively only: the C tests check the library under memcheck.
tests=$(ctest --preset native --show-only=json-v1 |
  MEMCHECK="${memcheck[*]}" COMMAND="$command" COMMAND_UNDER_MEMCHECK="$command_under_memcheck" /usr/bin/python3 -c '
import json, os, sys
memcheck = os.environ["MEMCHECK"].split()
command, command_under_memcheck = os.environ["COMMAND"], os.environ["COMMAND_UNDER_MEMCHECK"]
for test in json.load(sys.stdin)["tests"]:
    if test["name"] in ("floating_point_environment_test", "host_stack_use_test"):
        continue
    properties = {p["name"]: p["value"] for p in test.get("properties", [])}
    if "large_memory" in properties.get("LABELS", []):
        continue
    program = test["command"]
    if os.path.basename(program[0]).startswith("python"):
        if command not in program:
            continue
        program = [command_under_memcheck if arg == command else arg for arg in program]
    else:
        program = memcheck + program
    directory = properties.get("WORKING_DIRECTORY", os.getcwd())
    skip_code = str(properties.get("SKIP_RETURN_CODE", "-"))
    print("\t".join([test["name"], directory, skip_code, "env"] + properties.get("ENVIRONMENT", []) + program))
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
  for report in "$command_reports"/*.log; do
    [ -s "$report" ] || continue
    cat "$report" >&2
    failed+=("${test[0]}")
    break
  done
  rm -f "$command_reports"/*.log
done <<<"$tests"
if [ ${#failed[@]} -ne 0 ]; then
  echo "failed under valgrind: ${failed[*]}" >&2
  exit 1
fi
