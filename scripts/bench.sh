#!/usr/bin/env bash
# Builds and runs the benchmarks: the native Google Benchmark suite (the
# codec and each of its paths beside its plain version, LZ4 (alone, and
# decoding followed by a plain loop to the same doubles), zstd-1, memcpy and
# memset, with a summary table at the end), then Ostrevan.dll's timing host
# under Wine beside the plain codec built for 32 bits (the DLL as it is, then
# built to take no set richer than SSSE3 and than SSE2, as on processors
# without AVX2), and last the size ratios beside zstd and FLAC on the
# recording (bench/size_ratios.py).
#   scripts/bench.sh [extra Google Benchmark flags]
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh all
cmake --preset bench >/dev/null
cmake --build --preset bench
for preset in bench-win32 bench-win32-ssse3 bench-win32-sse2; do
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset"
done

echo "== native x86-64: $(lscpu | sed -n 's/^Model name: *//p'), $(nproc) cores" >&2
# Repetitions of all benchmarks run in a random order, so that a change in the
# machine's state over the run falls on the codec and its baselines alike.
build/bench/bin/bench --benchmark_repetitions=9 --benchmark_enable_random_interleaving=true \
  --benchmark_min_time=0.2 --benchmark_report_aggregates_only=true "$@"

for build in bench-win32 bench-win32-ssse3 bench-win32-sse2; do
  case $build in
    bench-win32) echo "== Ostrevan.dll under Wine" >&2 ;;
    *) echo "== Ostrevan.dll under Wine, taking no set richer than ${build#bench-win32-}" >&2 ;;
  esac
  (cd "build/$build/bin" && WINEDEBUG=-all wine dll_timing_host.exe)
done

echo "== size beside zstd and FLAC" >&2
recording=../shared/data/eeg-64ch-160hz.i16
if [ -e "$recording" ]; then
  cmake --preset native >/dev/null && cmake --build --preset native --target ostrevan >/dev/null
  /usr/bin/python3 bench/size_ratios.py build/native/bin/libostrevan.so.1 "$recording" 64
else
  echo "skipped: $recording is not beside the project" >&2
fi
