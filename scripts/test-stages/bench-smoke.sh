#!/usr/bin/env bash
# Builds the benchmarks, native and for Ostrevan.dll, in the native and win32
# builds the other stages share, and runs each briefly so that they keep
# working; the timings here mean nothing (scripts/bench.sh gives the real
# ones).
set -euo pipefail
cd "$(dirname "$0")/../.."
source scripts/test-stages/lib/builds.sh

build_preset native -DOSTREVAN_BUILD_BENCHMARKS=ON -- bench container_bench compact_bench
build/native/bin/bench --benchmark_min_time=0.001 >/dev/null
build/native/bin/container_bench --benchmark_min_time=0.001 >/dev/null
# The cut alone: its slow coders (zstd 19, xz) take a second on the whole recording.
build/native/bin/compact_bench --benchmark_min_time=0.001 --benchmark_filter='^cut/' >/dev/null
bash scripts/install-deps.sh windows
build_preset win32 -DOSTREVAN_BUILD_BENCHMARKS=ON -- dll_timing_host
(cd build/win32/bin && wine dll_timing_host.exe >/dev/null)
