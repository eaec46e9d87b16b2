#!/usr/bin/env bash
# Builds Ostrevan.dll and runs a small Windows host under Wine that loads it
# by file name, packs a block and unpacks it again.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh windows
cmake --preset win32 >/dev/null
cmake --build --preset win32 --target load_by_name
cd build/win32/bin
echo "== $(pwd)/Ostrevan.dll, loaded by examples/load_by_name.c under Wine" >&2
WINEDEBUG=-all wine load_by_name.exe
