#!/usr/bin/env bash
# Times the ostrevan command on a recording of about 1 GB made from the shared
# one (repeated, its channels permuted each time; made in a temporary folder
# and removed at the end), beside the command-line compressors a user would
# compare it with, on the same bytes: zstd -1 on 1 and 4 threads and zstd -d,
# lz4 -1 and lz4 -d, pigz -1 on 4 threads. pack, unpack and verify run on 1,
# 2, 4 and 8 threads. Inputs come from the page cache and outputs go to
# /dev/null. Each round runs every command once, in an order shuffled anew;
# a figure is the median over the rounds, and a ratio the median of the
# rounds' own ratios, so that a slow moment of a shared machine falls on one
# round and not on one command. It ends with each target, its ratio and
# whether it is met. Then the in-process benchmark of the
# recording file beside the codec on the same kind of blocks
# (bench/container_bench.cpp). The EDF rows pack an EDF file of the same
# samples (scripts/make_bench_edf.py) and write it back, beside pack and
# unpack of the raw recording on one thread.
#   scripts/bench-recording.sh [size in bytes, default 1000000000] [rounds, default 5]
set -euo pipefail
cd "$(dirname "$0")/.."

size=${1:-1000000000}
rounds=${2:-5}
recording=../shared/data/eeg-64ch-160hz.i16
[ -e "$recording" ] || { echo "no recording at $recording: bench/sample_recording.py makes it" >&2; exit 1; }
bash scripts/install-deps.sh all
cmake --preset bench >/dev/null
cmake --build --preset bench -j"${OSTREVAN_JOBS:-4}"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
/usr/bin/python3 scripts/make_bench_recording.py "$recording" 64 "$work/recording.i16" "$size"
tool=build/bench/bin/ostrevan
raw=$work/recording.i16
/usr/bin/python3 scripts/make_bench_edf.py "$raw" 64 160 "$work/recording.edf"
"$tool" pack -k 64 -r 160 "$raw" "$work/recording.osr" >/dev/null
zstd -q -1 -T1 -c "$raw" >"$work/recording.zst"
"$tool" pack "$work/recording.edf" "$work/recording-edf.osr" >/dev/null
lz4 -q -1 -c "$raw" >"$work/recording.lz4"
input_bytes=$(stat -c %s "$raw")

# name|command, each reading its input and writing to the standard output or nothing.
commands=()
for threads in 1 2 4 8; do
  commands+=("pack -j$threads|$tool pack -k 64 -r 160 -j $threads $raw -"
             "unpack -j$threads|$tool unpack -j $threads $work/recording.osr -"
             "verify -j$threads|$tool verify -j $threads $work/recording.osr")
done
commands+=("pack edf|$tool pack $work/recording.edf -" "unpack edf|$tool unpack --to edf $work/recording-edf.osr -")
commands+=("zstd -1 -T1|zstd -q -1 -T1 -c $raw" "zstd -1 -T4|zstd -q -1 -T4 -c $raw"
           "zstd -d|zstd -q -d -c $work/recording.zst" "lz4 -1|lz4 -q -1 -c $raw"
           "lz4 -d|lz4 -q -d -c $work/recording.lz4" "pigz -1 -p4|pigz -1 -p 4 -c $raw")
cat "$raw" "$work"/recording.* >/dev/null  # into the page cache

