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
memcheck=(valgrind --quiet --error-exitcode=99 --leak-check=full --errors-for-leak-kinds=definite --track-origins=yes
  --suppressions="$PWD/scripts/test-stages/lib/memcheck.supp")

# The tests that a Python driver runs are not run under valgrind, which would
# check only the interpreter; the command that the drivers start is, through
# a script that they start in its place. Its reports go to files of their own,
# so that what the command prints stays as the drivers expect it.
command=$(pwd)/build/native/bin/ostrevan
command_under_memcheck=$(pwd)/build/native/ostrevan-under-memcheck.sh
printf '#!/bin/sh\nexec %s --log-file="$OSTREVAN_MEMCHECK_REPORTS/%%p.log" %s "$@"\n' "${memcheck[*]}" "$command" \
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
# The verdicts are kept in build/native/valgrind/verdicts, each test's output
# beside them.
tests=$(ctest --preset native --show-only=json-v1 |
  MEMCHECK="${memcheck[*]}" COMMAND="$command" COMMAND_UNDER_MEMCHECK="$command_under_memcheck" /usr/bin/python3 -c '
import importlib.util, json, os, sys, unittest
memcheck = os.environ["MEMCHECK"].split()
command, command_under_memcheck = os.environ["COMMAND"], os.environ["COMMAND_UNDER_MEMCHECK"]

def cases(driver, group):
    """The cases of the group as the driver names them (Group.test_...), so
    that each runs as a test of its own; the group whole when the driver has
    no class of that name."""
    sys.path.insert(0, os.path.dirname(driver))
    spec = importlib.util.spec_from_file_location(os.path.basename(driver)[:-3], driver)
    module = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(module)
    group_class = getattr(module, group, None)
    if not (isinstance(group_class, type) and issubclass(group_class, unittest.TestCase)):
        return [group]
    return [group + "." + name for name in unittest.defaultTestLoader.getTestCaseNames(group_class)]

lines = []
for test in json.load(sys.stdin)["tests"]:
    if test["name"] in ("floating_point_environment_test", "host_stack_use_test"):
        continue
    properties = {p["name"]: p["value"] for p in test.get("properties", [])}
    if "large_memory" in properties.get("LABELS", []):
        continue
    program = test["command"]
    directory = properties.get("WORKING_DIRECTORY", os.getcwd())
    skip_code = str(properties.get("SKIP_RETURN_CODE", "-"))
    environment = properties.get("ENVIRONMENT", [])
    driven = os.path.basename(program[0]).startswith("python")
    if not driven:
        # The child of a death test is the program started again, outside valgrind,
        # which sees the features of the processor itself: a path that the
        # processor under valgrind lacks runs there instead of being refused.
        lines.append((True, "\t".join([test["name"], directory, skip_code, "env"] + environment +
                                      ["GTEST_FILTER=-*DeathTest*"] + memcheck + program)))
        continue
    # The Faults group measures the memory and standard descriptors of the
    # command, which under valgrind are those of valgrind.
    if command not in program or test["name"] == "tool_recording_Faults":
        continue
    program = [command_under_memcheck if arg == command else arg for arg in program]
    # Each case of the group on a line of its own: the longest groups take
    # minutes under memcheck, their cases side by side far less.
    group = program[-1]
    for case in cases(program[1], group):
        lines.append((False, "\t".join([test["name"] + case[len(group):], directory, skip_code, "env"] +
                                       environment + program[:-1] + [case])))
# The drivers, which start the command under memcheck hundreds of times, first.
for _, line in sorted(lines, key=lambda line: line[0]):
    print(line)
')
# The tests run $jobs at a time, each with its own log and its own folder
# for the command's reports; a test's line is its verdict: passed, skipped
# or failed (after its log).
results=$(pwd)/build/native/valgrind
rm -rf "$results"
mkdir -p "$results"
run_under_memcheck() {
  local test
  IFS=$'\t' read -r -a test <<<"$1"
  local log=$results/${test[0]}.log reports=$results/${test[0]}.reports status=0 start=$SECONDS
  mkdir -p "$reports"
  (cd "${test[1]}" && OSTREVAN_MEMCHECK_REPORTS=$reports "${test[@]:3}") >"$log" 2>&1 || status=$?
  local took="($((SECONDS - start)) s)"
  if [ "$status" -ne 0 ] && [ "$status" = "${test[2]}" ]; then
    echo "== valgrind: ${test[0]}: skipped $took: $(tail -n 1 "$log")"
  elif [ "$status" -ne 0 ]; then
    tail -n 80 "$log"
    echo "== valgrind: ${test[0]}: failed $took"
  elif [ -n "$(find "$reports" -type f -size +0)" ]; then
    find "$reports" -type f -size +0 -exec cat {} +
    echo "== valgrind: ${test[0]}: failed $took (memcheck's report on the command, above)"
  else
    echo "== valgrind: ${test[0]}: passed $took"
  fi
}
export -f run_under_memcheck
export results
xargs -d '\n' -P "$jobs" -n 1 bash -c 'run_under_memcheck "$1"' _ <<<"$tests" | tee "$results/verdicts" >&2
failed=$(sed -n 's/^== valgrind: \([^:]*\): failed.*/\1/p' "$results/verdicts" | tr '\n' ' ')
if [ -n "$failed" ]; then
  echo "failed under valgrind: $failed" >&2
  exit 1
fi
