#!/usr/bin/env python3
"""A Python host for Ostrevan through ctypes.

On 32-bit Windows it loads Ostrevan.dll with WinDLL (stdcall) and binds the
decorated exports "_compress@24" and "_decompress@20"; on 64-bit Windows the
DLL exports the same two names. On Linux it loads libostrevan.so.1 with CDLL
and binds ostrevan_compress and ostrevan_decompress.

    python3 ostrevan_ctypes.py [path to the library]

Packs a block, unpacks it again and checks the round trip; the exit status
says whether every value came back.
"""
import ctypes
import math
import sys


def load(path=None):
    """Returns (compress, decompress) with their argument types declared."""
    if sys.platform == "win32":
        library = ctypes.WinDLL(path or "Ostrevan.dll")
        compress = getattr(library, "_compress@24")
        decompress = getattr(library, "_decompress@20")
    else:
        library = ctypes.CDLL(path or "libostrevan.so.1")
        compress = library.ostrevan_compress
        decompress = library.ostrevan_decompress
    # Counts are int slots of which only the low 16 bits are read.
    compress.argtypes = [ctypes.c_int, ctypes.c_int, ctypes.POINTER(ctypes.c_int),
                         ctypes.POINTER(ctypes.c_short), ctypes.POINTER(ctypes.c_short),
                         ctypes.POINTER(ctypes.c_ubyte)]
    compress.restype = None
    decompress.argtypes = [ctypes.POINTER(ctypes.c_ubyte), ctypes.c_int, ctypes.c_int,
                           ctypes.POINTER(ctypes.c_double), ctypes.POINTER(ctypes.c_float)]
    decompress.restype = None
    return compress, decompress


def packed_capacity(channel_count, frame_count):
    """The encoder's least buffer: ceil(N / 2) + 3 N + 1 bytes."""
    n = channel_count * frame_count if channel_count > 0 and frame_count > 0 else 0
    return (n + 1) // 2 + 3 * n + 1


def pack(compress, samples, offsets):
    """samples: interleaved, frame after frame. Returns the stream's bytes."""
    channel_count = len(offsets)
    frame_count = len(samples) // channel_count
    packed = (ctypes.c_ubyte * packed_capacity(channel_count, frame_count))()
    length = ctypes.c_int(0)
    compress(channel_count, frame_count, ctypes.byref(length), (ctypes.c_short * len(offsets))(*offsets),
             (ctypes.c_short * len(samples))(*samples), packed)
    return bytes(packed[:length.value - 1])  # the reported length counts one byte more


def unpack(decompress, stream, channel_count, frame_count, scales):
    """Returns channel_count rows of frame_count values and the magnitude row."""
    values = (ctypes.c_double * ((channel_count + 1) * frame_count))()  # zeroed, as it must be
    decompress((ctypes.c_ubyte * len(stream)).from_buffer_copy(stream), frame_count, channel_count,
               values, (ctypes.c_float * len(scales))(*scales))
    return [list(values[row * frame_count:(row + 1) * frame_count]) for row in range(channel_count + 1)]


def main():
    compress, decompress = load(sys.argv[1] if len(sys.argv) > 1 else None)
    channel_count, frame_count = 3, 5
    offsets = [100, -20, 0]
    samples = [100, -20, 0, 107, -300, 1, 99, 5000, -32768, 1200, -20, 32767, -7, 0, 8]
    scales = [1.0, 0.5, 0.25]  # exact in single precision, so Python's doubles match

    stream = pack(compress, samples, offsets)
    rows = unpack(decompress, stream, channel_count, frame_count, scales)
    print("packed %d samples into %d bytes: %s" % (len(samples), len(stream), stream.hex(" ")))

    failures = 0
    for frame in range(frame_count):
        sum_of_squares = 0.0
        for channel in range(channel_count):
            value = samples[frame * channel_count + channel] - offsets[channel]
            value = (value + 32768) % 65536 - 32768  # the difference wraps to 16 bits
            expected = value * scales[channel]
            sum_of_squares += expected * expected
            if rows[channel][frame] != expected:
                print("channel %d, frame %d: %r, expected %r" % (channel, frame, rows[channel][frame], expected))
                failures += 1
        if rows[channel_count][frame] != math.sqrt(sum_of_squares):
            print("magnitude of frame %d: %r, expected %r" % (frame, rows[channel_count][frame],
                                                              math.sqrt(sum_of_squares)))
            failures += 1
    print("round trip FAILED" if failures else "round trip ok")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