echo "== $(lscpu | sed -n 's/^Model name: *//p'), $(nproc) hardware threads; load before: $(cut -d' ' -f1-3 /proc/loadavg)"
echo "== $input_bytes bytes of samples; $rounds rounds, each command once per round in a shuffled order"
times=$work/times  # round name seconds
: >"$times"
for round in $(seq "$rounds"); do
  while IFS= read -r entry; do
    name=${entry%%|*}
    command=${entry#*|}
    start=$(date +%s.%N)
    $command >/dev/null
    end=$(date +%s.%N)
    echo "$round|$name|$(awk -v s="$start" -v e="$end" 'BEGIN { printf "%.6f", e - s }')" >>"$times"
  done < <(printf '%s\n' "${commands[@]}" | shuf)
done
echo "== load after: $(cut -d' ' -f1-3 /proc/loadavg)"

# Per command: the median rate, and the medians of the per-round ratios to
# its one-thread run and to the compressor a user compares it with.
awk -F'|' -v bytes="$input_bytes" -v rounds="$rounds" '
  function median(list, count,   sorted, i, j, t) {
    for (i = 1; i <= count; i++) sorted[i] = list[i]
    for (i = 2; i <= count; i++) for (j = i; j > 1 && sorted[j - 1] > sorted[j]; j--) {
      t = sorted[j]; sorted[j] = sorted[j - 1]; sorted[j - 1] = t }
    return count % 2 ? sorted[(count + 1) / 2] : (sorted[count / 2] + sorted[count / 2 + 1]) / 2
  }
  function times(name, other,   r, list) {
    for (r = 1; r <= rounds; r++) list[r] = seconds[r, other] / seconds[r, name]
    return median(list, rounds)
  }
  function ratio(name, other) {
    if (!((1, other) in seconds)) return ""
    return sprintf("%6.2fx %s", times(name, other), other)
  }
  function target(what, value, least) {
    printf "%-44s %6.2fx  (at least %sx): %s\n", what, value, least, (value >= least ? "met" : "NOT met")
  }
  { seconds[$1, $2] = $3; if (!($2 in seen)) { seen[$2] = 1; order[++names] = $2 } }
  END {
    split("pack unpack verify", kinds, " ")
    baseline["pack"] = "zstd -1 -T1"; baseline["unpack"] = "zstd -d"
    printf "%-13s %10s  %-16s %s\n", "command", "MB/s", "x 1 thread", "x the compressor"
    for (k = 1; k <= 3; k++) for (t = 1; t <= 8; t *= 2) {
      name = kinds[k] " -j" t
      for (r = 1; r <= rounds; r++) list[r] = bytes / seconds[r, name] / 1e6
      printf "%-13s %10.1f  %-16s %s\n", name, median(list, rounds), ratio(name, kinds[k] " -j1"),
             kinds[k] in baseline ? ratio(name, baseline[kinds[k]]) : ""
    }
    for (k = 1; k <= 2; k++) {
      name = kinds[k] " edf"
      for (r = 1; r <= rounds; r++) list[r] = bytes / seconds[r, name] / 1e6
      printf "%-13s %10.1f  %-16s\n", name, median(list, rounds), ratio(name, kinds[k] " -j1")
    }
    split("zstd -1 -T1|zstd -1 -T4|zstd -d|lz4 -1|lz4 -d|pigz -1 -p4", others, "|")
    for (o = 1; o <= 6; o++) {
      for (r = 1; r <= rounds; r++) list[r] = bytes / seconds[r, others[o]] / 1e6
      printf "%-13s %10.1f\n", others[o], median(list, rounds)
    }
    print "== the targets (medians of the per-round ratios)"
    target("pack -j1 against zstd -1 -T1", times("pack -j1", "zstd -1 -T1"), 8)
    target("unpack -j1 against zstd -d", times("unpack -j1", "zstd -d"), 1.5)
    for (k = 1; k <= 3; k++) {
      target(kinds[k] " -j4 against -j1", times(kinds[k] " -j4", kinds[k] " -j1"), 3.5)
      target(kinds[k] " -j8 against -j1", times(kinds[k] " -j8", kinds[k] " -j1"), 6)
      slower = ""
      for (t = 2; t <= 8; t *= 2)
        if (times(kinds[k] " -j" t, kinds[k] " -j" t / 2) < 1) slower = slower " -j" t
      printf "%-44s %s\n", kinds[k] " never slower with more threads",
             (slower == "" ? "met" : "NOT met: slower at" slower " than at half as many")
    }
  }' "$times"

echo "== one thread in process: the recording file beside the codec"
build/bench/bin/container_bench --benchmark_repetitions=5 --benchmark_enable_random_interleaving=true \
  --benchmark_min_time=0.5 --benchmark_report_aggregates_only=true
