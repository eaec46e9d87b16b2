#!/usr/bin/env bash
# The whole native test suite built with ThreadSanitizer, among it the tests
# in which many threads pack and unpack at once; any report fails it.
set -euo pipefail
cd "$(dirname "$0")/../.."
source scripts/test-stages/lib/builds.sh

build_preset tsan
# Debian's python3 is not built with the sanitizer, so it cannot load the
# instrumented library through ctypes; the native run covers that example.
# The test of the largest block needs more memory than a sanitizer can add
# to; the native run covers it.
ctest --preset tsan --parallel "$jobs" -E '^example_python_ctypes$' -LE large_memory
