#!/usr/bin/env bash
# Builds and runs the benchmarks: the native Google Benchmark suite (the
# codec and each of its paths beside its plain version, LZ4 (alone, and
# decoding followed by a plain loop to the same doubles), zstd-1, Blosc (lz4,
# clevel 5, byte shuffle, one thread; beside decoding to int16 samples),
# memcpy and memset, with summary tables at the end), then Ostrevan.dll's
# timing host under Wine beside the plain codec built for 32 bits: the DLL as
# hosts get it, then forced (OSTREVAN_FORCE_PATH, a test-support build) to
# each poorer path this processor runs, as on processors without the richer
# sets; and last the size ratios beside zstd and FLAC on the recording
# (bench/size_ratios.py).
#   scripts/bench.sh [extra Google Benchmark flags]
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh all
cmake --preset bench >/dev/null
cmake --build --preset bench
for preset in bench-win32 bench-win32-forced; do
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset"
done

echo "== native x86-64: $(lscpu | sed -n 's/^Model name: *//p'), $(nproc) cores" >&2
# Repetitions of all benchmarks run in a random order, so that a change in the
# machine's state over the run falls on the codec and its baselines alike.
build/bench/bin/bench --benchmark_repetitions=9 --benchmark_enable_random_interleaving=true \
  --benchmark_min_time=0.2 --benchmark_report_aggregates_only=true "$@"

echo "== Ostrevan.dll under Wine" >&2
(cd build/bench-win32/bin && WINEDEBUG=-all wine dll_timing_host.exe)
# The paths a processor without the richest set takes, richer first, in a
# test-support build: it reads the environment on every call, which the DLL
# as hosts get it does not, so its own choice is timed above.
forced=build/bench-win32-forced/bin
for path in $(cd $forced && WINEDEBUG=-all wine list_coding_paths.exe | tr -d '\r' | tac | sed 1d); do
  [ "$path" = portable ] && continue
  echo "== Ostrevan.dll under Wine, forced to the $path path" >&2
  (cd $forced && OSTREVAN_FORCE_PATH=$path WINEDEBUG=-all wine dll_timing_host.exe)
done
echo "== the compact stage beside Blosc, zstd, xz and FLAC, on every recording at hand" >&2
uptime >&2
build/bench/bin/compact_bench --benchmark_min_time=0.2

echo "== size beside zstd and FLAC" >&2
recording=../shared/data/eeg-64ch-160hz.i16
if [ -e "$recording" ]; then
  cmake --preset native >/dev/null && cmake --build --preset native --target ostrevan >/dev/null
  /usr/bin/python3 bench/size_ratios.py build/native/bin/libostrevan.so.1 "$recording" 64
else
  echo "skipped: $recording is not beside the project (bench/sample_recording.py makes it)" >&2
fi
