"""ostrevan.File against the faults of a real disk and of crafted files: a
writer stopped by a file size limit, a full file system or a read-only one
never leaves a readable-but-wrong file nor reports success, and the file it
was to replace stays as it was; a file whose index claims more than it holds
is a RecordingError, never a MemoryError, at a small peak of memory; a path
with a NUL is refused."""
import contextlib
import os
import pathlib
import resource
import struct
import subprocess
import sys
import tempfile

import numpy as np
import pytest
import xxhash

import ostrevan
from blocks import random_block

K, F = 8, 256
OLD_FRAMES = 3 * F + 5


def write_old(path, rng):
    """A small recording at `path`: the file that a failed write must leave."""
    samples = random_block(rng, OLD_FRAMES, K)
    with ostrevan.File(path, "w", channels=K, frames_per_block=F) as file:
        file.append(samples)
    return path.read_bytes(), samples


def assert_old_file_intact(path, old_bytes, old_samples):
    assert path.read_bytes() == old_bytes
    with ostrevan.File(path) as file:
        assert np.array_equal(file.read_samples(), old_samples)


@contextlib.contextmanager
def small_tmpfs(size):
    """A tmpfs of `size` bytes mounted for the test, or a visible skip where
    the test may not mount one."""
    directory = pathlib.Path(tempfile.mkdtemp(prefix="ostrevan-tmpfs-"))
    mounted = subprocess.run(["mount", "-t", "tmpfs", "-o", f"size={size}", "tmpfs", str(directory)],
                             capture_output=True, text=True)
    if mounted.returncode != 0:
        directory.rmdir()
        pytest.skip(f"cannot mount a small tmpfs here: {mounted.stderr.strip() or 'mount failed'}")
    try:
        yield directory
    finally:
        subprocess.run(["umount", str(directory)], check=True)
        directory.rmdir()


@contextlib.contextmanager
def file_size_limit(limit):
    previous = resource.getrlimit(resource.RLIMIT_FSIZE)
    # Python ignores SIGXFSZ, so a write past the limit fails with EFBIG.
    resource.setrlimit(resource.RLIMIT_FSIZE, (limit, previous[1]))
    try:
        yield
    finally:
        resource.setrlimit(resource.RLIMIT_FSIZE, previous)


@contextlib.contextmanager
def read_only_directory(tmp_path, rng):
    """A directory holding an old recording in which nothing can be created:
    no write permission, or where that does not stop this user (root), a
    tmpfs remounted read-only."""
    directory = tmp_path / "read-only"
    directory.mkdir()
    old = write_old(directory / "out.osr", rng)
    directory.chmod(0o555)
    try:
        if not os.access(directory, os.W_OK):
            yield directory, old
            return
    finally:
        directory.chmod(0o755)
    with small_tmpfs(1 << 20) as mounted:
        old = write_old(mounted / "out.osr", rng)
        subprocess.run(["mount", "-o", "remount,ro", str(mounted)], check=True)
        try:
            yield mounted, old
        finally:
            subprocess.run(["mount", "-o", "remount,rw", str(mounted)], check=True)


