"""The codec as a numcodecs codec, so that Zarr arrays of recordings are
stored with it (and Dask computes on them): lossless, for int16 chunks of
shape (frames, channels) or (channels, frames), in any memory layout.

    >>> import numpy as np, zarr
    >>> from ostrevan.numcodecs import Ostrevan
    >>> recording = np.arange(-300, 300, dtype=np.int16).reshape(100, 6)
    >>> z = zarr.array(recording, chunks=(40, 6), compressor=Ostrevan())
    >>> bool((z[:] == recording).all())
    True

Importing this module registers the codec with numcodecs under the id
"ostrevan"; an installed package also names it as a numcodecs entry point,
so that numcodecs finds it on opening an array written with it.

Every chunk is stored as the self-checking chunk of docs/file-format.md (the
same that the HDF5 filter stores): a header with its counts and orientation,
the streams, and a checksum over it all, so that a damaged chunk raises
ostrevan.ChunkError naming what is wrong instead of decoding to other
samples. A one-dimensional chunk is taken as one channel.
"""
from typing import Optional

import numpy as np
from numcodecs.abc import Codec
from numcodecs.compat import ensure_ndarray
from numcodecs.registry import register_codec

from ostrevan._codec import decode_chunk, encode_chunk
from ostrevan._chunk_options import check_chunk_options


class Ostrevan(Codec):
    """Lossless int16 chunks, numcodecs id "ostrevan". channel_axis is the
    axis of a two-dimensional chunk that runs over channels: 1 for (frames,
    channels), the default, 0 for (channels, frames). compact=True codes each
    chunk's streams once more with zstd where that makes the chunk smaller
    (compact_level: zstd's level, 1..19, default 1); reading needs nothing
    more, whatever the codec's options."""

    codec_id = "ostrevan"

    def __init__(self, channel_axis: int = 1, compact: bool = False, compact_level: Optional[int] = None) -> None:
        check_chunk_options(channel_axis, compact, compact_level)
        self.channel_axis = channel_axis
        self.compact = bool(compact)
        self.compact_level = compact_level

    def get_config(self):
        # The defaults are left out, so that arrays written before the options
        # existed and those written without them share one configuration.
        config = {"id": self.codec_id}
        if self.channel_axis != 1:
            config["channel_axis"] = self.channel_axis
        if self.compact:
            config["compact"] = True
        if self.compact_level is not None:
            config["compact_level"] = self.compact_level
        return config

    def _level(self):
        return (1 if self.compact_level is None else self.compact_level) if self.compact else None

    def encode(self, buf):
        chunk = ensure_ndarray(buf)
        if chunk.dtype.kind != "i" or chunk.dtype.itemsize != 2:
            raise TypeError(f"the ostrevan codec takes int16 chunks, not {chunk.dtype}")
        if chunk.ndim == 1:
            return encode_chunk(chunk.reshape(-1, 1), channel_axis=1, compact_level=self._level())
        if chunk.ndim != 2:
            raise ValueError(f"the ostrevan codec takes chunks of shape (frames, channels) or (channels, frames), "
                             f"not {chunk.shape}")
        return encode_chunk(chunk, channel_axis=self.channel_axis, compact_level=self._level())

    def decode(self, buf, out=None):
        return decode_chunk(ensure_ndarray(buf), out=None if out is None else _as_int16_array(out))


def _as_int16_array(out):
    array = ensure_ndarray(out)
    if array.dtype != np.int16:
        raise ValueError(f"out must be an int16 array, not {array.dtype}")
    return array


register_codec(Ostrevan)
