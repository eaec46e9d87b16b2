"""The HDF5 filter plugin through h5py, Debian's h5dump and hdmf: datasets of
every edge shape in both orientations, what is refused when a dataset is
created, damaged chunks reported by HDF5, and each of the codec, h5py and
h5dump reading what the others wrote."""
import os
import pathlib
import shutil
import subprocess
import sys

import numpy as np
import pytest

h5py = pytest.importorskip("h5py")
import ostrevan.hdf5  # noqa: E402
from blocks import random_block  # noqa: E402
from ostrevan.numcodecs import Ostrevan as Codec  # noqa: E402
from test_chunks import SAMPLES, document_vector  # noqa: E402

FILTER = ostrevan.hdf5.Ostrevan
h5dump = shutil.which("h5dump")


def test_importing_ostrevan_alone_does_not_load_hdf5():
    code = ("import sys, ostrevan, ostrevan.numcodecs\n"
            "assert 'h5py' not in sys.modules\n"
            "assert 'libhdf5' not in open('/proc/self/maps').read()\n")
    subprocess.run([sys.executable, "-c", code], check=True)


def test_the_keyword_arguments():
    assert dict(FILTER()) == {"compression": ostrevan.hdf5.FILTER_ID, "compression_opts": (1,)}
    assert dict(FILTER(channel_axis=0))["compression_opts"] == (0,)
    assert 256 <= ostrevan.hdf5.FILTER_ID <= 511  # the range HDF5 keeps for filters under test
    document = (pathlib.Path(__file__).resolve().parents[2] / "docs" / "HDF5.md").read_text()
    assert f"filter ID | **{ostrevan.hdf5.FILTER_ID}**" in document
    with pytest.raises(ValueError, match="channel_axis"):
        FILTER(channel_axis=2)
    assert dict(FILTER(compact=True))["compression_opts"] == (1, 1)
    assert dict(FILTER(channel_axis=0, compact=True, compact_level=9))["compression_opts"] == (0, 9)
    with pytest.raises(ValueError, match="compact=True"):
        FILTER(compact_level=3)
    assert (pathlib.Path(ostrevan.hdf5.PLUGIN_PATH) / "libh5ostrevan.so").is_file()


@pytest.mark.parametrize("shape, chunks, channel_axis", [
    ((1, 700), (1, 256), 0),
    ((1, 700), (1, 256), 1),
    ((700, 1), (256, 1), 1),
    ((700, 1), (256, 1), 0),
    ((1000, 7), (300, 4), 1),
    ((7, 1000), (4, 300), 0),
    ((5, 3), (5, 3), 1),
    ((2, 32767), (2, 32767), 0),
], ids=["1 x N channels first", "1 x N", "N x 1", "N x 1 channels first", "partial edge chunks",
        "partial edge chunks channels first", "one whole chunk", "longest chunk"])
def test_datasets_come_back_bit_for_bit(tmp_path, rng, shape, chunks, channel_axis):
    samples = random_block(rng, shape[0], shape[1])
    path = tmp_path / "recording.h5"
    with h5py.File(path, "w") as f:
        f.create_dataset("eeg", data=samples, chunks=chunks, **FILTER(channel_axis))
    with h5py.File(path, "r") as f:
        dataset = f["eeg"]
        assert str(ostrevan.hdf5.FILTER_ID) in dataset._filters
        assert np.array_equal(dataset[:], samples)
        assert np.array_equal(dataset[1:, 1:], samples[1:, 1:])


def test_a_growing_dataset(tmp_path, rng):
    samples = random_block(rng, 1000, 4)
    path = tmp_path / "growing.h5"
    with h5py.File(path, "w") as f:
        dataset = f.create_dataset("eeg", shape=(0, 4), maxshape=(None, 4), dtype="i2", chunks=(160, 4), **FILTER())
        for first in range(0, 1000, 333):
            block = samples[first:first + 333]
            dataset.resize(first + len(block), axis=0)
            dataset[first:] = block
    with h5py.File(path, "r") as f:
        assert np.array_equal(f["eeg"][:], samples)


