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

selected=()
for name in "$@"; do
  case "$name" in
    -h | --help) usage ;;
    quick)
      export OSTREVAN_TEST_PATHS=best
      selected+=(native win32)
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
