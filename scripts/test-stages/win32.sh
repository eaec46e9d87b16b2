#!/usr/bin/env bash
# Ostrevan.dll for 32-bit Windows: its build, and its tests under Wine, the
# DLL loaded by file name as hosts load it, once on each coding path this
# processor has. The tests that no coding path changes (label any_path: the
# thousands of loads and unloads, the export tables, the stack measured on
# the best path) run once, on the best path.
set -euo pipefail
cd "$(dirname "$0")/../.."
source scripts/test-stages/lib/builds.sh

bash scripts/install-deps.sh windows
build_preset win32
status=0
ctest --preset win32 --parallel "$jobs" -L any_path || status=1
on_each_path win32 ctest --preset win32 --parallel "$jobs" -LE any_path || status=1
exit "$status"
