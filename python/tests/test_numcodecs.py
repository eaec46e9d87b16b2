"""The numcodecs codec: lossless chunks of every shape it takes, refused
chunks, its registration, and Zarr arrays written with it and read back,
computed on by Dask with threads and with worker processes."""
import importlib
import pathlib

import numcodecs
import numpy as np
import pytest
import zarr

import ostrevan
from blocks import random_block
from ostrevan.numcodecs import Ostrevan

LARGEST = ostrevan.LARGEST_COUNT


@pytest.mark.parametrize("shape", [(1, 1), (7,), (LARGEST, 2), (LARGEST + 1, 2), (2 * LARGEST + 5, 3), (160, 64)],
                         ids=["one sample", "one dimension", "one run", "a run and a frame", "three runs", "one second"])
@pytest.mark.parametrize("options", [{}, {"compact": True}, {"compact": True, "compact_level": 19}],
                         ids=["plain", "compact", "compact at level 19"])
def test_chunks_come_back_whole(shape, options, rng):
    chunk = random_block(rng, shape[0], int(np.prod(shape[1:]))).reshape(shape)
    encoded = Ostrevan(**options).encode(chunk)
    assert len(encoded) <= len(Ostrevan().encode(chunk))
    decoded = Ostrevan().decode(encoded)
    assert np.array_equal(decoded.reshape(shape), chunk)
    out = np.empty(chunk.size, dtype=np.int16)  # Zarr may hand a flat array to decode into
    assert Ostrevan().decode(encoded, out=out) is out
    assert np.array_equal(out.reshape(shape), chunk)


def test_chunks_take_their_streams_bytes(rng):
    chunk = random_block(rng, 100, 4)
    stream = ostrevan.compress(chunk)
    encoded = Ostrevan().encode(chunk)
    assert encoded[13:17] == len(stream).to_bytes(4, "little")
    assert encoded[17:-8] == stream


def test_runs_of_a_long_chunk_are_its_streams_one_after_another(rng):
    chunk = random_block(rng, LARGEST + 3, 2)
    encoded = Ostrevan().encode(chunk)
    assert encoded[17:-8] == ostrevan.compress(chunk[:LARGEST]) + ostrevan.compress(chunk[LARGEST:])


@pytest.mark.parametrize("chunk, kind, words", [
    (np.zeros((4, 2), np.int32), TypeError, "int16"),
    (np.zeros((4, 2), np.uint16), TypeError, "int16"),
    (np.zeros((2, 2, 2), np.int16), ValueError, "(frames, channels)"),
    (np.zeros((4, 2), ">i2"), TypeError, "native byte order"),
    (np.zeros((4, 3), np.int16)[::-1], ValueError, "not negative"),
    (np.zeros((4, LARGEST + 1), np.int16), ostrevan.ChunkError, "1..32767 channels"),
], ids=["int32", "uint16", "three dimensions", "big-endian", "reversed", "too many channels"])
def test_chunks_refused(chunk, kind, words):
    with pytest.raises(kind, match=words.replace("(", r"\(").replace(")", r"\)")):
        Ostrevan().encode(chunk)


def test_decode_refuses_an_out_of_another_size(rng):
    encoded = Ostrevan().encode(random_block(rng, 10, 2))
    with pytest.raises(ValueError, match="20 items"):
        Ostrevan().decode(encoded, out=np.empty(21, dtype=np.int16))


def test_registered_under_its_id():
    codec = numcodecs.get_codec({"id": "ostrevan"})
    assert isinstance(codec, Ostrevan)
    assert codec.get_config() == {"id": "ostrevan"}
    assert numcodecs.get_codec(codec.get_config()) == codec
    for config in ({"id": "ostrevan", "compact": True}, {"id": "ostrevan", "compact": True, "compact_level": 9}):
        assert numcodecs.get_codec(config).get_config() == config


def test_compact_chunks_are_smaller_on_steps_of_a_few_units_and_the_documents_vector(rng):
    chunk = random_block(rng, 4096, 8, spread=20)
    assert len(Ostrevan(compact=True).encode(chunk)) < len(Ostrevan().encode(chunk))
    text = (pathlib.Path(__file__).resolve().parents[2] / "docs" / "file-format.md").read_text()
    vector = bytes.fromhex(text.split("<!-- vector:chunk-compact -->", 1)[1].split("```", 2)[1])
    assert Ostrevan(compact=True).encode(np.zeros((64, 2), np.int16)) == vector
    assert np.array_equal(Ostrevan().decode(vector), np.zeros((64, 2), np.int16))


@pytest.mark.parametrize("options, words", [({"compact_level": 3}, "compact=True"),
                                            ({"compact": True, "compact_level": 20}, "1..19")])
def test_compact_options_refused(options, words):
    with pytest.raises(ValueError, match=words):
        Ostrevan(**options)


@pytest.fixture(scope="module")
def stored(tmp_path_factory):
    """A Zarr array on disk of 20,000 frames of 64 channels in chunks of
    4096 frames by 32 channels (the last chunks short), and its samples:
    steps of a few units, as in a recording."""
    samples = random_block(np.random.default_rng(5), 20_000, 64, spread=20)
    path = tmp_path_factory.mktemp("zarr") / "recording.zarr"
    array = zarr.open(str(path), mode="w", shape=samples.shape, chunks=(4096, 32), dtype="<i2",
                      compressor=Ostrevan())
    array[:] = samples
    return path, samples


def test_zarr_array_read_back(stored):
    path, samples = stored
    array = zarr.open(str(path), mode="r")
    assert isinstance(array.compressor, Ostrevan)
    assert np.array_equal(array[:], samples)
    assert np.array_equal(array[4000:4200, 30:34], samples[4000:4200, 30:34])
    assert array.nbytes_stored < samples.nbytes  # stored packed


def per_channel_sums(array):
    return array.astype(np.int64).sum(axis=0)


def test_dask_threads(stored):
    da = pytest.importorskip("dask.array")
    path, samples = stored
    result = per_channel_sums(da.from_zarr(str(path))).compute(scheduler="threads", num_workers=4)
    assert np.array_equal(result, per_channel_sums(samples))


def test_dask_distributed_worker_processes(stored):
    distributed = pytest.importorskip("distributed")
    da = pytest.importorskip("dask.array")
    path, samples = stored
    # Two worker processes on the loopback interface, no dashboard.
    with distributed.LocalCluster(n_workers=2, threads_per_worker=1, processes=True, host="127.0.0.1",
                                  dashboard_address=None, scheduler_port=0, silence_logs=40) as cluster:
        with distributed.Client(cluster, timeout=60) as client:
            client.wait_for_workers(2, timeout=60)
            # An installed package names the codec to numcodecs as an entry
            # point; the build tree has none, so the workers import it.
            client.run(importlib.import_module, "ostrevan.numcodecs")
            future = client.compute(per_channel_sums(da.from_zarr(str(path))))
            result = future.result(timeout=120)
            worker_pids = client.run(lambda: __import__("os").getpid())
    assert np.array_equal(result, per_channel_sums(samples))
    assert len(set(worker_pids.values())) == 2
