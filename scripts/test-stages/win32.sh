#!/usr/bin/env bash
# Ostrevan.dll for 32-bit Windows: its build, and its tests under Wine, the
# DLL loaded by file name as hosts load it, once on each coding path this
# processor has.
set -euo pipefail
cd "$(dirname "$0")/../.."
source scripts/test-stages/lib/builds.sh

bash scripts/install-deps.sh windows
build_preset win32
on_each_path win32 ctest --preset win32 --parallel "$jobs"
