#!/usr/bin/python3
"""Writes an EDF file of the same samples as a raw recording, for the EDF rows
of scripts/bench-recording.sh: one signal per channel, records of one second,
the frames that fill no whole record left out, and the raw recording cut to
the same frames, so that both hold the very same samples.

usage: make_bench_edf.py RAW.i16 CHANNELS RATE OUT.edf
"""
import sys

import numpy as np


def field(text, width):
    return text.encode().ljust(width, b" ")[:width]


def main(raw_path, channels, rate, edf_path):
    channels, rate = int(channels), int(rate)
    samples = np.memmap(raw_path, dtype="<i2", mode="r")
    records = samples.size // (channels * rate)
    frames = samples[:records * channels * rate].reshape(records, rate, channels)
    header = (field("0", 8) + field("X X X X", 80) + field("Startdate 01-JAN-2027 X X X", 80) + b"01.01.2703.00.00"
              + field(str(256 * (channels + 1)), 8) + field("EDF+C", 44) + field(str(records), 8) + field("1", 8)
              + field(str(channels), 4))
    for width, value in [(16, lambda k: "EEG %d" % k), (80, lambda k: ""), (8, lambda k: "uV"),
                         (8, lambda k: "-32768"), (8, lambda k: "32767"), (8, lambda k: "-32768"),
                         (8, lambda k: "32767"), (80, lambda k: ""), (8, lambda k: str(rate)), (32, lambda k: "")]:
        header += b"".join(field(value(k), width) for k in range(channels))
    with open(edf_path, "wb") as out:
        out.write(header)
        for start in range(0, records, 600):
            out.write(np.ascontiguousarray(frames[start:start + 600].transpose(0, 2, 1)).astype("<i2").tobytes())
    with open(raw_path, "r+b") as raw:
        raw.truncate(records * channels * rate * 2)


if __name__ == "__main__":
    if len(sys.argv) != 5:
        sys.exit(__doc__)
    main(*sys.argv[1:])
