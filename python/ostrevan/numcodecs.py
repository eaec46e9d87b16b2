"""The codec as a numcodecs codec, so that Zarr arrays of recordings are
stored with it (and Dask computes on them): lossless, for int16 chunks of
shape (frames, channels), C order.

    >>> import numpy as np, zarr
    >>> from ostrevan.numcodecs import Ostrevan
    >>> recording = np.arange(-300, 300, dtype=np.int16).reshape(100, 6)
    >>> z = zarr.array(recording, chunks=(40, 6), compressor=Ostrevan())
    >>> bool((z[:] == recording).all())
    True

Importing this module registers the codec with numcodecs under the id
"ostrevan"; an installed package also names it as a numcodecs entry point,
so that numcodecs finds it on opening an array written with it.

A chunk is stored as its counts and then its streams, one per run of at most
32767 frames (the codec's largest count), every integer little-endian:

    channels (u16) | frames (u32) | length (u32) | stream | length | stream ...

A one-dimensional chunk is taken as one channel.
"""
import struct

import numpy as np
from numcodecs.abc import Codec
from numcodecs.compat import ensure_contiguous_ndarray, ensure_ndarray
from numcodecs.registry import register_codec

from ostrevan._codec import LARGEST_COUNT, compress, decompress_samples

_COUNTS = struct.Struct("<HI")
_LENGTH = struct.Struct("<I")


class Ostrevan(Codec):
    """Lossless int16 chunks of shape (frames, channels), numcodecs id
    "ostrevan". It takes no parameters."""

    codec_id = "ostrevan"

    def encode(self, buf):
        chunk = ensure_ndarray(buf)
        if chunk.dtype != np.int16:
            raise TypeError(f"the ostrevan codec takes int16 chunks, not {chunk.dtype}")
        if chunk.ndim == 1:
            chunk = chunk.reshape(-1, 1)
        if chunk.ndim != 2:
            raise ValueError(f"the ostrevan codec takes chunks of shape (frames, channels), not {chunk.shape}")
        if not chunk.flags.c_contiguous:
            raise ValueError("the ostrevan codec takes C-ordered chunks (a Zarr array of order 'C')")
        frames, channels = chunk.shape
        parts = [_COUNTS.pack(channels, frames)]
        for first in range(0, frames, LARGEST_COUNT):
            stream = compress(chunk[first:first + LARGEST_COUNT])
            parts += [_LENGTH.pack(len(stream)), stream]
        return b"".join(parts)

    def decode(self, buf, out=None):
        data = memoryview(ensure_contiguous_ndarray(buf)).cast("B")
        if len(data) < _COUNTS.size:
            raise ValueError("an ostrevan chunk is shorter than its counts")
        channels, frames = _COUNTS.unpack_from(data)
        # Every two codes take a byte at least: counts that the chunk cannot
        # hold are refused before anything is allocated for them.
        runs = -(-frames // LARGEST_COUNT)
        if len(data) < _COUNTS.size + runs * _LENGTH.size + (frames * channels + 1) // 2:
            raise ValueError("an ostrevan chunk is too short for the counts it gives")
        samples = _samples_array(out, frames, channels)
        position = _COUNTS.size
        for first in range(0, frames, LARGEST_COUNT):
            if position + _LENGTH.size > len(data):
                raise ValueError("an ostrevan chunk ends before its streams do")
            (length,) = _LENGTH.unpack_from(data, position)
            position += _LENGTH.size
            if position + length > len(data):
                raise ValueError("an ostrevan chunk ends before its streams do")
            rows = samples[first:first + LARGEST_COUNT]
            decompress_samples(data[position:position + length], channels, len(rows), out=rows)
            position += length
        return samples if out is None else out


def _samples_array(out, frames, channels):
    """A (frames, channels) int16 array to decode into: a view of `out`, or
    a new array when there is none."""
    if out is None:
        return np.empty((frames, channels), dtype=np.int16)
    array = ensure_ndarray(out)
    if array.dtype != np.int16 or array.size != frames * channels or not array.flags.c_contiguous:
        raise ValueError(f"out must be a C-contiguous int16 array of {frames * channels} items")
    return array.reshape(frames, channels)


register_codec(Ostrevan)
