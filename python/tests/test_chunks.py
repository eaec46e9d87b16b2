"""The self-checking chunk that the numcodecs codec and the HDF5 filter
store: the document's test vectors, read by a reader written from the page
alone as well as by the codec, and every single-bit change of a chunk
refused by the codec."""
import pathlib
import struct

import numpy as np
import pytest
import xxhash

import ostrevan
from ostrevan.numcodecs import Ostrevan

DOCUMENT = pathlib.Path(__file__).resolve().parents[2] / "docs" / "file-format.md"
SAMPLES = np.array([[0, 0], [1, 1], [20, 205]], dtype=np.int16)  # (frames, channels)
VECTORS = {"chunk-frames-by-channels": 1, "chunk-channels-by-frames": 0}  # name: channel axis


def document_vector(name):
    text = DOCUMENT.read_text().split(f"<!-- vector:{name} -->", 1)[1].split("```", 2)[1]
    return bytes.fromhex(text)


def read_from_the_page(chunk):
    """The chunk's fields as docs/file-format.md lays them out."""
    magic, version, flags, orientation, channels, frames, length = struct.unpack_from("<4sBBBHII", chunk)
    assert (magic, version, flags) == (b"\x89OSC", 1, 0)
    assert len(chunk) == 17 + length + 8
    assert struct.unpack_from("<Q", chunk, 17 + length)[0] == xxhash.xxh64(chunk[:17 + length], seed=0).intdigest()
    return orientation, channels, frames, chunk[17:17 + length]


@pytest.mark.parametrize("name", VECTORS)
def test_the_documents_vectors(name):
    chunk = document_vector(name)
    channel_axis = VECTORS[name]
    array = SAMPLES if channel_axis == 1 else SAMPLES.T
    orientation, channels, frames, stream = read_from_the_page(chunk)
    assert (orientation, channels, frames) == (1 - channel_axis, 2, 3)
    assert stream == ostrevan.compress(SAMPLES)
    assert Ostrevan(channel_axis=channel_axis).encode(array) == chunk
    decoded = Ostrevan().decode(chunk)
    assert decoded.shape == array.shape and np.array_equal(decoded, array)


@pytest.mark.parametrize("name", VECTORS)
def test_every_single_bit_changed_is_refused(name):
    chunk = document_vector(name)
    for byte in range(len(chunk)):
        for bit in range(8):
            damaged = bytearray(chunk)
            damaged[byte] ^= 1 << bit
            with pytest.raises(ostrevan.ChunkError):
                Ostrevan().decode(damaged)
                pytest.fail(f"byte {byte} bit {bit} changed was accepted")


def rechecked(chunk):
    """The chunk with its checksum made to match its other bytes again."""
    body = bytes(chunk[:-8])
    return body + struct.pack("<Q", xxhash.xxh64(body).intdigest())


@pytest.mark.parametrize("offset, value, words", [
    (4, 2, "written by a later version of ostrevan (chunk version 2)"),
    (5, 2, "a feature of a later version of ostrevan (flags 0x02)"),
    (5, 1, "the compact chunk is damaged: its zstd frame is damaged"),
    (0, 0x50, "not an ostrevan chunk"),
], ids=["later version", "a later version's flag", "the compact flag on a plain chunk", "magic"])
def test_chunks_from_later_versions_or_elsewhere_are_refused_clearly(offset, value, words):
    chunk = bytearray(document_vector("chunk-frames-by-channels"))
    chunk[offset] = value
    with pytest.raises(ostrevan.ChunkError, match=words.replace("(", r"\(").replace(")", r"\)")):
        Ostrevan().decode(rechecked(chunk))


def test_counts_that_the_chunk_cannot_hold_are_refused_before_allocating():
    # 64 channels x 4e9 frames would ask for 512 GB; the chunk holds 7 stream bytes.
    chunk = bytearray(document_vector("chunk-frames-by-channels"))
    struct.pack_into("<HI", chunk, 7, 64, 4_000_000_000)
    with pytest.raises(ostrevan.ChunkError, match="7 stream bytes cannot hold 64 channels x 4000000000 frames"):
        Ostrevan().decode(rechecked(chunk))


def test_every_truncation_is_refused(rng):
    chunk = Ostrevan().encode(np.cumsum(rng.integers(-900, 900, (300, 3)), axis=0).astype(np.int16))
    for length in range(len(chunk)):
        with pytest.raises(ostrevan.ChunkError):
            Ostrevan().decode(chunk[:length])
