"""Buffers are read where they lie: any C-contiguous buffer is taken, none is
copied on the way in, and the results are written where they are returned
(or into `out`)."""
import concurrent.futures
import pickle
import tracemalloc

import numpy as np
import pytest

import ostrevan
from blocks import random_block

FRAMES, CHANNELS = 4096, 64


@pytest.fixture(scope="module")
def block():
    return random_block(np.random.default_rng(7), FRAMES, CHANNELS, spread=300)


@pytest.fixture(scope="module")
def stream(block):
    return ostrevan.compress(block)


@pytest.mark.parametrize("as_buffer", [
    bytes, bytearray, memoryview,
    lambda s: np.frombuffer(s, dtype=np.uint8),
    lambda s: memoryview(b"\x00" * 5 + s)[5:],  # a view that does not start its buffer
    lambda s: np.frombuffer(s + b"\x00" * (-len(s) % 8), dtype=np.float64),  # any item type: its bytes count
], ids=["bytes", "bytearray", "memoryview", "uint8 array", "offset memoryview", "float64 array"])
def test_any_contiguous_buffer_is_a_stream(block, stream, as_buffer):
    assert np.array_equal(ostrevan.decompress_samples(as_buffer(stream), CHANNELS, FRAMES), block)


def test_samples_as_a_shaped_memoryview(block, stream):
    view = memoryview(block.tobytes()).cast("h", block.shape)
    assert ostrevan.compress(view) == stream


def peak_allocation(call):
    """Bytes allocated at the peak of `call` beyond what was allocated before."""
    tracemalloc.start()
    try:
        before, _ = tracemalloc.get_traced_memory()
        tracemalloc.reset_peak()
        result = call()
        _, peak = tracemalloc.get_traced_memory()
    finally:
        tracemalloc.stop()
    del result
    return peak - before


# numpy reports its arrays to tracemalloc, and a bytes object is Python's own:
# a copy of an input would show as that many more bytes at the peak.
def test_compress_allocates_its_result_and_copies_no_input(block):
    largest_stream = (block.size + 1) // 2 + 3 * block.size
    assert peak_allocation(lambda: ostrevan.compress(block)) < largest_stream + block.nbytes // 2


def test_decompress_allocates_its_result_and_copies_no_input(stream):
    values_bytes = (CHANNELS + 1) * FRAMES * 8
    assert peak_allocation(lambda: ostrevan.decompress(stream, CHANNELS, FRAMES)) < values_bytes + len(stream) // 2


def test_decompress_into_out_allocates_nothing_of_size(block, stream):
    values = np.empty((CHANNELS + 1, FRAMES))
    samples = np.empty_like(block)
    stream_view = bytearray(stream)
    assert peak_allocation(lambda: ostrevan.decompress(stream_view, CHANNELS, FRAMES, out=values)) < 4096
    assert peak_allocation(lambda: ostrevan.decompress_samples(stream_view, CHANNELS, FRAMES, out=samples)) < 4096
    assert np.array_equal(samples, block)


def test_results_are_views_of_out(stream):
    out = np.empty((CHANNELS + 1, FRAMES))
    values, magnitude = ostrevan.decompress(stream, CHANNELS, FRAMES, out=out)
    assert values.base is out and magnitude.base is out
    assert np.shares_memory(values, out[:CHANNELS]) and np.shares_memory(magnitude, out[CHANNELS])
    plain = np.empty((CHANNELS, FRAMES))
    assert ostrevan.decompress(stream, CHANNELS, FRAMES, magnitude=False, out=plain) is plain
    samples = np.empty((FRAMES, CHANNELS), np.int16)
    assert ostrevan.decompress_samples(stream, CHANNELS, FRAMES, out=samples) is samples


def test_out_is_taken_by_its_dtype_not_by_which_dtype_object(stream, block):
    # An array that comes back from a pickle has a float64 dtype equal to,
    # but not the same object as, numpy's own.
    values = pickle.loads(pickle.dumps(np.empty((CHANNELS + 1, FRAMES))))
    samples = pickle.loads(pickle.dumps(np.empty((FRAMES, CHANNELS), np.int16)))
    assert values.dtype is not np.dtype(np.float64)
    ostrevan.decompress(stream, CHANNELS, FRAMES, out=values)
    assert np.array_equal(ostrevan.decompress_samples(stream, CHANNELS, FRAMES, out=samples), block)
    with pytest.raises(TypeError, match="float64"):
        ostrevan.decompress(stream, CHANNELS, FRAMES, out=np.empty((CHANNELS + 1, FRAMES), ">f8"))


def test_values_and_magnitude_share_one_array(stream):
    values, magnitude = ostrevan.decompress(stream, CHANNELS, FRAMES)
    assert values.base is magnitude.base and values.base.shape == (CHANNELS + 1, FRAMES)
    assert values.flags.c_contiguous and magnitude.flags.c_contiguous


def test_threads_pack_and_unpack_side_by_side():
    # The codec runs with the GIL released; each thread's blocks come back whole.
    rng = np.random.default_rng(11)
    blocks = [random_block(rng, 2048, 32) for _ in range(16)]

    def round_trip(samples):
        stream = ostrevan.compress(samples)
        return np.array_equal(ostrevan.decompress_samples(stream, 32, 2048), samples)

    with concurrent.futures.ThreadPoolExecutor(max_workers=8) as pool:
        assert all(pool.map(round_trip, blocks * 4))
