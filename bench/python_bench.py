#!/usr/bin/env python3
"""Speed of the Python package: its calls beside the C++ calls on the same
blocks of the recording, threads packing side by side, and a Dask reduction
over a Zarr array of the recording with one worker and with four.

    PYTHONPATH=build/python/python /usr/bin/python3 bench/python_bench.py [--bench build/bench/bin/bench]

Needs the python preset built (or the wheel installed), the bench preset for
the C++ side, and the recording beside the project (../shared/data; a clone
lacks it, and bench/sample_recording.py makes it). The C++
benchmark and the Python timings run in turns, round after round; each
figure is the best of its rounds.
"""
import argparse
import concurrent.futures
import json
import pathlib
import subprocess
import sys
import tempfile
import time

import numpy as np

import ostrevan

PROJECT = pathlib.Path(__file__).resolve().parents[1]
RECORDING = PROJECT.parent / "shared" / "data" / "eeg-64ch-160hz.i16"
CHANNELS, FRAMES = 64, 4096
# The C++ benchmarks over the same blocks: every whole block of 4096 frames of
# the recording (tests/support/inputs.h), each call as the Python one makes it.
CXX_BENCHMARKS = {"compress": "encode/ostrevan/eeg-64x4096", "decompress": "decode/checked/eeg-64x4096",
                  "decompress_samples": "decode/samples/eeg-64x4096"}


def best_time(call, seconds=0.3):
    """Seconds per call, the best of batches that take about `seconds` each."""
    count = 1
    while True:
        start = time.perf_counter()
        for _ in range(count):
            call()
        elapsed = time.perf_counter() - start
        if elapsed > seconds / 5:
            break
        count *= 2
    best = elapsed / count
    for _ in range(4):
        start = time.perf_counter()
        for _ in range(count):
            call()
        best = min(best, (time.perf_counter() - start) / count)
    return best


def cxx_times(bench):
    """Seconds per block for each of CXX_BENCHMARKS, from one run of the C++ benchmark."""
    with tempfile.NamedTemporaryFile(suffix=".json") as out:
        pattern = "^(" + "|".join(CXX_BENCHMARKS.values()) + ")$"
        subprocess.run([bench, f"--benchmark_filter={pattern}", "--benchmark_repetitions=5",
                        "--benchmark_min_time=0.1", f"--benchmark_out={out.name}", "--benchmark_out_format=json"],
                       check=True, stdout=subprocess.DEVNULL)
        runs = json.load(open(out.name))["benchmarks"]
    times = {}
    for call, name in CXX_BENCHMARKS.items():
        found = [r for r in runs if r.get("run_name") == name and r.get("run_type") == "iteration"]
        if not found:
            raise SystemExit(f"{bench} has no benchmark {name}")
        blocks = len(RECORDING.read_bytes()) // (2 * CHANNELS * FRAMES)
        times[call] = min(r["real_time"] for r in found) * 1e-6 / blocks  # reported in microseconds
    return times


def python_times(blocks, streams):
    values = np.empty((CHANNELS + 1, FRAMES))
    samples = np.empty((FRAMES, CHANNELS), np.int16)

    # Each result is dropped before the next call, as a loop over blocks
    # that uses each one does; the C++ calls write to one buffer throughout.
    def each_block(call):
        def run():
            for b in range(len(blocks)):
                call(b)
        return run

    per_block = {
        "compress": each_block(lambda b: ostrevan.compress(blocks[b])),
        "decompress": each_block(lambda b: ostrevan.decompress(streams[b], CHANNELS, FRAMES)),
        "decompress, out=": each_block(lambda b: ostrevan.decompress(streams[b], CHANNELS, FRAMES, out=values)),
        "decompress_samples": each_block(lambda b: ostrevan.decompress_samples(streams[b], CHANNELS, FRAMES,
                                                                                out=samples)),
    }
    return {name: best_time(call) / len(blocks) for name, call in per_block.items()}


