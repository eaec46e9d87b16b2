#!/usr/bin/env bash
# Builds the benchmarks, native and for Ostrevan.dll, and runs each briefly so
# that they keep working; the timings here mean nothing (scripts/bench.sh
# gives the real ones). About two minutes on two cores.
set -euo pipefail
cd "$(dirname "$0")/../.."

cmake --preset bench >/dev/null
cmake --build --preset bench
build/bench/bin/bench --benchmark_min_time=0.001 >/dev/null
build/bench/bin/container_bench --benchmark_min_time=0.001 >/dev/null
cmake --preset bench-win32 >/dev/null
cmake --build --preset bench-win32
(cd build/bench-win32/bin && WINEDEBUG=-all wine dll_timing_host.exe >/dev/null)
