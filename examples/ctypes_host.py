"""A Python host for Ostrevan through ctypes, with the checked calls.

Binds the library with hosts/python/ostrevan_ctypes.py, the ctypes binding
shipped beside the examples: libostrevan-1.dll on Windows (stdcall on 32
bits, hence WinDLL), libostrevan.so.1 on Linux, every function under the name
that ostrevan.h declares. Every buffer goes with its length and every call
returns a status, so a stream read from a file or a socket that ends early,
or counts that do not fit, give an error instead of a read past the end.

    /usr/bin/python3 ctypes_host.py [path to the library]

Packs a block, unpacks it to scaled doubles and back to its samples, checks
the round trip and shows a stream cut short being refused; the exit status
says whether all of it held.
"""
import ctypes
import math
import os
import sys

# The binding lies in hosts/python/, beside examples/ in the repository and
# wherever the two are installed.
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "hosts", "python"))
from ostrevan_ctypes import STREAM_TOO_SHORT, OstrevanError, check, load  # noqa: E402


def pack(library, samples, offsets, channel_stride=1, frame_stride=None):
    """samples: the sample of channel k in frame f at samples[k * channel_stride
    + f * frame_stride]; interleaved, frame after frame, unless told otherwise.
    Returns the stream's bytes."""
    channel_count = len(offsets)
    frame_count = len(samples) // channel_count
    if frame_stride is None:
        frame_stride = channel_count
    capacity = library.ostrevan_stream_bound(channel_count, frame_count)
    packed = (ctypes.c_ubyte * capacity)()
    size = ctypes.c_size_t(0)
    check(library, library.ostrevan_compress_checked(
        channel_count, frame_count, (ctypes.c_short * len(samples))(*samples), len(samples), channel_stride,
        frame_stride, (ctypes.c_short * len(offsets))(*offsets), len(offsets), packed, capacity,
        ctypes.byref(size)))
    return bytes(packed[:size.value])  # exactly the stream


def _stream(stream):
    return (ctypes.c_ubyte * len(stream)).from_buffer_copy(stream), len(stream)


def unpack(library, stream, channel_count, frame_count, scales):
    """Returns channel_count rows of frame_count values and the magnitude row."""
    values = (ctypes.c_double * ((channel_count + 1) * frame_count))()
    check(library, library.ostrevan_decompress_values(
        channel_count, frame_count, *_stream(stream), (ctypes.c_float * len(scales))(*scales), len(scales),
        values, len(values), 1))
    return [list(values[row * frame_count:(row + 1) * frame_count]) for row in range(channel_count + 1)]


def unpack_samples(library, stream, channel_count, frame_count, offsets):
    """Returns the interleaved samples exactly as they went into pack."""
    samples = (ctypes.c_short * (channel_count * frame_count))()
    check(library, library.ostrevan_decompress_samples(
        channel_count, frame_count, *_stream(stream), (ctypes.c_short * len(offsets))(*offsets), len(offsets),
        samples, len(samples), 1, channel_count))
    return list(samples)


def main():
    library = load(sys.argv[1] if len(sys.argv) > 1 else None)
    print("Ostrevan", library.ostrevan_version().decode())
    channel_count, frame_count = 3, 5
    offsets = [100, -20, 0]
    samples = [100, -20, 0, 107, -300, 1, 99, 5000, -32768, 1200, -20, 32767, -7, 0, 8]
    scales = [1.0, 0.5, 0.25]  # exact in single precision, so Python's doubles match

    stream = pack(library, samples, offsets)
    print("packed %d samples into %d bytes: %s" % (len(samples), len(stream), stream.hex(" ")))
    rows = unpack(library, stream, channel_count, frame_count, scales)

    failures = 0
    # The same block held channel after channel, as a (channels, frames)
    # array: the same stream.
    channel_major = [samples[frame * channel_count + channel]
                     for channel in range(channel_count) for frame in range(frame_count)]
    if pack(library, channel_major, offsets, channel_stride=frame_count, frame_stride=1) != stream:
        print("the block channel after channel gave another stream")
        failures += 1
    if unpack_samples(library, stream, channel_count, frame_count, offsets) != samples:
        print("the samples did not come back")
        failures += 1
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

    # A stream cut short, as a file or a socket may give it, is refused.
    try:
        unpack(library, stream[:-1], channel_count, frame_count, scales)
        print("a stream one byte short was not refused")
        failures += 1
    except OstrevanError as error:
        print("a stream one byte short: %s" % error)
        failures += error.status != STREAM_TOO_SHORT
    print("round trip FAILED" if failures else "round trip ok")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
