"""Ostrevan for Python: packs multi-channel int16 samples into a compact delta
stream and unpacks it, with numpy arrays in and out.

    >>> import numpy as np, ostrevan
    >>> samples = np.array([[0, 0], [1, 1], [20, 205]], dtype=np.int16)  # (frames, channels)
    >>> stream = ostrevan.compress(samples)
    >>> ostrevan.decompress_samples(stream, channels=2, frames=3).tolist()
    [[0, 0], [1, 1], [20, 205]]
    >>> values, magnitude = ostrevan.decompress(stream, 2, 3, scales=[1.0, 0.5])
    >>> values.tolist()
    [[0.0, 1.0, 20.0], [0.0, 0.5, 102.5]]

A stream holds no counts: keep the channel and frame counts with it. Every
call is checked (a short stream or a count outside 1..32767 raises
CodecError, a ValueError, with the codec's own text), reads buffers where they
lie without copying them, and releases the GIL while the codec runs.

ostrevan.File reads and writes recording files (.osr): blocks of streams
with their counts and checksums, and an index to reach any block.
ostrevan.numcodecs.Ostrevan is the codec for Zarr arrays (numcodecs id
"ostrevan"), and ostrevan.hdf5 the HDF5 filter for h5py; both store
self-checking chunks, which raise ChunkError (a ValueError) when damaged.
ostrevan.from_edf packs an EDF or EDF+ file, every byte of it kept, and
ostrevan.EdfFile reads such a recording: its header, signals, annotations,
chosen signals over a time range, to_edf and to_mne (ostrevan.edf).
"""
from ostrevan._codec import (
    LARGEST_COUNT,
    ChunkError,
    CodecError,
    File,
    RecordingError,
    __version__,
    compress,
    decompress,
    decompress_samples,
)
from ostrevan.edf import EdfError, EdfFile, from_edf

__all__ = [
    "LARGEST_COUNT",
    "ChunkError",
    "CodecError",
    "EdfError",
    "EdfFile",
    "File",
    "RecordingError",
    "__version__",
    "compress",
    "decompress",
    "decompress_samples",
    "from_edf",
]
