#!/usr/bin/env bash
# Runs the tests: every stage in scripts/test-stages/ (one file each), or the
# stages named. Installs what a fresh Debian 12 machine lacks first.
#   bash scripts/test.sh                  every stage: what CI runs
#   bash scripts/test.sh native python    those stages
#   bash scripts/test.sh quick            the native build and its tests and
#                                         Ostrevan.dll's under Wine, on the
#                                         processor's best coding path: the
#                                         run after every change
# Every stage named runs; the command fails at the end if any of them failed,
# and prints how long each one took.
set -euo pipefail
cd "$(dirname "$0")/.."

# The builds every other stage leans on first, then the rest by name.
stages=()
for file in scripts/test-stages/*.sh; do
  name=${file##*/}
  name=${name%.sh}
  case "$name" in native | win32 | win64) ;; *) stages+=("$name") ;; esac
done
for name in win64 win32 native; do
  [ -e "scripts/test-stages/$name.sh" ] && stages=("$name" "${stages[@]}")
done

usage() {
  echo "usage: $0 [stage ...]" >&2
  echo "stages: ${stages[*]}, or quick (native and win32 on the best coding path)" >&2
  exit 2
}

# quick: the native and win32 stages on the best path, the native tests
# running while the DLL builds.
quick() {
  source scripts/test-stages/lib/builds.sh
  export OSTREVAN_TEST_PATHS=best
  bash scripts/install-deps.sh all
  local start=$SECONDS native_log=build/quick-native-tests.log native_tests status=0
  echo "== native" >&2
  build_preset native
  mkdir -p build
  ctest --preset native --parallel "$jobs" >"$native_log" 2>&1 &
  native_tests=$!
  echo "== win32" >&2
  build_preset win32 && ctest --preset win32 --parallel "$jobs" || status=1
  wait "$native_tests" || status=1
  echo "== native tests" >&2
  cat "$native_log"
  echo "quick: $((SECONDS - start)) s" >&2
  [ "$status" -eq 0 ] || echo "quick: failed" >&2
  return "$status"
}

selected=()
for name in "$@"; do
  case "$name" in
    -h | --help) usage ;;
    quick)
      [ $# -eq 1 ] || { echo "$0: quick runs alone" >&2; usage; }
      quick
      exit
      ;;
    *)
      [ -e "scripts/test-stages/$name.sh" ] || { echo "$0: no stage '$name'" >&2; usage; }
      selected+=("$name")
      ;;
  esac
done
[ ${#selected[@]} -ne 0 ] || selected=("${stages[@]}")

bash scripts/install-deps.sh all
source scripts/test-stages/lib/builds.sh

failed=()
timings=()
# finished NAME STATUS SECONDS: a stage's verdict and time for the summary.
finished() {
  [ "$2" -eq 0 ] || failed+=("$1")
  timings+=("$(printf '%-12s %4d s' "$1" "$3")")
}

# Where the cores allow several stages at once, each with its $jobs jobs,
# that many run side by side. The longest (valgrind, the sanitizers, the
# Windows and Python stages, the fuzzers) start first, longest first, the
# others in order as slots free up, so that no long stage starts last. The
# trees they share are built by one stage at a time (holding_build). Each
# stage's output goes to a log of its own, printed whole in the stages' order
# once it and those before it have ended. Otherwise the stages run one after
# the other, their output as it comes.
at_once=$((cores / jobs))
if [ "$at_once" -lt 2 ] || [ ${#selected[@]} -lt 2 ]; then
  for name in "${selected[@]}"; do
    echo "== $name" >&2
    start=$SECONDS
    status=0
    bash "scripts/test-stages/$name.sh" || status=$?
    finished "$name" "$status" $((SECONDS - start))
  done
else
  logs=build/stage-logs
  rm -rf "$logs"
  mkdir -p "$logs"
  # The stages under Wine share its prefix: made once, before any of them
  # could make it at the same time.
  wineboot --init
  order=()
  for name in valgrind asan tsan win32 python fuzz win64; do
    if [[ " ${selected[*]} " == *" $name "* ]]; then order+=("$name"); fi
  done
  for name in "${selected[@]}"; do
    if [[ " ${order[*]} " != *" $name "* ]]; then order+=("$name"); fi
  done
  # Each stage in a process group of its own, so that an interrupted run
  # ends every stage it started and all that they started.
  set -m
  trap 'kill -TERM $(printf -- "-%s " "${!stage_of[@]}") 2>/dev/null; exit 130' INT TERM
  declare -A stage_of=() began=() ended=()
  started=0
  printed=0
  echo "== ${#order[@]} stages, $at_once at a time, each with $jobs jobs: ${order[*]}" >&2
  while [ "$printed" -lt ${#selected[@]} ]; do
    while [ "$started" -lt ${#order[@]} ] && [ ${#stage_of[@]} -lt "$at_once" ]; do
      name=${order[started]}
      bash "scripts/test-stages/$name.sh" >"$logs/$name.log" 2>&1 </dev/null &
      stage_of[$!]=$name
      began[$name]=$SECONDS
      started=$((started + 1))
    done
    status=0
    wait -n -p pid "${!stage_of[@]}" || status=$?
    name=${stage_of[$pid]}
    unset "stage_of[$pid]"
    ended[$name]="$status $((SECONDS - ${began[$name]}))"
    while [ "$printed" -lt ${#selected[@]} ] && [ -n "${ended[${selected[printed]}]:-}" ]; do
      name=${selected[printed]}
      echo "== $name" >&2
      cat "$logs/$name.log" >&2
      finished "$name" ${ended[$name]}
      printed=$((printed + 1))
    done
  done
  set +m
  trap - INT TERM
fi
printf '%s\n' "${timings[@]}" >&2
if [ ${#failed[@]} -ne 0 ]; then
  echo "failed stages: ${failed[*]}" >&2
  exit 1
fi
