#!/usr/bin/env bash
# Runs every test: the native build's, then Ostrevan.dll's (32 and 64 bits) under Wine.
# Installs what a fresh Debian 12 machine lacks first.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh all

for preset in native win32 win64; do
  echo "== $preset" >&2
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset"
  ctest --preset "$preset"
done

# Further stages (sanitizer builds, other targets, ...), one script each;
# every stage runs, and the command fails at the end if any of them failed.
failed=()
for stage in scripts/test-stages/*.sh; do
  [ -e "$stage" ] || continue
  echo "== $stage" >&2
  bash "$stage" || failed+=("$stage")
done
if [ ${#failed[@]} -ne 0 ]; then
  echo "failed stages: ${failed[*]}" >&2
  exit 1
fi
