"""ostrevan.File: recordings written as their samples come and read back
block by block or whole, with the header's fields; wrong use refused; damaged
files refused naming the part; one File shared by threads."""
import concurrent.futures

import numpy as np
import pytest

import ostrevan
from blocks import random_block

K, F = 5, 40


def write(path, samples, appends, **header):
    """Writes `samples` in appends of the given frame counts."""
    with ostrevan.File(path, "w", channels=samples.shape[1], frames_per_block=F, **header) as file:
        first = 0
        for count in appends:
            file.append(samples[first:first + count])
            first += count
        assert file.frame_count == first
    return path


@pytest.mark.parametrize("appends", [[1], [F], [F - 1, 1], [F + 1], [3, 500, 0, 17], [7] * 30, [1] * (2 * F + 3)],
                         ids=["one frame", "one block", "a block in two", "a block and a frame", "uneven",
                              "sevens", "frame by frame"])
@pytest.mark.parametrize("compact", [False, True], ids=["plain", "compact"])
def test_samples_come_back_as_appended(appends, compact, tmp_path, rng):
    samples = random_block(rng, sum(appends), K)
    with ostrevan.File(write(tmp_path / "r.osr", samples, appends, **({"compact": True} if compact else {}))) as file:
        blocks = -(-len(samples) // F)
        assert (len(file), file.block_count, file.frame_count) == (blocks, blocks, len(samples))
        assert np.array_equal(file.read_samples(), samples)
        read = list(file)
        assert [len(b) for b in read] == [F] * (blocks - 1) + [len(samples) - F * (blocks - 1)]
        assert np.array_equal(np.concatenate(read), samples)
        assert np.array_equal(file.read_samples(-1), samples[F * (blocks - 1):])


@pytest.mark.parametrize("compact", [{}, {"compact": True}, {"compact": True, "compact_level": 19}],
                         ids=["plain", "compact", "compact at level 19"])
def test_header_fields_round_trip(compact, tmp_path, rng):
    samples = random_block(rng, 100, K)
    offsets = [-300, 0, 7, 32767, -32768]
    scales = [1e-7, 0.5, -2.0, 3.25, 1 / 3]
    names = ["Fp1", "Fz", "Cz", "Oz", "Ω électrode"]
    write(tmp_path / "h.osr", samples, [100], offsets=offsets, scales=scales, sample_rate=512.5, channel_names=names,
          **compact)
    with ostrevan.File(tmp_path / "h.osr") as file:
        assert (file.channels, file.frames_per_block, file.mode, file.name) == (K, F, "r", str(tmp_path / "h.osr"))
        assert file.offsets.dtype == np.int16 and file.offsets.tolist() == offsets
        assert file.scales.dtype == np.float32 and np.array_equal(file.scales, np.float32(scales))
        assert file.sample_rate == 512.5 and file.channel_names == names
        assert np.array_equal(file.read_samples(), samples)
        stream = ostrevan.compress(samples[:F], offsets=offsets)
        values, magnitude = ostrevan.decompress(stream, K, F, scales=scales)
        block_values, block_magnitude = file.read_values(0, magnitude=True)
        assert np.array_equal(block_values, values) and np.array_equal(block_magnitude, magnitude)
        whole = file.read_values()
        assert whole.shape == (K, 100)
        assert np.array_equal(whole, np.concatenate([file.read_values(b) for b in range(len(file))], axis=1))


def test_defaults(tmp_path, rng):
    write(tmp_path / "d.osr", random_block(rng, 10, K), [10])
    with ostrevan.File(tmp_path / "d.osr") as file:
        assert file.offsets.tolist() == [0] * K and file.scales.tolist() == [1.0] * K
        assert file.sample_rate is None and file.channel_names == []


def test_a_file_of_no_blocks(tmp_path):
    ostrevan.File(tmp_path / "e.osr", "w", channels=K, frames_per_block=F).close()
    with ostrevan.File(tmp_path / "e.osr") as file:
        assert len(file) == 0 and file.frame_count == 0 and list(file) == []
        assert file.read_samples().shape == (0, K)


def test_a_with_block_that_raises_still_leaves_a_readable_file(tmp_path, rng):
    samples = random_block(rng, 50, K)
    with pytest.raises(KeyboardInterrupt):
        with ostrevan.File(tmp_path / "i.osr", "w", channels=K, frames_per_block=F) as file:
            file.append(samples)
            raise KeyboardInterrupt
    with ostrevan.File(tmp_path / "i.osr") as file:
        assert np.array_equal(file.read_samples(), samples)


def test_blocks_are_read_where_they_lie(tmp_path, rng):
    samples = random_block(rng, 10 * F, K)
    write(tmp_path / "s.osr", samples, [10 * F])
    with ostrevan.File(tmp_path / "s.osr") as file:
        for block in (7, 2, 9, 0, -3):
            first = (block % 10) * F
            assert np.array_equal(file.read_samples(block), samples[first:first + F])
        with pytest.raises(IndexError):
            file.read_samples(10)
        with pytest.raises(IndexError):
            file.read_values(-11)


MISUSE = {
    "mode": (lambda p: ostrevan.File(p, "a"), ValueError, "mode"),
    "writing without counts": (lambda p: ostrevan.File(p, "w", channels=K), TypeError, "frames_per_block"),
    "reading with counts": (lambda p: ostrevan.File(write(p, np.zeros((1, K), np.int16), [1]), channels=K),
                            ValueError, "header"),
    "channels out of range": (lambda p: ostrevan.File(p, "w", channels=0, frames_per_block=F), ostrevan.CodecError,
                              "outside 1..32767"),
    "frames per block out of range": (lambda p: ostrevan.File(p, "w", channels=K, frames_per_block=32768),
                                      ostrevan.CodecError, "outside 1..32767"),
    "too few names": (lambda p: ostrevan.File(p, "w", channels=K, frames_per_block=F, channel_names=["a"]),
                      ValueError, "name"),
    "a rate of zero": (lambda p: ostrevan.File(p, "w", channels=K, frames_per_block=F, sample_rate=0.0),
                       ValueError, "rate"),
    "too many scales": (lambda p: ostrevan.File(p, "w", channels=K, frames_per_block=F, scales=[1] * (K + 1)),
                        ValueError, "scales"),
    "no such folder": (lambda p: ostrevan.File(p / "missing" / "x.osr", "w", channels=K, frames_per_block=F),
                       FileNotFoundError, "missing"),
    "no such file": (lambda p: ostrevan.File(p / "missing.osr"), FileNotFoundError, "missing.osr"),
    "compact when reading": (lambda p: ostrevan.File(write(p, np.zeros((1, K), np.int16), [1]), compact=True),
                             ValueError, "writing"),
    "a level without compact": (lambda p: ostrevan.File(p, "w", channels=K, frames_per_block=F, compact_level=3),
                                ValueError, "compact=True"),
    "a level out of range": (lambda p: ostrevan.File(p, "w", channels=K, frames_per_block=F, compact=True,
                                                     compact_level=20), ValueError, "1..19"),
}


@pytest.mark.parametrize("name", MISUSE)
def test_misuse_is_refused(name, tmp_path):
    call, kind, words = MISUSE[name]
    with pytest.raises(kind, match=words):
        call(tmp_path / "m.osr" if "folder" not in name and "file" not in name else tmp_path)


def test_compact_is_smaller_on_a_slow_signal_and_read_with_nothing_more(tmp_path, rng):
    frames = np.arange(4 * F)[:, None]
    samples = (300 * np.sin(frames / 15 + np.arange(K)) + rng.integers(-2, 3, (4 * F, K))).astype(np.int16)
    write(tmp_path / "plain.osr", samples, [len(samples)])
    write(tmp_path / "compact.osr", samples, [len(samples)], compact=True)
    compact = (tmp_path / "compact.osr").read_bytes()
    assert compact[8] == 2 and len(compact) < (tmp_path / "plain.osr").stat().st_size
    counts = []
    with ostrevan.File(tmp_path / "compact.osr") as file, ostrevan.File(tmp_path / "plain.osr") as plain:
        assert np.array_equal(file.read_samples(), samples)
        assert np.array_equal(file.read_values(), plain.read_values())
        assert [b.tolist() for b in file] == [b.tolist() for b in plain]
    # Cut off while it was written, it is salvaged up to its last whole block.
    with ostrevan.File(tmp_path / "compact.osr", salvage=True) as file:
        assert file.fault is None and np.array_equal(file.read_samples(), samples)
    for cut in (len(compact) * n // 5 for n in range(1, 5)):
        (tmp_path / "cut.osr").write_bytes(compact[:cut])
        with ostrevan.File(tmp_path / "cut.osr", salvage=True) as file:
            assert file.fault.startswith("the file ends"), file.fault
            assert file.frame_count == len(file) * F and np.array_equal(file.read_samples(), samples[:file.frame_count])
            counts.append(len(file))
    assert counts == sorted(counts) and counts[-1] > counts[0], counts
    # A damaged compact block is refused naming it.
    damaged = bytearray(compact)
    damaged[len(compact) // 2] ^= 0x04
    (tmp_path / "bad.osr").write_bytes(bytes(damaged))
    with ostrevan.File(tmp_path / "bad.osr") as file, pytest.raises(ostrevan.RecordingError, match="block"):
        file.read_samples()


def smooth(rng, frames, channels):
    """A slow wave with a little noise, as EEG is."""
    waves = 200 * np.sin(np.arange(frames)[:, None] / 20 + np.arange(channels))
    return (waves + rng.integers(-3, 4, (frames, channels))).astype(np.int16)


def noisy(rng, frames, channels):
    """Each channel steps by differences drawn evenly from -7..7: codes in which zstd finds nothing."""
    return np.cumsum(rng.integers(-7, 8, (frames, channels)), axis=0).astype(np.int16)


# Frames per block and the samples; the version the compact file is written
# in (None where either may be the smaller).
NEVER_LARGER = {
    "noise": (500, lambda rng: noisy(rng, 2100, 8), 1),
    "blocks of one frame": (1, lambda rng: smooth(rng, 300, 1), 1),
    "blocks of two frames": (2, lambda rng: smooth(rng, 301, 3), 1),
    "smooth": (4096, lambda rng: smooth(rng, 9000, 64), 2),
    "smooth, then some noise": (500, lambda rng: np.concatenate([smooth(rng, 2000, 8), noisy(rng, 500, 8)]), 2),
    "a little smooth, then noise": (500, lambda rng: np.concatenate([smooth(rng, 40, 8), noisy(rng, 3000, 8)]), None),
    "no frames": (100, lambda rng: np.zeros((0, 4), np.int16), 1),
}


@pytest.mark.parametrize("name", NEVER_LARGER)
def test_compact_is_never_a_larger_file_than_plain(name, tmp_path, rng):
    """A compact file is of version 2 where its compact blocks make it smaller, else the plain file itself."""
    frames_per_block, make, version = NEVER_LARGER[name]
    samples = make(rng)
    files = {}
    for compact in (False, True):
        path = tmp_path / f"{compact}.osr"
        with ostrevan.File(path, "w", channels=samples.shape[1], frames_per_block=frames_per_block,
                           compact=compact) as file:
            file.append(samples)
        files[compact] = path.read_bytes()
        with ostrevan.File(path) as file:
            assert np.array_equal(file.read_samples(), samples)
            assert file.frame_count == len(samples)
    plain, compact = files[False], files[True]
    assert len(compact) <= len(plain)
    assert version is None or compact[8] == version
    assert compact == plain if compact[8] == 1 else len(compact) < len(plain)
    assert sorted(p.name for p in tmp_path.iterdir()) == ["False.osr", "True.osr"]  # no temporary left


def test_calls_that_do_not_fit_the_file(tmp_path, rng):
    writer = ostrevan.File(tmp_path / "w.osr", "w", channels=K, frames_per_block=F)
    with pytest.raises(ValueError, match=f"{K} channels"):
        writer.append(np.zeros((3, K + 1), np.int16))
    with pytest.raises(TypeError, match="int16"):
        writer.append(np.zeros((3, K), np.int32))
    with pytest.raises(ValueError, match="open for writing"):
        writer.read_samples()
    writer.append(random_block(rng, 3, K))
    assert repr(writer) == f"<ostrevan.File {str(tmp_path / 'w.osr')!r}, mode 'w'>"
    writer.close()
    writer.close()  # a second close does nothing
    assert writer.closed and repr(writer).endswith(", closed>")
    with pytest.raises(ValueError, match="closed"):
        writer.append(np.zeros((1, K), np.int16))
    with pytest.raises(ValueError, match="closed"):
        writer.channels
    with ostrevan.File(tmp_path / "w.osr") as reader:
        with pytest.raises(ValueError, match="open for reading"):
            reader.append(np.zeros((1, K), np.int16))


@pytest.fixture
def stored(tmp_path, rng):
    samples = random_block(rng, 4 * F, K)
    return write(tmp_path / "good.osr", samples, [4 * F]).read_bytes(), samples


def test_every_truncation_is_refused(stored, tmp_path):
    data, _ = stored
    for length in sorted({0, 1, 8, 20, 60, len(data) // 2, len(data) - 13, len(data) - 1}):
        (tmp_path / "cut.osr").write_bytes(data[:length])
        with pytest.raises(ostrevan.RecordingError):
            ostrevan.File(tmp_path / "cut.osr")


def test_a_changed_byte_in_a_block_is_refused_naming_it(stored, tmp_path):
    data, samples = stored
    with ostrevan.File(tmp_path / "good.osr") as file:
        sizes = [ostrevan.compress(samples[b * F:(b + 1) * F]) for b in range(4)]
    header_size = len(data) - sum(6 + len(s) + 8 for s in sizes) - (14 + 8 * 4 + 8) - 12
    block_two = header_size + sum(6 + len(s) + 8 for s in sizes[:2])
    changed = bytearray(data)
    changed[block_two + 10] ^= 0x01
    (tmp_path / "changed.osr").write_bytes(bytes(changed))
    with ostrevan.File(tmp_path / "changed.osr") as file:
        assert np.array_equal(file.read_samples(1), samples[F:2 * F])
        with pytest.raises(ostrevan.RecordingError, match="block 2") as raised:
            file.read_samples(2)
        assert raised.value.block == 2
        with pytest.raises(ostrevan.RecordingError):
            file.read_values()


def test_not_a_recording_file(tmp_path):
    (tmp_path / "text.osr").write_bytes(b"channel,frame\n" * 20)
    with pytest.raises(ostrevan.RecordingError) as raised:
        ostrevan.File(tmp_path / "text.osr")
    assert raised.value.block is None and isinstance(raised.value, ValueError)


def test_threads_share_one_file(tmp_path, rng):
    samples = random_block(rng, 64 * F, K)
    write(tmp_path / "t.osr", samples, [64 * F])
    with ostrevan.File(tmp_path / "t.osr") as file, concurrent.futures.ThreadPoolExecutor(8) as pool:
        blocks = list(pool.map(file.read_samples, list(range(64)) * 4))
    assert all(np.array_equal(b, samples[(i % 64) * F:(i % 64 + 1) * F]) for i, b in enumerate(blocks))
