#!/usr/bin/python3
"""Writes a raw recording of about SIZE bytes made from the shared one: the
recording again and again, its channels permuted anew each time (the same
permutations on every run), so that no two blocks are alike.

usage: make_bench_recording.py RECORDING CHANNELS OUT SIZE
"""
import sys

import numpy


def main():
    recording, channels, out, size = sys.argv[1], int(sys.argv[2]), sys.argv[3], int(sys.argv[4])
    frames = numpy.fromfile(recording, dtype="<i2").reshape(-1, channels)
    rng = numpy.random.default_rng(160)
    written = 0
    with open(out, "wb") as file:
        while written < size:
            frames[:, rng.permutation(channels)].tofile(file)
            written += frames.nbytes


if __name__ == "__main__":
    main()
