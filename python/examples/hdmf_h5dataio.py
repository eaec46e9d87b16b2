#!/usr/bin/env python3
"""An int16 recording in an HDF5 file written by hdmf (the layer under NWB's
pynwb), stored through the Ostrevan filter, and read back.

    /usr/bin/python3 hdmf_h5dataio.py OUT.h5

hdmf's H5DataIO takes the filter's keyword arguments as they are, with
allow_plugin_filters=True (it warns that a plugin filter may be missing on
other machines: readers need the plugin, see docs/HDF5.md). pynwb's
H5DataIO is the same class, so an NWB ElectricalSeries takes
data=H5DataIO(samples, chunks=..., allow_plugin_filters=True,
**ostrevan.hdf5.Ostrevan()) in the same way.
"""
import sys
import warnings

import numpy as np
from hdmf.backends.hdf5 import HDF5IO
from hdmf.backends.hdf5.h5_utils import H5DataIO
from hdmf.common import DynamicTable, VectorData, get_manager

import ostrevan.hdf5

CHANNELS = 64
FRAMES_PER_SECOND = 160


def recording(seconds=10):
    """int16 samples of shape (frames, channels) that wander as EEG does."""
    steps = np.random.default_rng(2027).integers(-20, 21, size=(seconds * FRAMES_PER_SECOND, CHANNELS))
    return np.cumsum(steps, axis=0).astype(np.int16)


def main(path):
    samples = recording()
    with warnings.catch_warnings():
        warnings.filterwarnings("ignore", message=".*compression may not be available")
        data = H5DataIO(data=samples, chunks=(FRAMES_PER_SECOND, CHANNELS), allow_plugin_filters=True,
                        **ostrevan.hdf5.Ostrevan())
    table = DynamicTable(name="recording", description="EEG, one row per frame",
                         columns=[VectorData(name="samples", description="int16 counts", data=data)])
    with HDF5IO(path, manager=get_manager(), mode="w") as io:
        io.write(table)
    with HDF5IO(path, manager=get_manager(), mode="r") as io:
        stored = io.read()["samples"].data
        assert str(ostrevan.hdf5.FILTER_ID) in stored._filters
        back = stored[:]
        stored_bytes = stored.id.get_storage_size()
    if not np.array_equal(back, samples):
        print("the samples read back differ", file=sys.stderr)
        return 1
    print(f"{samples.shape[0]} frames of {CHANNELS} channels read back bit for bit "
          f"({samples.nbytes} bytes stored in {stored_bytes})")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1] if len(sys.argv) > 1 else "recording.h5"))
