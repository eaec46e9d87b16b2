"""Ostrevan as an HDF5 filter, for h5py (and so NWB files through hdmf):
lossless two-dimensional int16 datasets, (frames, channels) or (channels,
frames), in chunks of at most 32767 along each axis.

    >>> import h5py, numpy as np, ostrevan.hdf5
    >>> recording = np.arange(-300, 300, dtype=np.int16).reshape(100, 6)
    >>> with h5py.File("recording.h5", "w") as f:
    ...     dataset = f.create_dataset("eeg", data=recording, chunks=(50, 6), **ostrevan.hdf5.Ostrevan())
    >>> with h5py.File("recording.h5", "r") as f:
    ...     bool((f["eeg"][:] == recording).all())
    True

Importing this module imports h5py and registers the filter with the HDF5
library h5py uses, by adding the package's plugin folder (PLUGIN_PATH) to
HDF5's plugin search path; `import ostrevan` alone does not load HDF5. Other
programs (h5dump, MATLAB, HDFView) find the plugin when HDF5_PLUGIN_PATH
names that folder:

    HDF5_PLUGIN_PATH=$(/usr/bin/python3 -c 'import ostrevan.hdf5; print(ostrevan.hdf5.PLUGIN_PATH)') h5dump recording.h5

Every chunk is the self-checking chunk that the numcodecs codec writes
(docs/file-format.md), so a damaged chunk is an error that HDF5 reports.
"""
import collections.abc
import pathlib
from typing import Optional

import h5py

from ostrevan._codec import HDF5_FILTER_ID
from ostrevan._chunk_options import check_chunk_options

__all__ = ["FILTER_ID", "PLUGIN_PATH", "Ostrevan"]

FILTER_ID = HDF5_FILTER_ID
"""The filter's ID, from the range HDF5 keeps for filters under test."""

PLUGIN_PATH = str(pathlib.Path(__file__).resolve().parent / "hdf5_plugin")
"""The folder that holds libh5ostrevan.so, for HDF5_PLUGIN_PATH."""


class Ostrevan(collections.abc.Mapping):
    """The keyword arguments that give a dataset the filter:
    ``f.create_dataset(name, data=..., chunks=..., **Ostrevan())``.

    channel_axis is the axis of the dataset that runs over channels: 1 for
    (frames, channels), 0 for (channels, frames). compact=True stores each
    chunk compact wherever zstd over its streams makes it smaller
    (compact_level: zstd's level, 1..19, default 1); reading needs nothing
    more."""

    def __init__(self, channel_axis: int = 1, compact: bool = False, compact_level: Optional[int] = None) -> None:
        check_chunk_options(channel_axis, compact, compact_level)
        self.channel_axis = channel_axis
        self.compact_level = (1 if compact_level is None else compact_level) if compact else None
        options = (channel_axis,) if self.compact_level is None else (channel_axis, self.compact_level)
        self._arguments = {"compression": FILTER_ID, "compression_opts": options}

    def __getitem__(self, key):
        return self._arguments[key]

    def __iter__(self):
        return iter(self._arguments)

    def __len__(self):
        return len(self._arguments)

    def __repr__(self):
        if self.compact_level is None:
            return f"ostrevan.hdf5.Ostrevan(channel_axis={self.channel_axis})"
        return f"ostrevan.hdf5.Ostrevan(channel_axis={self.channel_axis}, compact=True, compact_level={self.compact_level})"


def _register():
    if not h5py.h5z.filter_avail(FILTER_ID):
        h5py.h5pl.prepend(PLUGIN_PATH.encode())
    if not h5py.h5z.filter_avail(FILTER_ID):
        raise ImportError(f"HDF5 does not load the ostrevan filter from {PLUGIN_PATH}")


_register()