@pytest.mark.parametrize("arguments, words", [
    (dict(shape=(40000, 2), chunks=(32768, 2), dtype="i2"), "a chunk of 32768 x 2 is longer than 32767 along axis 0"),
    (dict(shape=(2, 40000), chunks=(2, 32768), dtype="i2"), "longer than 32767 along axis 1"),
    (dict(shape=(10, 2), chunks=(10, 2), dtype="f4"), "little-endian int16 only"),
    (dict(shape=(10, 2), chunks=(10, 2), dtype=">i2"), "little-endian int16 only"),
    (dict(shape=(10, 2), chunks=(10, 2), dtype="u2"), "little-endian int16 only"),
    (dict(shape=(4, 3, 2), chunks=(4, 3, 2), dtype="i2"), "two-dimensional chunks"),
], ids=["frames", "channels", "float", "big-endian", "unsigned", "three dimensions"])
def test_datasets_the_filter_cannot_take_are_refused_when_created(tmp_path, arguments, words):
    with h5py.File(tmp_path / "refused.h5", "w") as f:
        with pytest.raises(ValueError, match=words):
            f.create_dataset("eeg", **arguments, **FILTER())


def test_compact_datasets_come_back_bit_for_bit_and_smaller(tmp_path, rng):
    samples = random_block(rng, 5000, 8, spread=20)
    for name, arguments in (("plain.h5", FILTER()), ("compact.h5", FILTER(compact=True)),
                            ("level.h5", FILTER(channel_axis=1, compact=True, compact_level=19))):
        with h5py.File(tmp_path / name, "w") as f:
            f.create_dataset("eeg", data=samples, chunks=(2048, 8), **arguments)
    sizes = {}
    for name in ("plain.h5", "compact.h5", "level.h5"):
        with h5py.File(tmp_path / name, "r") as f:
            assert np.array_equal(f["eeg"][:], samples)
            assert np.array_equal(f["eeg"][100:3000, 2:5], samples[100:3000, 2:5])
            sizes[name] = f["eeg"].id.get_storage_size()
            # A compact chunk reads through the codec as well.
            _, chunk = f["eeg"].id.read_direct_chunk((0, 0))
            assert np.array_equal(Codec().decode(chunk), samples[:2048])
    assert sizes["compact.h5"] < sizes["plain.h5"] and sizes["level.h5"] < sizes["plain.h5"]
    with h5py.File(tmp_path / "refused.h5", "w") as f:
        with pytest.raises(ValueError, match="1 to 19"):
            f.create_dataset("eeg", shape=(10, 2), chunks=(10, 2), dtype="i2",
                             compression=ostrevan.hdf5.FILTER_ID, compression_opts=(1, 20))


def test_an_option_that_is_no_axis_is_refused_when_created(tmp_path):
    with h5py.File(tmp_path / "refused.h5", "w") as f:
        with pytest.raises(ValueError, match="0 or 1, not 2"):
            f.create_dataset("eeg", shape=(10, 2), chunks=(10, 2), dtype="i2",
                             compression=ostrevan.hdf5.FILTER_ID, compression_opts=(2,))


def write_samples(path, channel_axis=1):
    """The document's samples as one chunk of a dataset in either orientation."""
    array = SAMPLES if channel_axis == 1 else SAMPLES.T
    with h5py.File(path, "w") as f:
        f.create_dataset("eeg", data=array, chunks=array.shape, **FILTER(channel_axis))


@pytest.mark.parametrize("channel_axis, vector", [(1, "chunk-frames-by-channels"), (0, "chunk-channels-by-frames")])
def test_the_filter_stores_the_documents_chunk(tmp_path, channel_axis, vector):
    write_samples(tmp_path / "samples.h5", channel_axis)
    with h5py.File(tmp_path / "samples.h5", "r") as f:
        filter_mask, chunk = f["eeg"].id.read_direct_chunk((0, 0))
    assert filter_mask == 0
    assert chunk == document_vector(vector)


def test_every_single_bit_changed_in_a_stored_chunk_is_an_error_hdf5_reports(tmp_path):
    path = tmp_path / "damaged.h5"
    write_samples(path)
    chunk = document_vector("chunk-frames-by-channels")
    with h5py.File(path, "r+") as f:
        dataset = f["eeg"]
        for byte in range(len(chunk)):
            for bit in range(8):
                damaged = bytearray(chunk)
                damaged[byte] ^= 1 << bit
                dataset.id.write_direct_chunk((0, 0), bytes(damaged))
                with pytest.raises(OSError, match="ostrevan filter: "):
                    dataset[:]
                    pytest.fail(f"byte {byte} bit {bit} changed was accepted")
        dataset.id.write_direct_chunk((0, 0), chunk)
        assert np.array_equal(dataset[:], SAMPLES)


