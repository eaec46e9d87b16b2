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

failed=()
timings=()
for name in "${selected[@]}"; do
  echo "== $name" >&2
  start=$SECONDS
  bash "scripts/test-stages/$name.sh" || failed+=("$name")
  timings+=("$(printf '%-12s %4d s' "$name" $((SECONDS - start)))")
done
printf '%s\n' "${timings[@]}" >&2
if [ ${#failed[@]} -ne 0 ]; then
  echo "failed stages: ${failed[*]}" >&2
  exit 1
fi
