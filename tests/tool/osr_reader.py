#!/usr/bin/python3
"""A reader of recording files written from docs/file-format.md alone, with
nothing of the library's: it walks the blocks, checks every checksum, count
and offset, and gives the samples. The tests read the document's vectors and
the command's files with it.

usage: osr_reader.py FILE  (prints the header and the sample count)
"""
import struct
import sys

import xxhash

MAGIC = b"\x89OSR\r\n\x1a\n"


def decode_stream(stream, codes):
    """The values of a packed stream (codec/packed_stream.h), channel after channel."""
    values, r, p = [], 0, 0
    for i in range(codes):
        if i % 2 == 0:
            code_byte, p = stream[p], p + 1
        code = code_byte >> 4 if i % 2 == 0 else code_byte & 15
        if code < 15:
            d = code - 7
        elif stream[p] == 0:
            d, p = struct.unpack_from("<h", stream, p + 1)[0], p + 3
        elif -7 <= struct.unpack_from("<b", stream, p)[0] <= 7:
            d, p = 128 * struct.unpack_from("<b", stream, p)[0] + struct.unpack_from("<b", stream, p + 1)[0], p + 2
        else:
            d, p = struct.unpack_from("<b", stream, p)[0], p + 1
        r = (r + d + 0x8000) % 0x10000 - 0x8000
        values.append(r)
    assert p == len(stream), "the codes do not end where the stream does"
    return values


def checked(data, start, end):
    """The bytes start..end, which the 8 after them must checksum."""
    assert xxhash.xxh64_intdigest(data[start:end]) == struct.unpack_from("<Q", data, end)[0], "checksum at %d" % end
    return end + 8


def read(data):
    """(header fields, interleaved samples) of a whole file; AssertionError when damaged."""
    assert data[:8] == MAGIC and data[8] == 1 and data[9] & ~3 == 0, "not a recording file of version 1"
    flags, k, f = struct.unpack_from("<BHH", data, 9)
    assert 1 <= k <= 32767 and 1 <= f <= 32767
    offsets = struct.unpack_from("<%dh" % k, data, 14)
    scales = struct.unpack_from("<%df" % k, data, 14 + 2 * k)
    p, rate, names = 14 + 6 * k, None, []
    if flags & 1:
        (rate,), p = struct.unpack_from("<d", data, p), p + 8
    for _ in range(k if flags & 2 else 0):
        names.append(data[p + 1:p + 1 + data[p]].decode())
        p += 1 + data[p]
    p = checked(data, 0, p)
    samples, block_offsets, short_seen = [], [], False
    while struct.unpack_from("<H", data, p)[0] != 0:
        frames, length = struct.unpack_from("<HI", data, p)
        assert frames <= f and not short_seen, "block %d: its frame count" % len(block_offsets)
        values = decode_stream(data[p + 6:p + 6 + length], k * frames)
        samples += [(values[c * frames + i] + offsets[c] + 0x8000) % 0x10000 - 0x8000
                    for i in range(frames) for c in range(k)]
        block_offsets.append(p)
        short_seen, p = frames < f, checked(data, p, p + 6 + length)
    n, total = struct.unpack_from("<IQ", data, p + 2)
    assert (n, total) == (len(block_offsets), len(samples) // k), "the index's counts"
    assert list(struct.unpack_from("<%dQ" % n, data, p + 14)) == block_offsets, "the index's offsets"
    end = checked(data, p, p + 14 + 8 * n)
    assert struct.unpack_from("<Q4s", data, end) == (p, b"OSRE") and len(data) == end + 12, "the trailer"
    return {"channels": k, "frames_per_block": f, "offsets": offsets, "scales": scales, "sample_rate": rate,
            "names": names}, samples


if __name__ == "__main__":
    with open(sys.argv[1], "rb") as file:
        header, samples = read(file.read())
    print(header, len(samples), "samples")
