#!/usr/bin/env bash
# The whole native test suite built with ThreadSanitizer, among it the tests
# in which many threads pack and unpack at once; any report fails it.
set -euo pipefail
cd "$(dirname "$0")/../.."

cmake --preset tsan >/dev/null
cmake --build --preset tsan
ctest --preset tsan
