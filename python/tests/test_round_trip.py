"""Round trips through compress, decompress and decompress_samples: the
streams' exact lengths at the boundaries of the extension forms, the counts'
boundaries, offsets, scales, and the real recording; decoded doubles checked
bit for bit against a reference computed here."""
import numpy as np
import pytest

import ostrevan
from blocks import random_block

# The writer's forms by the difference d between running values (the
# stream format at the top of codec/packed_stream.h): a nibble for |d| <= 7,
# then one, two or three extension bytes.
FORM_BYTES = [((-7, 7), 0), ((-127, -8), 1), ((8, 127), 1), ((-896, -128), 2), ((128, 1023), 2),
              ((-32768, -897), 3), ((1024, 32767), 3)]


def extension_bytes(difference):
    return next(size for (low, high), size in FORM_BYTES if low <= difference <= high)


def wrapped(value):
    return (value + 32768) % 65536 - 32768


def expected_stream_length(samples, offsets):
    """ceil(N / 2) code bytes and each code's extension, walking the block
    channel after channel with one running value from 0."""
    frames, channels = samples.shape
    running, extensions = 0, 0
    for channel in range(channels):
        for frame in range(frames):
            value = wrapped(int(samples[frame, channel]) - int(offsets[channel]))
            extensions += extension_bytes(wrapped(value - running))
            running = value
    return (frames * channels + 1) // 2 + extensions


def reference_values(samples, offsets, scales):
    """What decompress gives: (sample - offset) modulo 65536 times the scale
    in single precision widened; the magnitude row summed in channel order,
    every operation rounded to double on its own."""
    differences = (samples.astype(np.int64) - np.asarray(offsets, dtype=np.int64)).T
    values = ((differences + 32768) % 65536 - 32768) * np.asarray(scales, dtype=np.float32).astype(np.float64)[:, None]
    magnitude = np.zeros(samples.shape[0])
    for row in values:
        magnitude = magnitude + row * row
    return values, np.sqrt(magnitude)


def same_bits(a, b):
    return a.shape == b.shape and np.array_equal(a.view(np.uint64), b.view(np.uint64))


# One channel whose steps sit on either side of every form's edge.
EDGE_STEPS = [0, 7, -7, 8, -8, 127, -127, 128, -128, 1023, -896, 1024, -897, 32767, -32768, 1, 32767, 32767]


def edge_block():
    return np.array([wrapped(v) for v in np.cumsum(EDGE_STEPS)], dtype=np.int16).reshape(-1, 1)


BLOCKS = {
    "form edges": lambda rng: edge_block(),
    "one sample": lambda rng: np.array([[-32768]], dtype=np.int16),
    "odd number of codes": lambda rng: random_block(rng, 5, 3),
    "one channel, most frames": lambda rng: random_block(rng, ostrevan.LARGEST_COUNT, 1),
    "most channels, one frame": lambda rng: random_block(rng, 1, ostrevan.LARGEST_COUNT),
    "extremes": lambda rng: rng.choice(np.array([-32768, 32767, 0, -1], dtype=np.int16), size=(301, 7)),
    "64 x 4096": lambda rng: random_block(rng, 4096, 64, spread=200),
}


@pytest.mark.parametrize("name", BLOCKS)
@pytest.mark.parametrize("with_offsets", [False, True], ids=["no offsets", "offsets"])
def test_round_trip(name, with_offsets, rng):
    samples = BLOCKS[name](rng)
    frames, channels = samples.shape
    offsets = rng.integers(-32768, 32768, size=channels).astype(np.int16) if with_offsets else None
    stream = ostrevan.compress(samples, offsets=offsets)

    offsets_used = offsets if with_offsets else np.zeros(channels, dtype=np.int16)
    if samples.size <= 50_000:
        assert len(stream) == expected_stream_length(samples, offsets_used)
    unpacked = ostrevan.decompress_samples(stream, channels, frames, offsets=offsets)
    assert unpacked.dtype == np.int16 and unpacked.shape == (frames, channels)
    assert np.array_equal(unpacked, samples)

    scales = rng.uniform(-2.0, 2.0, size=channels)
    values, magnitude = ostrevan.decompress(stream, channels, frames, scales=scales)
    expected_values, expected_magnitude = reference_values(samples, offsets_used, scales)
    assert same_bits(values, expected_values)
    assert same_bits(magnitude, expected_magnitude)
    assert same_bits(ostrevan.decompress(stream, channels, frames, scales=scales, magnitude=False), expected_values)


def test_defaults_are_zero_offsets_and_unit_scales(rng):
    samples = random_block(rng, 100, 4)
    stream = ostrevan.compress(samples)
    assert stream == ostrevan.compress(samples, offsets=np.zeros(4, dtype=np.int16))
    values, magnitude = ostrevan.decompress(stream, 4, 100)
    expected_values, expected_magnitude = reference_values(samples, [0] * 4, [1.0] * 4)
    assert same_bits(values, expected_values) and same_bits(magnitude, expected_magnitude)


def test_per_channel_arguments_as_lists_and_other_dtypes(rng):
    samples = random_block(rng, 50, 3)
    offsets = [-5, 0, 40000 - 65536]
    stream = ostrevan.compress(samples, offsets=offsets)
    assert stream == ostrevan.compress(samples, offsets=np.array(offsets, dtype=np.int64))
    assert np.array_equal(ostrevan.decompress_samples(stream, 3, 50, offsets=np.array(offsets, dtype=np.int32)),
                          samples)
    # Scales are single precision to the codec: a float64 scale is rounded.
    scales = [0.1, 1 / 3, 7]
    values, _ = ostrevan.decompress(stream, 3, 50, scales=scales)
    rounded, _ = ostrevan.decompress(stream, 3, 50, scales=np.array(scales, dtype=np.float32))
    assert same_bits(values, rounded)


def test_bytes_after_the_stream_are_ignored(rng):
    samples = random_block(rng, 30, 2)
    stream = ostrevan.compress(samples)
    assert np.array_equal(ostrevan.decompress_samples(stream + b"\xff" * 9, 2, 30), samples)


def test_counts_accept_any_integer_type(rng):
    samples = random_block(rng, 30, 2)
    stream = ostrevan.compress(samples)
    assert np.array_equal(ostrevan.decompress_samples(stream, np.int16(2), np.uint64(30)), samples)


@pytest.mark.parametrize("frames_per_block", [160, 4096])
def test_recording_round_trip(recording, frames_per_block):
    scales = np.linspace(0.05, 0.5, recording.shape[1])
    for first in range(0, len(recording), frames_per_block):
        block = recording[first:first + frames_per_block]
        frames, channels = block.shape
        stream = ostrevan.compress(block)
        assert np.array_equal(ostrevan.decompress_samples(stream, channels, frames), block)
        if first == 0:
            values, magnitude = ostrevan.decompress(stream, channels, frames, scales=scales)
            expected_values, expected_magnitude = reference_values(block, [0] * channels, scales)
            assert same_bits(values, expected_values) and same_bits(magnitude, expected_magnitude)
