"""Every call is checked: each wrong argument raises TypeError or ValueError
with a message that names it, and what the codec itself refuses raises
CodecError (a ValueError) with the codec's own text. Nothing is written to
`out` on an argument error, and a stream that ends early leaves zeros there,
never a partial result."""
import ctypes
import mmap
import tracemalloc

import numpy as np
import pytest

import ostrevan

STREAM_TOO_SHORT = "the stream ends before the codes of these counts do"
COUNT_OUT_OF_RANGE = "a channel or frame count is outside 1..32767"

SAMPLES = np.arange(-30, 30, dtype=np.int16).reshape(20, 3) * 100  # steps that need extensions
STREAM = ostrevan.compress(SAMPLES)
K, F = 3, 20


def codec_error(status, text):
    return ostrevan.CodecError, status, text


def argument_error(kind, words):
    return kind, None, words


CASES = {
    # compress
    "samples without a buffer": (lambda: ostrevan.compress([[1, 2]]), argument_error(TypeError, "buffer protocol")),
    "samples of int32": (lambda: ostrevan.compress(SAMPLES.astype(np.int32)), argument_error(TypeError, "int16")),
    "samples big-endian": (lambda: ostrevan.compress(SAMPLES.astype(">i2")), argument_error(TypeError, "int16")),
    "samples in one dimension": (lambda: ostrevan.compress(SAMPLES.ravel()),
                                 argument_error(ValueError, "(frames, channels)")),
    "samples in three dimensions": (lambda: ostrevan.compress(SAMPLES.reshape(4, 5, 3)),
                                    argument_error(ValueError, "(frames, channels)")),
    "samples reversed": (lambda: ostrevan.compress(SAMPLES[::-1]), argument_error(ValueError, "not negative")),
    "samples broadcast": (lambda: ostrevan.compress(np.broadcast_to(SAMPLES[:1], (20, 3))),
                          codec_error("bad_layout", "the strides put two samples in one element")),
    "samples channel axis 2": (lambda: ostrevan.compress(SAMPLES, channel_axis=2),
                               argument_error(ValueError, "channel_axis")),
    "no frames": (lambda: ostrevan.compress(np.zeros((0, 3), np.int16)),
                  codec_error("count_out_of_range", COUNT_OUT_OF_RANGE)),
    "too many frames": (lambda: ostrevan.compress(np.zeros((32768, 1), np.int16)),
                        codec_error("count_out_of_range", COUNT_OUT_OF_RANGE)),
    "too many channels": (lambda: ostrevan.compress(np.zeros((1, 32768), np.int16)),
                          codec_error("count_out_of_range", COUNT_OUT_OF_RANGE)),
    "offsets too few": (lambda: ostrevan.compress(SAMPLES, offsets=[1, 2]), argument_error(ValueError, "offsets")),
    "offsets of floats": (lambda: ostrevan.compress(SAMPLES, offsets=[0.5, 1, 2]),
                          argument_error(TypeError, "offsets")),
    "offsets beyond int16": (lambda: ostrevan.compress(SAMPLES, offsets=[0, 32768, 0]),
                             argument_error(ValueError, "offsets")),
    "offsets in two dimensions": (lambda: ostrevan.compress(SAMPLES, offsets=[[0, 1, 2]]),
                                  argument_error(ValueError, "offsets")),
    # decompress and decompress_samples
    "stream one byte short": (lambda: ostrevan.decompress(STREAM[:-1], K, F),
                              codec_error("stream_too_short", STREAM_TOO_SHORT)),
    "stream empty": (lambda: ostrevan.decompress_samples(b"", K, F), codec_error("stream_too_short", STREAM_TOO_SHORT)),
    "stream for fewer frames": (lambda: ostrevan.decompress_samples(STREAM, K, F + 1),
                                codec_error("stream_too_short", STREAM_TOO_SHORT)),
    "stream without a buffer": (lambda: ostrevan.decompress(list(STREAM), K, F),
                                argument_error(TypeError, "buffer protocol")),
    "stream not contiguous": (lambda: ostrevan.decompress(memoryview(STREAM)[::2], K, F),
                              argument_error(ValueError, "C-contiguous")),
    "channels zero": (lambda: ostrevan.decompress(STREAM, 0, F), codec_error("count_out_of_range", COUNT_OUT_OF_RANGE)),
    "channels negative": (lambda: ostrevan.decompress_samples(STREAM, -3, F),
                          codec_error("count_out_of_range", COUNT_OUT_OF_RANGE)),
    "frames above 32767": (lambda: ostrevan.decompress(STREAM, K, 32768),
                           codec_error("count_out_of_range", COUNT_OUT_OF_RANGE)),
    "frames that int16 would wrap to 20": (lambda: ostrevan.decompress_samples(STREAM, K, 65536 + F),
                                           codec_error("count_out_of_range", COUNT_OUT_OF_RANGE)),
    "frames beyond 64 bits": (lambda: ostrevan.decompress(STREAM, K, 2**70),
                              codec_error("count_out_of_range", COUNT_OUT_OF_RANGE)),
    "channels as a float": (lambda: ostrevan.decompress(STREAM, 3.0, F), argument_error(TypeError, "channels")),
    "frames as a string": (lambda: ostrevan.decompress_samples(STREAM, K, "20"), argument_error(TypeError, "frames")),
    "scales too many": (lambda: ostrevan.decompress(STREAM, K, F, scales=[1, 1, 1, 1]),
                        argument_error(ValueError, "scales")),
    "scales of strings": (lambda: ostrevan.decompress(STREAM, K, F, scales=["1", "2", "3"]),
                          argument_error(TypeError, "scales")),
    "offsets too many": (lambda: ostrevan.decompress_samples(STREAM, K, F, offsets=[0, 0, 0, 0]),
                         argument_error(ValueError, "offsets")),
    "out of another dtype": (lambda: ostrevan.decompress(STREAM, K, F, out=np.zeros((K + 1, F), np.float32)),
                             argument_error(TypeError, "float64")),
    "out without the magnitude row": (lambda: ostrevan.decompress(STREAM, K, F, out=np.zeros((K, F))),
                                      argument_error(ValueError, "shape")),
    "out with a magnitude row not asked for": (
        lambda: ostrevan.decompress(STREAM, K, F, magnitude=False, out=np.zeros((K + 1, F))),
        argument_error(ValueError, "shape")),
    "out transposed": (lambda: ostrevan.decompress(STREAM, K, F, out=np.zeros((F, K + 1)).T),
                       argument_error(ValueError, "C-contiguous")),
    "out not an array": (lambda: ostrevan.decompress(STREAM, K, F, out=bytearray(8 * (K + 1) * F)),
                         argument_error(TypeError, "numpy.ndarray")),
    "samples out of shape (channels, frames)": (
        lambda: ostrevan.decompress_samples(STREAM, K, F, out=np.zeros((K, F), np.int16)),
        argument_error(ValueError, "shape")),
    "samples out reversed": (lambda: ostrevan.decompress_samples(STREAM, K, F, out=np.zeros((F, K), np.int16)[::-1]),
                             argument_error(ValueError, "not negative")),
    "samples out read-only": (
        lambda: ostrevan.decompress_samples(STREAM, K, F, out=np.broadcast_to(np.zeros((1, K), np.int16), (F, K))),
        argument_error(ValueError, "writable")),
    "samples out of uint16": (lambda: ostrevan.decompress_samples(STREAM, K, F, out=np.zeros((F, K), np.uint16)),
                              argument_error(TypeError, "int16")),
}


