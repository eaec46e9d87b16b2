#!/usr/bin/env bash
# Builds and runs the benchmarks: the native Google Benchmark suite (the
# codec and each of its paths beside its plain version, LZ4 (alone, and
# decoding followed by a plain loop to the same doubles), zstd-1, Blosc (lz4,
# clevel 5, byte shuffle, one thread; beside decoding to int16 samples),
# memcpy and memset, with summary tables at the end), then Ostrevan.dll's timing host
# under Wine beside the plain codec built for 32 bits, once on each coding
# path this processor runs (OSTREVAN_FORCE_PATH; the richest is what hosts
# get), and last the size ratios beside zstd and FLAC on the
# recording (bench/size_ratios.py).
#   scripts/bench.sh [extra Google Benchmark flags]
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh all
cmake --preset bench >/dev/null
cmake --build --preset bench
cmake --preset bench-win32 >/dev/null
cmake --build --preset bench-win32

echo "== native x86-64: $(lscpu | sed -n 's/^Model name: *//p'), $(nproc) cores" >&2
# Repetitions of all benchmarks run in a random order, so that a change in the
# machine's state over the run falls on the codec and its baselines alike.
build/bench/bin/bench --benchmark_repetitions=9 --benchmark_enable_random_interleaving=true \
  --benchmark_min_time=0.2 --benchmark_report_aggregates_only=true "$@"

# The paths this processor runs, richest first: the same order as before.
for path in $(cd build/bench-win32/bin && WINEDEBUG=-all wine list_coding_paths.exe | tr -d '\r' | tac); do
  [ "$path" = portable ] && continue
  echo "== Ostrevan.dll under Wine, on the $path path" >&2
  (cd build/bench-win32/bin && OSTREVAN_FORCE_PATH=$path WINEDEBUG=-all wine dll_timing_host.exe)
done

echo "== size beside zstd and FLAC" >&2
recording=../shared/data/eeg-64ch-160hz.i16
if [ -e "$recording" ]; then
  cmake --preset native >/dev/null && cmake --build --preset native --target ostrevan >/dev/null
  /usr/bin/python3 bench/size_ratios.py build/native/bin/libostrevan.so.1 "$recording" 64
else
  echo "skipped: $recording is not beside the project (bench/sample_recording.py makes it)" >&2
fi
