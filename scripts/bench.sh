#!/usr/bin/env bash
# Builds and runs the benchmarks: the native Google Benchmark suite (the
# codec and each of its paths beside its plain version, LZ4 (alone, and
# decoding followed by a plain loop to the same doubles), zstd-1, Blosc (lz4,
# clevel 5, byte shuffle, one thread; beside decoding to int16 samples),
# memcpy and memset, with summary tables at the end), then Ostrevan.dll's
# timing host under Wine beside the plain codec built for 32 bits, from one
# test-support build of the DLL: on the path it chooses itself, then forced
# (OSTREVAN_FORCE_PATH) to each poorer path this processor runs, as on
# processors without the richer sets; and last the size ratios beside zstd
# and FLAC on the recording (bench/size_ratios.py). Each library is built
# once: the native one in the bench preset's build, the DLL in bench-win32's.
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

# The DLL of a test-support build looks OSTREVAN_FORCE_PATH up in the
# environment on every call, which the DLL as hosts get it does not: its own
# choice is timed with that look-up and nothing forced, then the paths a
# processor without the richest set takes, richer first.
dll=build/bench-win32/bin
echo "== Ostrevan.dll under Wine, on the path it chooses" >&2
(cd $dll && env -u OSTREVAN_FORCE_PATH WINEDEBUG=-all wine dll_timing_host.exe)
for path in $(cd $dll && WINEDEBUG=-all wine list_coding_paths.exe | tr -d '\r' | tac | sed 1d); do
  [ "$path" = portable ] && continue
  echo "== Ostrevan.dll under Wine, forced to the $path path" >&2
  (cd $dll && OSTREVAN_FORCE_PATH=$path WINEDEBUG=-all wine dll_timing_host.exe)
done
echo "== the compact stage beside Blosc, zstd, xz and FLAC, on every recording at hand" >&2
uptime >&2
build/bench/bin/compact_bench --benchmark_min_time=0.2

echo "== size beside zstd and FLAC" >&2
recording=../shared/data/eeg-64ch-160hz.i16
if [ -e "$recording" ]; then
  /usr/bin/python3 bench/size_ratios.py build/bench/bin/libostrevan.so.1 "$recording" 64
else
  echo "skipped: $recording is not beside the project (bench/sample_recording.py makes it)" >&2
fi
