#!/usr/bin/env bash
# Times the ostrevan command on a recording of about 1 GB made from the shared
# one (repeated, its channels permuted each time; made in a temporary folder
# and removed at the end): pack and unpack on 1 and on 4 threads, the input
# read from the page cache and the output thrown away, best of three runs.
# Then the in-process benchmark of the recording file beside the codec on the
# same kind of blocks (bench/container_bench.cpp).
#   scripts/bench-recording.sh [size in bytes, default 1000000000]
set -euo pipefail
cd "$(dirname "$0")/.."

size=${1:-1000000000}
recording=../shared/data/eeg-64ch-160hz.i16
[ -e "$recording" ] || { echo "no recording at $recording" >&2; exit 1; }
bash scripts/install-deps.sh all
cmake --preset bench >/dev/null
cmake --build --preset bench

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
/usr/bin/python3 scripts/make_bench_recording.py "$recording" 64 "$work/recording.i16" "$size"
tool=build/bench/bin/ostrevan
"$tool" pack -k 64 -r 160 "$work/recording.i16" "$work/recording.osr" >/dev/null
cat "$work/recording.i16" "$work/recording.osr" >/dev/null  # into the page cache
input_bytes=$(stat -c %s "$work/recording.i16")

# Seconds of the fastest of three runs of "$@".
best_of_three() {
  local best="" run
  for _ in 1 2 3; do
    run=$( { TIMEFORMAT=%R; time "$@" >/dev/null; } 2>&1 )
    best=$(awk -v t="$run" -v b="$best" 'BEGIN { print (b == "" || t < b) ? t : b }')
  done
  echo "$best"
}

echo "== $(lscpu | sed -n 's/^Model name: *//p'), $(nproc) hardware threads; $input_bytes bytes of samples" >&2
declare -A seconds
for threads in 1 4; do
  seconds[pack$threads]=$(best_of_three "$tool" pack -k 64 -r 160 -j "$threads" "$work/recording.i16" -)
  seconds[unpack$threads]=$(best_of_three "$tool" unpack -j "$threads" "$work/recording.osr" -)
done
for work_kind in pack unpack; do
  one=${seconds[${work_kind}1]}
  four=${seconds[${work_kind}4]}
  awk -v w="$work_kind" -v b="$input_bytes" -v one="$one" -v four="$four" 'BEGIN {
    printf "%-7s 1 thread %7.1f MB/s   4 threads %7.1f MB/s   %.2fx\n", w, b / one / 1e6, b / four / 1e6, one / four }'
done

echo "== one thread in process: the recording file beside the codec" >&2
build/bench/bin/container_bench --benchmark_repetitions=5 --benchmark_enable_random_interleaving=true \
  --benchmark_min_time=0.5 --benchmark_report_aggregates_only=true
