#!/usr/bin/env python3
"""A Python host for Ostrevan through ctypes, with the checked calls.

Loads the library that carries the whole C interface: libostrevan-1.dll on
Windows (stdcall on 32 bits, hence WinDLL), libostrevan.so.1 on Linux, and
binds the functions by the names that ostrevan.h declares. Every buffer goes
with its length and every call returns a status, so a stream read from a file
or a socket that ends early, or counts that do not fit, give an error instead
of a read past the end.

    python3 ostrevan_ctypes.py [path to the library]

Packs a block, unpacks it to scaled doubles and back to its samples, checks
the round trip and shows a stream cut short being refused; the exit status
says whether all of it held.
"""
import ctypes
import math
import sys

OK, STREAM_TOO_SHORT, COUNT_OUT_OF_RANGE, BUFFER_TOO_SMALL, NULL_POINTER, BAD_LAYOUT = range(6)

_size = ctypes.c_size_t
_bytes = ctypes.POINTER(ctypes.c_ubyte)
_shorts = ctypes.POINTER(ctypes.c_short)
_floats = ctypes.POINTER(ctypes.c_float)
_doubles = ctypes.POINTER(ctypes.c_double)

_SIGNATURES = {
    "ostrevan_status_text": (ctypes.c_char_p, [ctypes.c_int]),
    "ostrevan_version": (ctypes.c_char_p, []),
    "ostrevan_stream_bound": (_size, [ctypes.c_int, ctypes.c_int]),
    "ostrevan_compress_checked": (ctypes.c_int, [ctypes.c_int, ctypes.c_int, _shorts, _size, _size, _size,
                                                 _shorts, _size, _bytes, _size, ctypes.POINTER(_size)]),
    "ostrevan_measure_stream": (ctypes.c_int, [ctypes.c_int, ctypes.c_int, _bytes, _size, ctypes.POINTER(_size)]),
    "ostrevan_decompress_values": (ctypes.c_int, [ctypes.c_int, ctypes.c_int, _bytes, _size, _floats, _size,
                                                  _doubles, _size, ctypes.c_int]),
    "ostrevan_decompress_samples": (ctypes.c_int, [ctypes.c_int, ctypes.c_int, _bytes, _size, _shorts, _size,
                                                   _shorts, _size, _size, _size]),
}


class OstrevanError(Exception):
    def __init__(self, library, status):
        super().__init__(library.ostrevan_status_text(status).decode())
        self.status = status


def load(path=None):
    """The library with the checked calls' argument and result types declared."""
    if sys.platform == "win32":
        library = ctypes.WinDLL(path or "libostrevan-1.dll")
    else:
        library = ctypes.CDLL(path or "libostrevan.so.1")
    for name, (result, arguments) in _SIGNATURES.items():
        function = getattr(library, name)
        function.restype = result
        function.argtypes = arguments
    return library


def _check(library, status):
    if status != OK:
        raise OstrevanError(library, status)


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
    size = _size(0)
    _check(library, library.ostrevan_compress_checked(
        channel_count, frame_count, (ctypes.c_short * len(samples))(*samples), len(samples), channel_stride,
        frame_stride, (ctypes.c_short * len(offsets))(*offsets), len(offsets), packed, capacity,
        ctypes.byref(size)))
    return bytes(packed[:size.value])  # exactly the stream


def _stream(stream):
    return (ctypes.c_ubyte * len(stream)).from_buffer_copy(stream), len(stream)


def unpack(library, stream, channel_count, frame_count, scales):
    """Returns channel_count rows of frame_count values and the magnitude row."""
    values = (ctypes.c_double * ((channel_count + 1) * frame_count))()
    _check(library, library.ostrevan_decompress_values(
        channel_count, frame_count, *_stream(stream), (ctypes.c_float * len(scales))(*scales), len(scales),
        values, len(values), 1))
    return [list(values[row * frame_count:(row + 1) * frame_count]) for row in range(channel_count + 1)]


def unpack_samples(library, stream, channel_count, frame_count, offsets):
    """Returns the interleaved samples exactly as they went into pack."""
    samples = (ctypes.c_short * (channel_count * frame_count))()
    _check(library, library.ostrevan_decompress_samples(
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
