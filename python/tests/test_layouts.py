"""Every numpy layout of a block without a copy: (frames, channels) and
(channels, frames), in C or Fortran order or with gaps, packed to the same
stream bytes and unpacked into the same layout, by compress and
decompress_samples and by the numcodecs codec; other layouts refused with a
message that says what to do."""
import numpy as np
import pytest

import ostrevan
from blocks import random_block
from ostrevan.numcodecs import Ostrevan
from test_buffers import peak_allocation

FRAMES, CHANNELS = 2048, 16


def with_gaps(shape, step, order="C"):
    """An int16 array of `shape` whose elements are every `step`th of a larger
    one on the last axis (in C order) or the first (in Fortran order)."""
    if order == "C":
        return np.zeros((shape[0], shape[1] * step), np.int16)[:, ::step]
    return np.zeros((shape[0] * step, shape[1]), np.int16, order="F")[::step]


def window(shape, channel_axis):
    """A window of a longer recording, as a slice of an MNE or MATLAB array
    gives: the rows of the frames of interest, every channel."""
    longer = list(shape)
    longer[1 - channel_axis] += 300
    return np.zeros(longer, np.int16)[(slice(100, 100 + shape[0]), slice(None)) if channel_axis == 1
                                      else (slice(None), slice(100, 100 + shape[1]))]


# name: (empty array of the layout for (frames, channels) or (channels,
# frames), channel_axis)
LAYOUTS = {
    "frames x channels, C order": (lambda: np.zeros((FRAMES, CHANNELS), np.int16), 1),
    "frames x channels, Fortran order": (lambda: np.zeros((FRAMES, CHANNELS), np.int16, order="F"), 1),
    "frames x channels, gaps between channels": (lambda: with_gaps((FRAMES, CHANNELS), 3), 1),
    "frames x channels, gaps between frames": (lambda: np.zeros((2 * FRAMES, CHANNELS), np.int16)[::2], 1),
    "frames x channels, Fortran order with gaps": (lambda: with_gaps((FRAMES, CHANNELS), 2, "F"), 1),
    "frames x channels, a window of a longer recording": (lambda: window((FRAMES, CHANNELS), 1), 1),
    "channels x frames, C order": (lambda: np.zeros((CHANNELS, FRAMES), np.int16), 0),
    "channels x frames, Fortran order": (lambda: np.zeros((CHANNELS, FRAMES), np.int16, order="F"), 0),
    "channels x frames, gaps between frames": (lambda: with_gaps((CHANNELS, FRAMES), 2), 0),
    "channels x frames, gaps between channels": (lambda: np.zeros((3 * CHANNELS, FRAMES), np.int16)[::3], 0),
    "channels x frames, a window of a longer recording": (lambda: window((CHANNELS, FRAMES), 0), 0),
}


@pytest.fixture(scope="module")
def block():
    return random_block(np.random.default_rng(24), FRAMES, CHANNELS)


def laid_out(block, name):
    make, channel_axis = LAYOUTS[name]
    array = make()
    array[...] = block if channel_axis == 1 else block.T
    return array, channel_axis


@pytest.mark.parametrize("name", LAYOUTS)
def test_every_layout_packs_to_the_same_stream_and_unpacks_into_itself(block, name):
    array, channel_axis = laid_out(block, name)
    stream = ostrevan.compress(block)
    assert ostrevan.compress(array, channel_axis=channel_axis) == stream
    expected = block if channel_axis == 1 else block.T
    assert np.array_equal(ostrevan.decompress_samples(stream, CHANNELS, FRAMES, channel_axis=channel_axis), expected)
    out = LAYOUTS[name][0]()
    assert ostrevan.decompress_samples(stream, CHANNELS, FRAMES, out=out, channel_axis=channel_axis) is out
    assert np.array_equal(out, expected)