@pytest.mark.parametrize("name", CASES)
def test_error(name):
    call, (kind, status, words) = CASES[name]
    with pytest.raises(kind) as raised:
        call()
    if status is None:
        assert words in str(raised.value)
        assert not isinstance(raised.value, ostrevan.CodecError)
    else:
        assert str(raised.value) == words
        assert raised.value.status == status
        assert isinstance(raised.value, ValueError)


def test_read_only_out_is_refused_and_left_alone():
    out = np.full((F, K), 7, dtype=np.int16)
    out.flags.writeable = False
    with pytest.raises(ValueError, match="writable"):
        ostrevan.decompress_samples(STREAM, K, F, out=out)
    assert (out == 7).all()


@pytest.mark.parametrize("call", [
    lambda out: ostrevan.decompress(STREAM, K, F, scales=[1, 2], out=out),
    lambda out: ostrevan.decompress(STREAM, 0, F, out=out),
    lambda out: ostrevan.decompress(STREAM, K, F, out=out[:, :-1]),
], ids=["wrong scales", "count out of range", "wrong shape"])
def test_argument_errors_leave_out_untouched(call):
    out = np.full((K + 1, F), 7.0)
    with pytest.raises(ValueError):
        call(out)
    assert (out == 7.0).all()


@pytest.mark.parametrize("magnitude", [True, False])
def test_a_stream_that_ends_early_leaves_zeros_in_out(magnitude):
    out = np.full((K + magnitude, F), 7.0)
    with pytest.raises(ostrevan.CodecError):
        ostrevan.decompress(STREAM[:len(STREAM) // 2], K, F, magnitude=magnitude, out=out)
    assert (out == 0.0).all()
    samples = np.full((F, K), 7, dtype=np.int16)
    with pytest.raises(ostrevan.CodecError):
        ostrevan.decompress_samples(STREAM[:-1], K, F, out=samples)
    assert (samples == 0).all()


@pytest.mark.parametrize("call", [ostrevan.decompress, ostrevan.decompress_samples])
def test_a_stream_too_short_for_its_counts_is_refused_before_its_result_is_allocated(call):
    # The largest counts would ask for 8 GiB of doubles; ten bytes hold 20 codes.
    tracemalloc.start()
    try:
        with pytest.raises(ostrevan.CodecError, match="ends before"):
            call(b"\x77" * 10, 32767, 32767)
        _, peak = tracemalloc.get_traced_memory()
    finally:
        tracemalloc.stop()
    assert peak < 1 << 20


def test_every_truncation_of_a_stream_is_refused():
    for length in range(len(STREAM)):
        with pytest.raises(ostrevan.CodecError, match="ends before"):
            ostrevan.decompress_samples(STREAM[:length], K, F)


BIG_SAMPLES = np.cumsum(np.random.default_rng(9).integers(-300, 301, size=(4096, 64)), axis=0).astype(np.int16)
BIG_STREAM = ostrevan.compress(BIG_SAMPLES)
AGAINST_A_PAGE = {
    "small, every length": (SAMPLES, STREAM, range(len(STREAM) + 1)),
    "64 x 4096, the last bytes and some cuts": (
        BIG_SAMPLES, BIG_STREAM, [0, 1, 100, len(BIG_STREAM) // 2] + list(range(len(BIG_STREAM) - 40,
                                                                              len(BIG_STREAM) + 1))),
}


@pytest.mark.parametrize("name", AGAINST_A_PAGE)
def test_streams_that_end_against_an_unreadable_page(name):
    # Each stream, whole or cut short, ends where an unreadable page begins:
    # a read past its end would fault at once.
    samples, whole, lengths = AGAINST_A_PAGE[name]
    frames, channels = samples.shape
    page = mmap.PAGESIZE
    no_access = 0  # PROT_NONE, which the mmap module does not name
    readable = -(-len(whole) // page) * page
    region = mmap.mmap(-1, readable + page)
    libc = ctypes.CDLL(None, use_errno=True)
    libc.mprotect.argtypes = [ctypes.c_void_p, ctypes.c_size_t, ctypes.c_int]
    guard = ctypes.addressof(ctypes.c_char.from_buffer(region)) + readable
    try:
        assert libc.mprotect(guard, page, no_access) == 0
        with memoryview(region) as view:
            for length in lengths:
                region[readable - length:readable] = whole[:length]
                with view[readable - length:readable] as stream:
                    if length == len(whole):
                        assert np.array_equal(ostrevan.decompress_samples(stream, channels, frames), samples)
                        ostrevan.decompress(stream, channels, frames)
                    else:
                        with pytest.raises(ostrevan.CodecError):
                            ostrevan.decompress(stream, channels, frames)
                        with pytest.raises(ostrevan.CodecError):
                            ostrevan.decompress_samples(stream, channels, frames)
    finally:
        libc.mprotect(guard, page, mmap.PROT_READ | mmap.PROT_WRITE)
        region.close()