def h5dump_samples(path, dataset, tmp_path):
    """The dataset as h5dump reads it, with HDF5_PLUGIN_PATH and nothing of
    Python's environment: its samples in binary, little-endian."""
    if h5dump is None:
        pytest.skip("h5dump (Debian's hdf5-tools) is not installed")
    out = tmp_path / "dumped.bin"
    environment = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "HDF5_PLUGIN_PATH": ostrevan.hdf5.PLUGIN_PATH}
    result = subprocess.run([h5dump, "-d", dataset, "-b", "LE", "-o", str(out), str(path)], env=environment,
                            capture_output=True, text=True)
    return result, (np.fromfile(out, dtype="<i2") if result.returncode == 0 else None)


@pytest.mark.parametrize("channel_axis", [1, 0])
def test_h5dump_reads_what_python_wrote_through_the_plugin_alone(tmp_path, rng, channel_axis):
    samples = random_block(rng, 500, 6)
    array = samples if channel_axis == 1 else samples.T
    path = tmp_path / "recording.h5"
    with h5py.File(path, "w") as f:
        f.create_dataset("eeg", data=array, chunks=(160, 4) if channel_axis == 1 else (4, 160), **FILTER(channel_axis))
    result, dumped = h5dump_samples(path, "/eeg", tmp_path)
    assert result.returncode == 0, result.stderr
    assert np.array_equal(dumped, array.ravel())


def test_h5dump_reports_a_damaged_chunk(tmp_path):
    path = tmp_path / "damaged.h5"
    write_samples(path)
    with h5py.File(path, "r+") as f:
        chunk = bytearray(document_vector("chunk-frames-by-channels"))
        chunk[18] ^= 0x10
        f["eeg"].id.write_direct_chunk((0, 0), bytes(chunk))
    result, _ = h5dump_samples(path, "/eeg", tmp_path)
    assert result.returncode != 0
    assert "unable to print data" in result.stderr


@pytest.mark.parametrize("channel_axis", [1, 0])
def test_the_codec_h5py_and_h5dump_read_what_the_others_wrote(tmp_path, rng, channel_axis):
    samples = random_block(rng, 320, 5)
    array = samples if channel_axis == 1 else np.ascontiguousarray(samples.T)
    chunks = (160, 5) if channel_axis == 1 else (5, 160)
    halves = [array[:160], array[160:]] if channel_axis == 1 else [array[:, :160], array[:, 160:]]
    codec = Codec(channel_axis=channel_axis)
    path = tmp_path / "mixed.h5"
    with h5py.File(path, "w") as f:
        # One dataset whose chunks the codec wrote, one that h5py wrote.
        from_codec = f.create_dataset("from_codec", shape=array.shape, dtype="i2", chunks=chunks, **FILTER(channel_axis))
        for index, half in enumerate(halves):
            offset = (160 * index, 0) if channel_axis == 1 else (0, 160 * index)
            from_codec.id.write_direct_chunk(offset, codec.encode(half))
        f.create_dataset("from_h5py", data=array, chunks=chunks, **FILTER(channel_axis))
    with h5py.File(path, "r") as f:
        assert np.array_equal(f["from_codec"][:], array)
        stored = f["from_h5py"]
        for index, half in enumerate(halves):
            offset = (160 * index, 0) if channel_axis == 1 else (0, 160 * index)
            assert np.array_equal(codec.decode(stored.id.read_direct_chunk(offset)[1]), half)
    for name in ("/from_codec", "/from_h5py"):
        result, dumped = h5dump_samples(path, name, tmp_path)
        assert result.returncode == 0, result.stderr
        assert np.array_equal(dumped, array.ravel())


def test_hdmf_h5dataio_example(tmp_path):
    pytest.importorskip("hdmf")
    example = pathlib.Path(__file__).resolve().parents[1] / "examples" / "hdmf_h5dataio.py"
    result = subprocess.run([sys.executable, str(example), str(tmp_path / "recording.h5")], capture_output=True,
                            text=True)
    assert result.returncode == 0, result.stderr
    assert "read back bit for bit" in result.stdout