@pytest.mark.parametrize("name", LAYOUTS)
def test_every_layout_is_one_chunk_of_the_codec(block, name):
    array, channel_axis = laid_out(block, name)
    codec = Ostrevan(channel_axis=channel_axis)
    chunk = codec.encode(array)
    assert chunk[17:-8] == ostrevan.compress(block)  # the same stream
    assert chunk == codec.encode(np.ascontiguousarray(array))
    out = LAYOUTS[name][0]()
    assert codec.decode(chunk, out=out) is out
    assert np.array_equal(out, array)


@pytest.mark.parametrize("name", LAYOUTS)
def test_no_layout_is_copied(block, name):
    array, channel_axis = laid_out(block, name)
    largest_stream = (block.size + 1) // 2 + 3 * block.size
    assert peak_allocation(lambda: ostrevan.compress(array, channel_axis=channel_axis)) < largest_stream + block.nbytes // 2
    stream = bytearray(ostrevan.compress(block))
    out = LAYOUTS[name][0]()
    assert peak_allocation(
        lambda: ostrevan.decompress_samples(stream, CHANNELS, FRAMES, out=out, channel_axis=channel_axis)) < 4096
    codec = Ostrevan(channel_axis=channel_axis)
    chunk = codec.encode(array)
    assert peak_allocation(lambda: codec.encode(array)) < 25 + largest_stream + block.nbytes // 2
    assert peak_allocation(lambda: codec.decode(chunk, out=out)) < 4096


SAMPLES = np.arange(60, dtype=np.int16).reshape(20, 3)


def odd_strides(array):
    """The samples as a field of a packed record of 3 bytes: strides that are
    no whole number of samples."""
    records = np.zeros(array.shape, dtype=[("pad", "u1"), ("sample", "<i2")])
    records["sample"] = array
    return records["sample"]


def overlapping(array):
    """A view in which frame f, channel k is element f + k: each element is
    up to three samples at once."""
    return np.lib.stride_tricks.as_strided(array, shape=(20, 3), strides=(2, 2))


@pytest.mark.parametrize("make, kind, words", [
    (lambda a: a[::-1], ValueError, "not negative"),
    (lambda a: a[:, ::-1], ValueError, "not negative"),
    (overlapping, ostrevan.CodecError, "two samples in one element"),
    (odd_strides, ValueError, "whole samples"),
], ids=["frames reversed", "channels reversed", "overlapping", "strides of odd bytes"])
def test_other_layouts_are_refused_with_a_message(make, kind, words):
    with pytest.raises(kind, match=words):
        ostrevan.compress(make(SAMPLES.copy()))
    out = make(np.zeros_like(SAMPLES))
    with pytest.raises(kind, match=words):
        ostrevan.decompress_samples(ostrevan.compress(SAMPLES), 3, 20, out=out)
    # The codec's refusals are ChunkErrors, ValueErrors as the others.
    with pytest.raises(ValueError, match=words):
        Ostrevan().encode(make(SAMPLES.copy()))
    with pytest.raises(ValueError, match=words):
        Ostrevan().decode(Ostrevan().encode(SAMPLES), out=out)


def test_broadcast_and_big_endian_are_refused():
    with pytest.raises(ostrevan.CodecError, match="two samples in one element"):
        ostrevan.compress(np.broadcast_to(SAMPLES[:1], (20, 3)))
    with pytest.raises(TypeError, match="native byte order"):
        ostrevan.compress(SAMPLES.astype(">i2"))
    with pytest.raises(ValueError, match="writable"):
        ostrevan.decompress_samples(ostrevan.compress(SAMPLES), 3, 20, out=np.broadcast_to(SAMPLES[:1], (20, 3)))


def test_the_channel_axis_is_0_or_1():
    with pytest.raises(ValueError, match="channel_axis"):
        ostrevan.compress(SAMPLES, channel_axis=2)
    with pytest.raises(ValueError, match="channel_axis"):
        ostrevan.decompress_samples(ostrevan.compress(SAMPLES), 3, 20, channel_axis=-1)