def append_until_it_fails(path, rng, frames):
    """Appends `frames` frames a block and a half at a time, then closes;
    returns the OSError that stopped it and whether every later call raised."""
    file = ostrevan.File(path, "w", channels=K, frames_per_block=F)
    samples = random_block(rng, frames, K)
    raised = None
    try:
        for first in range(0, frames, F + F // 2):
            file.append(samples[first:first + F + F // 2])
        file.close()
    except OSError as error:
        raised = error
    if raised is None:
        return None, None
    later = []
    for call in (lambda: file.append(samples[:1]), lambda: file.append(samples[:F]), file.close):
        try:
            call()
            later.append(False)
        except OSError:
            later.append(True)
    file.close()  # closed already: does nothing
    return raised, later


def run_writer_fault(directory, old, rng, frames, errno_expected):
    target = directory / "out.osr"
    raised, later = append_until_it_fails(target, rng, frames)
    assert raised is not None, "the writer reported success"
    assert raised.errno == errno_expected, raised
    # An append after the failure fails, and so does the close that ends the file.
    assert later == [True, True, True]
    if old:
        assert_old_file_intact(target, *old)
        assert sorted(p.name for p in directory.iterdir()) == ["out.osr"]
    else:
        assert list(directory.iterdir()) == []


@pytest.mark.parametrize("old_file", [True, False], ids=["replacing a file", "a new file"])
def test_a_file_size_limit(old_file, tmp_path, rng):
    directory = tmp_path / "limited"
    directory.mkdir()
    old = write_old(directory / "out.osr", rng) if old_file else None
    with file_size_limit(3 << 20):
        run_writer_fault(directory, old, rng, (6 << 20) // (2 * K), 27)  # EFBIG


@pytest.mark.parametrize("old_file", [True, False], ids=["replacing a file", "a new file"])
def test_a_full_file_system(old_file, rng):
    with small_tmpfs(2 << 20) as directory:
        old = write_old(directory / "out.osr", rng) if old_file else None
        run_writer_fault(directory, old, rng, (8 << 20) // (2 * K), 28)  # ENOSPC


def test_a_read_only_directory(tmp_path, rng):
    with read_only_directory(tmp_path, rng) as (directory, old):
        with pytest.raises(OSError) as raised:
            ostrevan.File(directory / "out.osr", "w", channels=K, frames_per_block=F)
        assert raised.value.errno in (13, 30)  # EACCES, EROFS
        assert_old_file_intact(directory / "out.osr", *old)
        assert sorted(p.name for p in directory.iterdir()) == ["out.osr"]


def test_the_old_file_stays_until_the_new_one_is_closed(tmp_path, rng):
    old = write_old(tmp_path / "out.osr", rng)
    samples = random_block(rng, 5 * F, K)
    with ostrevan.File(tmp_path / "out.osr", "w", channels=K, frames_per_block=F) as file:
        file.append(samples)
        assert_old_file_intact(tmp_path / "out.osr", *old)
    with ostrevan.File(tmp_path / "out.osr") as file:
        assert np.array_equal(file.read_samples(), samples)
    assert sorted(p.name for p in tmp_path.iterdir()) == ["out.osr"]


def test_a_path_with_a_nul_is_refused(tmp_path, rng):
    old = write_old(tmp_path / "victim.osr", rng)
    for path in (str(tmp_path / "victim.osr") + "\0.new", os.fsencode(tmp_path / "victim.osr") + b"\0.new"):
        with pytest.raises(ValueError, match="null byte"):
            ostrevan.File(path, "w", channels=K, frames_per_block=F)
        with pytest.raises(ValueError, match="null byte"):
            ostrevan.File(path)
    assert_old_file_intact(tmp_path / "victim.osr", *old)


# A crafted file: a real header, then 100,000 index entries 15 bytes apart
# with every checksum right, which claim 100,000 blocks of 1 x 32767 frames
# (6.1 GiB of samples) in 1.5 MB.
CRAFTED_CHANNELS, CRAFTED_FRAMES, CRAFTED_BLOCKS, CRAFTED_SPACING = 1, 32767, 100_000, 15


def crafted_file(path):
    real = path.with_suffix(".real")
    with ostrevan.File(real, "w", channels=CRAFTED_CHANNELS, frames_per_block=CRAFTED_FRAMES) as file:
        file.append(np.zeros((CRAFTED_FRAMES, CRAFTED_CHANNELS), np.int16))
    data = real.read_bytes()
    index_offset, = struct.unpack_from("<Q", data, len(data) - 12)
    header_size, = struct.unpack_from("<Q", data, index_offset + 14)
    magic = data[-4:]
    blocks = bytes(CRAFTED_BLOCKS * CRAFTED_SPACING)
    index_at = header_size + len(blocks)
    index = struct.pack("<HIQ", 0, CRAFTED_BLOCKS, CRAFTED_BLOCKS * CRAFTED_FRAMES)
    index += b"".join(struct.pack("<Q", header_size + CRAFTED_SPACING * b) for b in range(CRAFTED_BLOCKS))
    index += struct.pack("<Q", xxhash.xxh64_intdigest(index))
    path.write_bytes(data[:header_size] + blocks + index + struct.pack("<Q", index_at) + magic)
    return path


READ_CRAFTED = """
import sys, ostrevan
outcomes = []
for read in ("read_samples", "read_values"):
    try:
        with ostrevan.File(sys.argv[1]) as file:
            getattr(file, read)()
        outcomes.append("read")
    except ostrevan.RecordingError as error:
        outcomes.append("RecordingError: " + str(error))
    except MemoryError as error:
        outcomes.append("MemoryError: " + str(error))
print("\\n".join(outcomes))
"""


# Runs a program and prints its peak resident set as getrusage gives it, then
# its exit status and output. A program's peak counts its parent's resident
# set when it was started, so the reading runs from this small program and
# not from pytest's.
PEAK_OF = """
import resource, subprocess, sys
run = subprocess.run(sys.argv[1:], capture_output=True, text=True)
print(resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss, run.returncode)
sys.stdout.write(run.stdout)
sys.stderr.write(run.stderr)
"""


def test_an_index_that_claims_more_than_the_file_holds(tmp_path):
    path = crafted_file(tmp_path / "crafted.osr")
    run = subprocess.run([sys.executable, "-c", PEAK_OF, sys.executable, "-c", READ_CRAFTED, str(path)],
                         capture_output=True, text=True, timeout=120)
    assert run.returncode == 0, run.stderr
    measured, *outcomes = run.stdout.splitlines()
    peak_kib, status = map(int, measured.split())
    assert status == 0, run.stderr
    assert peak_kib < 100 * 1024, f"{peak_kib} KiB at the peak"
    assert len(outcomes) == 2
    for outcome in outcomes:
        assert outcome.startswith("RecordingError: the index at byte"), outcome
        assert "block 1 " in outcome


def test_channel_names_are_utf8_both_ways(tmp_path):
    with pytest.raises(ValueError, match="channel name 1 is not UTF-8"):
        ostrevan.File(tmp_path / "n.osr", "w", channels=2, frames_per_block=4, channel_names=["Fz", b"\xff\xfe"])
    assert list(tmp_path.iterdir()) == []
    with ostrevan.File(tmp_path / "n.osr", "w", channels=2, frames_per_block=4, channel_names=["Qq", "Cz"]) as file:
        file.append(np.zeros((4, 2), np.int16))
    data = bytearray((tmp_path / "n.osr").read_bytes())
    header_size, = struct.unpack_from("<Q", data, struct.unpack_from("<Q", data, len(data) - 12)[0] + 14)
    name_at = data.index(b"\x02Qq") + 1
    data[name_at:name_at + 2] = b"\xff\xfe"
    # The header's checksum made right again: the names alone are wrong.
    struct.pack_into("<Q", data, header_size - 8, xxhash.xxh64_intdigest(bytes(data[:header_size - 8])))
    (tmp_path / "n.osr").write_bytes(bytes(data))
    with pytest.raises(ostrevan.RecordingError, match="the header's channel name 0 is not UTF-8"):
        ostrevan.File(tmp_path / "n.osr")


def block_ends(data, header_size, block_count):
    """Where each block of a whole file ends, walked by its stream lengths."""
    ends, at = [], header_size
    for _ in range(block_count):
        length, = struct.unpack_from("<I", data, at + 2)
        at += 6 + length + 8
        ends.append(at)
    return ends


def test_a_cut_off_file_is_salvaged_up_to_its_last_whole_block(tmp_path, rng):
    samples = random_block(rng, 9 * F + 17, K)
    with ostrevan.File(tmp_path / "whole.osr", "w", channels=K, frames_per_block=F) as file:
        file.append(samples)
    data = (tmp_path / "whole.osr").read_bytes()
    header_size, = struct.unpack_from("<Q", data, struct.unpack_from("<Q", data, len(data) - 12)[0] + 14)
    ends = block_ends(data, header_size, 10)
    cuts = sorted({header_size, header_size + 1, ends[0] - 1, ends[0], ends[3] + 7, ends[8], ends[9] - 1, ends[9],
                   ends[9] + 20, len(data) - 1})
    for cut in cuts:
        (tmp_path / "cut.osr").write_bytes(data[:cut])
        with pytest.raises(ostrevan.RecordingError):
            ostrevan.File(tmp_path / "cut.osr")
        with ostrevan.File(tmp_path / "cut.osr", salvage=True) as file:
            whole = sum(end <= cut for end in ends)
            frames = min(whole * F, len(samples))
            assert (len(file), file.frame_count) == (whole, frames), cut
            assert np.array_equal(file.read_samples(), samples[:frames])
            assert file.fault.startswith("the file ends"), file.fault
    with ostrevan.File(tmp_path / "whole.osr", salvage=True) as file:
        assert file.fault is None and np.array_equal(file.read_samples(), samples)


def test_a_damaged_block_ends_the_salvage_before_it(tmp_path, rng):
    samples = random_block(rng, 6 * F, K)
    with ostrevan.File(tmp_path / "d.osr", "w", channels=K, frames_per_block=F) as file:
        file.append(samples)
    data = bytearray((tmp_path / "d.osr").read_bytes())
    header_size, = struct.unpack_from("<Q", data, struct.unpack_from("<Q", data, len(data) - 12)[0] + 14)
    data[block_ends(data, header_size, 6)[2] + 9] ^= 0x10  # inside block 3's stream
    (tmp_path / "d.osr").write_bytes(bytes(data))
    with ostrevan.File(tmp_path / "d.osr", salvage=True) as file:
        assert (len(file), file.frame_count) == (3, 3 * F)
        assert file.fault.startswith("block 3 at byte")
        assert np.array_equal(file.read_samples(), samples[:3 * F])
    with pytest.raises(ValueError, match="salvaged"):
        ostrevan.File(tmp_path / "w.osr", "w", channels=K, frames_per_block=F, salvage=True)


# Appends a seeded number of times, says so, and waits to be killed.
KILLED_WRITER = """
import sys, time, numpy as np, ostrevan
rng = np.random.default_rng(int(sys.argv[2]))
with ostrevan.File(sys.argv[1], "w", channels=%d, frames_per_block=%d) as file:
    for _ in range(int(sys.argv[3])):
        file.append(rng.integers(-3000, 3000, size=(%d, %d), dtype=np.int16))
    print("appended", flush=True)
    time.sleep(600)
""" % (K, F, 3 * F + 11, K)


def whole_blocks(data, header_size):
    """The frames in the whole blocks at the start of a cut-off file."""
    frames, at = 0, header_size
    while at + 6 <= len(data):
        count, length = struct.unpack_from("<HI", data, at)
        if at + 6 + length + 8 > len(data):
            break
        frames += count
        at += 6 + length + 8
    return frames


def test_a_killed_writer_leaves_the_old_file_and_a_salvageable_temporary(tmp_path, rng):
    old = write_old(tmp_path / "out.osr", rng)
    header_size = len(old[0]) - sum(6 + len(ostrevan.compress(old[1][b * F:(b + 1) * F])) + 8
                                    for b in range(4)) - (14 + 8 * 4 + 8) - 12
    for seed, appends in enumerate((250, 401, 700)):
        child = subprocess.Popen([sys.executable, "-c", KILLED_WRITER, str(tmp_path / "out.osr"), str(seed),
                                  str(appends)], stdout=subprocess.PIPE, text=True)
        assert child.stdout.readline() == "appended\n"
        child.kill()
        child.wait()
        child.stdout.close()
        assert_old_file_intact(tmp_path / "out.osr", *old)
        temporaries = [p for p in tmp_path.iterdir() if p.name != "out.osr"]
        assert len(temporaries) == 1 and temporaries[0].name.startswith(".out.os"), temporaries
        appended = appends * (3 * F + 11)
        drawn = np.random.default_rng(seed)
        expected = np.concatenate([drawn.integers(-3000, 3000, size=(3 * F + 11, K), dtype=np.int16)
                                   for _ in range(appends)])
        with ostrevan.File(temporaries[0], salvage=True) as file:
            # Every block that reached the file, and nothing else.
            assert file.fault is not None and 0 < file.frame_count <= appended
            assert file.frame_count == whole_blocks(temporaries[0].read_bytes(), header_size)
            assert np.array_equal(file.read_samples(), expected[:file.frame_count])
        temporaries[0].unlink()
