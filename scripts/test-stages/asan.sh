#!/usr/bin/env bash
# The whole native test suite built with AddressSanitizer and
# UndefinedBehaviorSanitizer (GoogleTest included); any report fails it.
set -euo pipefail
cd "$(dirname "$0")/../.."

cmake --preset asan >/dev/null
cmake --build --preset asan
ctest --preset asan
