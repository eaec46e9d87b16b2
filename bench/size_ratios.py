#!/usr/bin/python3
"""Size ratios (input bytes over packed bytes) of the codec on a recording of
interleaved 16-bit samples, per block of the given lengths, beside zstd on the
raw bytes and zstd after a byte shuffle (the low bytes of a block, then its
high bytes), each block on its own, and FLAC, each channel as one stream whose
frames (each decodable on its own) are as long as the blocks.

    /usr/bin/python3 bench/size_ratios.py LIBRARY RECORDING CHANNELS [FRAMES ...]

LIBRARY is build/native/bin/libostrevan.so.1; FRAMES defaults to 160 4096.
Needs the flac and zstd commands (scripts/install-deps.sh all)."""
import ctypes
import subprocess
import sys

import numpy


def ostrevan_bytes(library, block):
    frames, channels = block.shape
    samples = numpy.ascontiguousarray(block, dtype="<i2")
    offsets = numpy.zeros(channels, dtype="<i2")
    packed = ctypes.create_string_buffer((frames * channels + 1) // 2 + 3 * frames * channels + 1)
    length = ctypes.c_int()
    library.ostrevan_compress(channels, frames, ctypes.byref(length),
                              offsets.ctypes.data_as(ctypes.c_void_p),
                              samples.ctypes.data_as(ctypes.c_void_p), packed)
    return length.value - 1


def command_bytes(arguments, data):
    return len(subprocess.run(arguments, input=data, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                              check=True).stdout)


def flac_bytes(recording, frames, level):
    # FLAC takes at most 8 channels and decorrelates only pairs, so each
    # channel is a mono stream of its own.
    return sum(command_bytes(["flac", "--silent", "--force-raw-format", "--endian=little", "--sign=signed",
                              "--channels=1", "--bps=16", "--sample-rate=160", f"--blocksize={frames}",
                              "--no-padding", "--no-seektable", f"-{level}", "--stdout", "-"],
                             numpy.ascontiguousarray(recording[:, c], dtype="<i2").tobytes())
               for c in range(recording.shape[1]))


def shuffled(block):
    raw = numpy.frombuffer(numpy.ascontiguousarray(block, dtype="<i2").tobytes(), dtype=numpy.uint8)
    return numpy.concatenate([raw[0::2], raw[1::2]]).tobytes()


def main():
    library = ctypes.CDLL(sys.argv[1])
    channels = int(sys.argv[3])
    recording = numpy.fromfile(sys.argv[2], dtype="<i2").reshape(-1, channels)
    for frames in [int(f) for f in sys.argv[4:]] or [160, 4096]:
        blocks = [recording[at:at + frames] for at in range(0, len(recording), frames)]
        coders = {
            "ostrevan": lambda b: ostrevan_bytes(library, b),
            "zstd -1": lambda b: command_bytes(["zstd", "-q", "-1", "-c"], b.tobytes()),
            "shuffle + zstd -1": lambda b: command_bytes(["zstd", "-q", "-1", "-c"], shuffled(b)),
            "shuffle + zstd -19": lambda b: command_bytes(["zstd", "-q", "-19", "-c"], shuffled(b)),
        }
        print(f"blocks of {frames} frames ({len(blocks)} blocks, {recording.nbytes} bytes):")
        for name, coder in coders.items():
            total = sum(coder(block) for block in blocks)
            print(f"  {name:20s} {total:9d} bytes  ratio {recording.nbytes / total:.2f}")
        for level in (5, 8):
            total = flac_bytes(recording, frames, level)
            print(f"  {'FLAC -' + str(level):20s} {total:9d} bytes  ratio {recording.nbytes / total:.2f}")


if __name__ == "__main__":
    main()