def block_speed(bench, rounds):
    recording = np.fromfile(RECORDING, dtype="<i2").reshape(-1, CHANNELS)
    blocks = [np.ascontiguousarray(recording[f:f + FRAMES]) for f in range(0, len(recording) - FRAMES + 1, FRAMES)]
    streams = [ostrevan.compress(b) for b in blocks]
    cxx, python = {}, {}
    for _ in range(rounds):
        for name, seconds in cxx_times(bench).items():
            cxx[name] = min(cxx.get(name, seconds), seconds)
        for name, seconds in python_times(blocks, streams).items():
            python[name] = min(python.get(name, seconds), seconds)
    print(f"Per block of {CHANNELS} x {FRAMES} of the recording ({len(blocks)} blocks), best of {rounds} rounds:")
    print(f"  {'call':<22}{'Python us':>11}{'C++ us':>9}{'Python/C++':>12}{'Msamples/s':>12}")
    for name, seconds in python.items():
        baseline = cxx[name.split(",")[0]]
        print(f"  {name:<22}{seconds * 1e6:>11.1f}{baseline * 1e6:>9.1f}{seconds / baseline:>11.3f}x"
              f"{CHANNELS * FRAMES / seconds / 1e6:>12.0f}")


def thread_speed():
    rng = np.random.default_rng(1)
    blocks = [np.cumsum(rng.integers(-60, 61, size=(FRAMES, CHANNELS)), axis=0).astype(np.int16) for _ in range(64)]

    def run(threads):
        with concurrent.futures.ThreadPoolExecutor(threads) as pool:
            return best_time(lambda: list(pool.map(ostrevan.compress, blocks)), seconds=0.5)

    one, four = run(1), run(4)
    print(f"compress of 64 blocks: 4 threads take {four * 1e3:.1f} ms, 1 thread {one * 1e3:.1f} ms: "
          f"{one / four:.2f}x")


def dask_speed(repeats):
    import dask.array as da
    import distributed
    import zarr

    from ostrevan.numcodecs import Ostrevan

    recording = np.fromfile(RECORDING, dtype="<i2").reshape(-1, CHANNELS)
    tiled = np.tile(recording, (repeats, 1))
    with tempfile.TemporaryDirectory() as folder:
        path = str(pathlib.Path(folder) / "recording.zarr")
        zarr.save_array(path, tiled, chunks=(8192, CHANNELS), compressor=Ostrevan())
        stored = zarr.open(path, mode="r").nbytes_stored

        def rms():
            samples = da.from_zarr(path)
            return da.sqrt((samples.astype(np.float64) ** 2).mean(axis=0))

        expected = np.sqrt((tiled.astype(np.float64) ** 2).mean(axis=0))
        print(f"Dask: per-channel RMS of the recording {repeats} times over ({tiled.shape[0]} frames, "
              f"{tiled.nbytes / 1e6:.0f} MB, {stored / 1e6:.0f} MB stored, chunks of 8192 frames):")

        def timed(compute):
            assert np.allclose(compute(), expected)  # and warms up
            return min(_timed_once(compute) for _ in range(3))

        threaded = {n: timed(lambda: rms().compute(scheduler="threads", num_workers=n)) for n in (1, 4)}
        print(f"  threads:          4 workers {threaded[4]:.2f} s, 1 worker {threaded[1]:.2f} s: "
              f"{threaded[1] / threaded[4]:.2f}x")
        processes = {}
        for n in (1, 4):
            with distributed.LocalCluster(n_workers=n, threads_per_worker=1, processes=True, host="127.0.0.1",
                                          dashboard_address=None, silence_logs=40) as cluster, \
                    distributed.Client(cluster) as client:
                client.wait_for_workers(n)
                client.run(__import__, "ostrevan.numcodecs")
                processes[n] = timed(lambda: client.compute(rms()).result())
        print(f"  worker processes: 4 workers {processes[4]:.2f} s, 1 worker {processes[1]:.2f} s: "
              f"{processes[1] / processes[4]:.2f}x")


def _timed_once(call):
    start = time.perf_counter()
    call()
    return time.perf_counter() - start


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--bench", default=str(PROJECT / "build" / "bench" / "bin" / "bench"))
    parser.add_argument("--rounds", type=int, default=3)
    parser.add_argument("--repeats", type=int, default=128, help="copies of the recording in the Zarr array")
    arguments = parser.parse_args()
    if not RECORDING.exists():
        sys.exit(f"no recording at {RECORDING}: bench/sample_recording.py makes it")
    print(f"ostrevan {ostrevan.__version__} from {pathlib.Path(ostrevan.__file__).parent}")
    block_speed(arguments.bench, arguments.rounds)
    thread_speed()
    dask_speed(arguments.repeats)


if __name__ == "__main__":
    main()
