#!/usr/bin/python3
"""Runs the recording-file subcommands of the ostrevan command (pack, unpack,
verify, info) as processes, on files and through pipes, and reads what they
write with the independent reader osr_reader.py.

usage: recording_file_test.py TOOL VERSION RECORDING EXCERPT GROUP...
RECORDING may be missing; the WholeRecording group then takes EXCERPT, the
first seconds of it that the tree carries.
"""
import math
import os
import pathlib
import pty
import random
import re
import signal
import struct
import subprocess
import sys
import time
import unittest

import xxhash

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import osr_reader  # noqa: E402
import ostrevan_tool_test as base  # noqa: E402

DOCUMENT = pathlib.Path(__file__).resolve().parents[2] / "docs" / "file-format.md"


def document_vector(name):
    text = DOCUMENT.read_text().split("<!-- vector:%s -->" % name, 1)[1].split("```", 2)[1]
    return bytes.fromhex(text)


def random_recording(rng, channels, frames):
    """Interleaved samples that step by small and large differences, as bytes."""
    value, samples = 0, []
    for _ in range(channels * frames):
        value = rng.randint(-32768, 32767) if rng.random() < 0.1 else base.wrap16(value + rng.randint(-300, 300))
        samples.append(value)
    return base.int16_bytes(samples)


def random_shapes(rng, rounds):
    """Recordings of many shapes: (channels, frames per block, raw samples, offsets), with no frames, whole
    blocks or a shorter last block."""
    for _ in range(rounds):
        channels = rng.choice([1, 2, 3, 7, 64, 300])
        per_block = rng.choice([1, 2, 5, 160, 1000])
        frames = rng.choice([0, per_block * rng.randint(1, 4), per_block * rng.randint(0, 3) + rng.randint(1, per_block)])
        frames = min(frames, 40000 // channels)
        raw = random_recording(rng, channels, frames)
        offsets = ",".join(str(rng.randint(-32768, 32767)) for _ in range(channels))
        yield channels, per_block, raw, offsets


def smooth_recording(rng, channels, frames):
    """A slow wave with a little noise on each channel, as EEG is, as bytes."""
    return base.int16_bytes([int(200 * math.sin(0.05 * f + k)) + rng.randint(-3, 3)
                             for f in range(frames) for k in range(channels)])


def noisy_recording(rng, channels, frames):
    """Each channel steps by differences drawn evenly from -7..7: codes in which zstd finds nothing."""
    samples = [0] * channels
    for i in range(channels, channels * frames):
        samples.append(base.wrap16(samples[i - channels] + rng.randint(-7, 7)))
    return base.int16_bytes(samples)


class RecordingTest(base.ToolTest):
    def piped(self, args, stdin):
        """The command with bytes on its standard input; its output as bytes."""
        return subprocess.run([base.TOOL, *map(str, args)], cwd=self.directory, input=stdin, capture_output=True)

    def assert_refused(self, result, message):
        self.assertEqual(result.returncode, 1, result.stderr)
        self.assertIn(message, result.stderr)


class PackUnpack(RecordingTest):
    def test_random_recordings_of_many_shapes_come_back_bit_for_bit(self):
        for channels, per_block, raw, offsets in random_shapes(random.Random(20261218), 12):
            with self.subTest(channels=channels, per_block=per_block, frames=len(raw) // (2 * channels)):
                self.put("in.i16", raw)
                self.assert_succeeds(self.ostrevan("pack", "-k", channels, "-f", per_block, "-o", offsets,
                                                   "in.i16", "rec.osr"))
                header, samples = osr_reader.read(self.read("rec.osr"))
                self.assertEqual(base.int16_bytes(samples), raw)
                self.assertEqual(header["offsets"], tuple(int(o) for o in offsets.split(",")))
                self.assert_succeeds(self.ostrevan("unpack", "rec.osr", "out.i16"))
                self.assertEqual(self.read("out.i16"), raw)
                # The same through pipes, both ways.
                packed = self.piped(["pack", "-k", channels, "-f", per_block, "-o", offsets, "-", "-"], raw)
                self.assertEqual(packed.returncode, 0, packed.stderr)
                self.assertEqual(packed.stdout, self.read("rec.osr"))
                unpacked = self.piped(["unpack", "-", "-"], packed.stdout)
                self.assertEqual(unpacked.returncode, 0, unpacked.stderr)
                self.assertEqual(unpacked.stdout, raw)

    def test_every_thread_count_writes_the_same_file(self):
        raw = random_recording(random.Random(7), 5, 3001)
        self.put("in.i16", raw)
        files = []
        for threads in (1, 2, 3, 8, 17):
            self.assert_succeeds(self.ostrevan("pack", "-k", 5, "-f", 7, "--threads", threads, "in.i16", "rec.osr"))
            files.append(self.read("rec.osr"))
            self.assert_succeeds(self.ostrevan("unpack", "-j", threads, "rec.osr", "out.i16"))
            self.assertEqual(self.read("out.i16"), raw)
        self.assertEqual(len(set(files)), 1)

    def test_every_thread_count_gives_the_same_bytes_over_many_jobs(self):
        # 12 MB of blocks of 64 x 160 and of 64 x 5000 frames (a block larger
        # than a job): more jobs than the ring has slots, so that it wraps.
        raw = pathlib.Path(base.RECORDING_EXCERPT).read_bytes() * 150
        self.put("in.i16", raw)
        for frames in (160, 5000):
            with self.subTest(frames=frames):
                outputs = set()
                for threads in (1, 2, 3, 8):
                    packed = self.piped(["pack", "-k", 64, "-f", frames, "-j", threads, "-", "-"], raw)
                    self.assertEqual(packed.returncode, 0, packed.stderr)
                    self.assert_succeeds(self.ostrevan("pack", "-k", 64, "-f", frames, "-j", threads, "in.i16",
                                                       "rec.osr"))
                    self.assertEqual(self.read("rec.osr"), packed.stdout)
                    outputs.add(packed.stdout)
                    for form in ("i16", "f64", "csv"):
                        from_file = self.piped(["unpack", "-t", form, "-j", threads, "rec.osr", "-"], b"")
                        from_pipe = self.piped(["unpack", "-t", form, "-j", threads, "-", "-"], packed.stdout)
                        self.assertEqual((from_file.returncode, from_pipe.returncode), (0, 0))
                        self.assertEqual(from_file.stdout, from_pipe.stdout)
                        outputs.add((form, from_file.stdout))
                    self.assertIn(b"every checksum and count is right",
                                  self.piped(["verify", "-j", threads, "rec.osr"], b"").stdout)
                self.assertEqual(len(outputs), 4)  # one file, and one output of each form
                self.assertIn(("i16", raw), outputs)

    def test_a_damaged_block_late_in_the_file_is_named_on_every_thread_count(self):
        raw = pathlib.Path(base.RECORDING_EXCERPT).read_bytes() * 150
        self.put("in.i16", raw)
        self.assert_succeeds(self.ostrevan("pack", "-k", 64, "in.i16", "rec.osr"))
        data = bytearray(self.read("rec.osr"))
        # Two damaged blocks in different jobs: the earlier one is named.
        header_size = 14 + 6 * 64 + 8
        record = (len(data) - header_size) // 600  # about one block's record
        for at in (header_size + 430 * record, header_size + 520 * record):
            data[at] ^= 0x10
        self.put("bad.osr", bytes(data))
        messages = set()
        for threads in (1, 2, 3, 8):
            for args, stdin in ((["verify", "-j", threads, "bad.osr"], b""), (["unpack", "-j", threads, "-", "-"], bytes(data)),
                                (["unpack", "-j", threads, "bad.osr", "out.i16"], b"")):
                result = self.piped(args, stdin)
                self.assertEqual(result.returncode, 1, args)
                # A regular file's message goes on with the whole blocks before the fault.
                message, _, hint = result.stderr.partition(b"; the ")
                self.assertEqual(bool(hint), not stdin, result.stderr)
                messages.add(message.rstrip(b"\n").replace(b"the standard input", b"bad.osr"))
        self.assertEqual(len(messages), 1, messages)
        self.assertRegex(messages.pop().decode(), r"^ostrevan: bad.osr: block 4[23]\d at byte \d+: ")
        self.assertNotIn("out.i16", os.listdir(self.directory))

    def test_writes_the_documents_vectors(self):
        cases = [("two-blocks", ["-k", 2, "-f", 2, "-o", "10,-5", "-s", "1,0.5"], [10, -5, 11, -4, 30, 200]),
                 ("rate-and-names", ["-k", 3, "-f", 4, "-s", "0.1,0.1,0.1", "-r", 160, "-n", "Fz,Cz,Pz"],
                  [0, 0, 0, 1, -1, 100, 2, -2, 200, 3, -3, 300, 4, -4, 400])]
        for name, options, samples in cases:
            with self.subTest(name):
                self.put("in.i16", base.int16_bytes(samples))
                self.assert_succeeds(self.ostrevan("pack", *options, "in.i16", "rec.osr"))
                self.assertEqual(self.read("rec.osr"), document_vector(name))
                self.assertEqual(osr_reader.read(document_vector(name))[1], samples)

    def test_values_and_csv_are_those_of_decompress_block_by_block(self):
        self.put("rec.osr", document_vector("two-blocks"))
        # Block 0: channel 0 is 0, 1; channel 1 is 0, 1 times 0.5. Block 1: 20 and 205 x 0.5.
        expected = [0, 1, 0, 0.5, 0, 1.25 ** 0.5, 20, 102.5, (400 + 102.5 ** 2) ** 0.5]
        self.assert_succeeds(self.ostrevan("unpack", "--to", "f64", "rec.osr", "out.f64"))
        self.assertEqual(self.read("out.f64"), base.float64_bytes(expected))
        self.assert_succeeds(self.ostrevan("unpack", "--to", "f64", "--no-magnitude", "rec.osr", "out.f64"))
        self.assertEqual(self.read("out.f64"), base.float64_bytes([0, 1, 0, 0.5, 20, 102.5]))
        result = self.ostrevan("unpack", "--to", "csv", "rec.osr", "-")
        self.assert_succeeds(result)
        self.assertEqual(result.stdout, "channel_0,channel_1,magnitude\n0,0,0\n1,0.5,1.118033988749895\n"
                                        "20,102.5,104.43299287102711\n")
        self.put("named.osr", document_vector("rate-and-names"))
        result = self.ostrevan("unpack", "--to", "csv", "--no-magnitude", "named.osr", "-")
        self.assertEqual(result.stdout.splitlines()[:3], ["Fz,Cz,Pz", "0,0,0", "0.10000000149011612,"
                                                          "-0.10000000149011612,10.000000149011612"])

    def test_verify_and_info_describe_a_good_file(self):
        self.put("rec.osr", document_vector("rate-and-names"))
        result = self.ostrevan("verify", "rec.osr")
        self.assertEqual((result.returncode, result.stdout),
                         (0, "rec.osr: 2 blocks, 5 frames of 3 channels: every checksum and count is right\n"))
        result = self.ostrevan("info", "rec.osr")
        self.assert_succeeds(result)
        for line in ["channels     3", "names        Fz,Cz,Pz", "offsets      0 (every channel)",
                     "sample rate  160 frames per second: 0.031 s of recording",
                     "blocks       2 of 4 frames, the last of 1", "frames       5: 15 samples in 30 bytes"]:
            self.assertIn(line + "\n", result.stdout)


class Damage(RecordingTest):
    FILE = document_vector("two-blocks")
    # Where the records of two-blocks lie: header, block 0, block 1, then index and trailer.
    BLOCKS = [(34, 50, 0), (50, 68, 1)]

    def block_at(self, position):
        return next((block for start, end, block in self.BLOCKS if start <= position < end), None)

    def test_every_flipped_byte_is_refused_naming_its_block_and_leaves_no_output(self):
        for position in range(len(self.FILE)):
            damaged = bytearray(self.FILE)
            damaged[position] ^= 0x01
            with self.subTest(position=position):
                self.put("bad.osr", bytes(damaged))
                before = self.contents()
                block = self.block_at(position)
                message = "block %d at byte %d" % (block, self.BLOCKS[block][0]) if block is not None else "bad.osr: "
                self.assert_refused(self.ostrevan("verify", "bad.osr"), message)
                self.assert_refused(self.ostrevan("unpack", "bad.osr", "out.i16"), message)
                self.assertEqual(self.contents(), before)
                with self.assertRaises((AssertionError, struct.error, IndexError, UnicodeDecodeError)):
                    osr_reader.read(bytes(damaged))

    def test_every_truncation_is_refused_and_leaves_no_output(self):
        for size in range(len(self.FILE)):
            with self.subTest(size=size):
                self.put("cut.osr", self.FILE[:size])
                before = self.contents()
                self.assert_refused(self.ostrevan("verify", "cut.osr"), "cut.osr: ")
                self.assert_refused(self.ostrevan("unpack", "cut.osr", "out.i16"), "cut.osr: ")
                self.assertEqual(self.contents(), before)

    def test_a_cut_off_file_is_salvaged_up_to_its_last_whole_block(self):
        raw = random_recording(random.Random(20270103), 3, 8 * 6 + 5)
        self.put("in.i16", raw)
        self.assert_succeeds(self.ostrevan("pack", "-k", 3, "-f", 8, "in.i16", "whole.osr"))
        whole = self.read("whole.osr")
        header_size = struct.unpack_from("<Q", whole, struct.unpack_from("<Q", whole, len(whole) - 12)[0] + 14)[0]
        ends, at = [], header_size
        for _ in range(7):
            at += 6 + struct.unpack_from("<I", whole, at + 2)[0] + 8
            ends.append(at)
        for cut in sorted({header_size, header_size + 3, ends[0], ends[2] - 1, ends[2], ends[5] + 4, ends[6],
                           len(whole) - 1}):
            blocks = sum(end <= cut for end in ends)
            frames = min(8 * blocks, 8 * 6 + 5)
            with self.subTest(cut=cut, blocks=blocks):
                self.put("cut.osr", whole[:cut])
                result = self.ostrevan("verify", "cut.osr")
                self.assertEqual(result.returncode, 1)
                if blocks:
                    self.assertIn("; the %s before it (%d frames, up to byte %d) are whole: unpack --salvage gives "
                                  "them back\n" % ("1 block" if blocks == 1 else "%d blocks" % blocks, frames,
                                                   ends[blocks - 1]), result.stderr)
                else:
                    self.assertIn("; no block before it is whole\n", result.stderr)
                result = self.ostrevan("unpack", "--salvage", "cut.osr", "out.i16")
                self.assert_succeeds(result)
                self.assertRegex(result.stderr, "^ostrevan: cut.osr: salvaged %d frames? in %d blocks?, up to byte "
                                 "%d, where the file ends" % (frames, blocks, ends[blocks - 1] if blocks else
                                                              header_size))
                self.assertEqual(self.read("out.i16"), raw[:6 * frames])
        result = self.ostrevan("unpack", "--salvage", "whole.osr", "out.i16")
        self.assertEqual((result.returncode, result.stderr), (0, ""))
        self.assertEqual(self.read("out.i16"), raw)
        result = self.piped(["unpack", "--salvage", "-", "-"], whole[:ends[3]])
        self.assertEqual(result.returncode, 1)
        self.assertIn(b"cannot salvage the standard input", result.stderr)

    def test_a_damaged_pipe_is_refused(self):
        damaged = bytearray(self.FILE)
        damaged[57] ^= 0x40  # in block 1's stream
        result = self.piped(["unpack", "-", "-"], bytes(damaged))
        self.assertEqual(result.returncode, 1)
        self.assertIn(b"the standard input: block 1 at byte 50: the checksum does not match the block", result.stderr)

    def test_a_raw_recording_of_part_of_a_frame_is_refused(self):
        self.put("odd.i16", b"\x01\x00\x02\x00\x03")
        self.assert_refused(self.ostrevan("pack", "-k", 2, "odd.i16", "rec.osr"),
                            "odd.i16 holds 5 bytes, which is not a whole number of frames of 2 channels")
        self.assertEqual(set(self.contents()), {"odd.i16"})


class Faults(RecordingTest):
    """The faults a run of pack may meet, each with an older output in place:
    a run either succeeds with the whole new file, or fails, or is ended by
    its signal, with the older file intact and no temporary file left. Never a
    readable-but-wrong file, never success for a broken one."""
    OLD = b"kept from before"
    EXCERPT_REPEATS = 400  # 32 MB: a run long enough to be caught part way

    def setUp(self):
        super().setUp()
        self.mounts = []
        self.restore_mode = False
        self.raw = pathlib.Path(base.RECORDING_EXCERPT).read_bytes()
        self.put("in.i16", self.raw)
        self.assert_succeeds(self.ostrevan("pack", "-k", 64, "in.i16", "whole.osr"))
        self.whole = self.read("whole.osr")
        os.unlink(self.path("whole.osr"))
        self.put("out.osr", self.OLD)

    def tearDown(self):
        for mount_point in self.mounts:
            subprocess.run(["umount", mount_point], check=True)
        if self.restore_mode:
            os.chmod(self.directory, 0o755)
        super().tearDown()

    def assert_old_file_intact(self, directory=None):
        directory = directory or self.directory
        self.assertEqual(sorted(os.listdir(directory)), ["in.i16", "out.osr"])
        self.assertEqual(pathlib.Path(directory, "out.osr").read_bytes(), self.OLD)

    def run_closed(self, descriptor, args, stdin=subprocess.DEVNULL):
        """The command started with `descriptor` (0, 1 or 2) closed."""
        streams = {0: stdin, 1: subprocess.PIPE, 2: subprocess.PIPE}
        streams[descriptor] = None
        return subprocess.run([base.TOOL, *map(str, args)], cwd=self.directory, stdin=streams[0],
                              stdout=streams[1], stderr=streams[2],
                              preexec_fn=lambda: os.close(descriptor))

    def test_closed_standard_descriptors(self):
        # A closed standard output is the fault that once put the report into the file.
        result = self.run_closed(1, ["pack", "-k", 64, "in.i16", "out.osr"])
        self.assertEqual((result.returncode, result.stderr), (1, b"ostrevan: cannot write the standard output\n"))
        self.assert_old_file_intact()
        result = self.run_closed(0, ["pack", "-k", 64, "-", "out.osr"])
        self.assertEqual(result.returncode, 1)
        self.assertIn(b"cannot read the standard input", result.stderr)
        self.assert_old_file_intact()
        result = self.run_closed(2, ["pack", "-k", 64, "in.i16", "out.osr"])
        self.assertEqual(result.returncode, 0)
        self.assertEqual(self.read("out.osr"), self.whole)
        self.put("out.osr", self.OLD)
        result = self.run_closed(2, ["pack", "-k", 63, "in.i16", "out.osr"])  # not whole frames
        self.assertEqual((result.returncode, result.stdout), (1, b""))
        self.assert_old_file_intact()

    def test_a_file_size_limit(self):
        result = self.ostrevan("pack", "-k", 64, "in.i16", "out.osr", limit_file_size=len(self.whole) // 2)
        self.assertEqual((result.returncode, result.stderr), (1, "ostrevan: cannot write out.osr: File too large\n"))
        self.assert_old_file_intact()

    def small_file_system(self, size, read_only=False):
        """A tmpfs of `size` bytes, holding in.i16 and the older out.osr, or a visible skip."""
        mount_point = self.path("fs")
        os.mkdir(mount_point)
        mounted = subprocess.run(["mount", "-t", "tmpfs", "-o", "size=%d" % size, "tmpfs", mount_point],
                                 capture_output=True)
        if mounted.returncode != 0:
            self.skipTest("cannot mount a tmpfs here: %s" % mounted.stderr.decode().strip())
        self.mounts.append(mount_point)
        for name in ("in.i16", "out.osr"):
            pathlib.Path(mount_point, name).write_bytes(self.read(name))
        if read_only:
            subprocess.run(["mount", "-o", "remount,ro", mount_point], check=True)
        return mount_point

    def test_a_full_disk(self):
        mount_point = self.small_file_system(len(self.raw) + len(self.OLD) + len(self.whole) // 2)
        result = self.ostrevan("pack", "-k", 64, "in.i16", "out.osr", cwd=mount_point)
        self.assertEqual((result.returncode, result.stderr), (1, "ostrevan: cannot write out.osr: No space left on device\n"))
        self.assert_old_file_intact(mount_point)

    def test_a_read_only_directory(self):
        if os.geteuid() == 0:
            directory = self.small_file_system(1 << 20, read_only=True)
        else:
            directory = self.directory
            os.chmod(directory, 0o555)
            self.restore_mode = True
        result = self.ostrevan("pack", "-k", 64, "in.i16", "out.osr", cwd=directory)
        self.assertEqual(result.returncode, 1)
        self.assertIn("cannot write out.osr: ", result.stderr)
        self.assert_old_file_intact(directory)

    def test_a_failed_rename_is_an_error_without_a_report(self):
        # While pack waits on a FIFO, the older output is replaced by a
        # directory, which the rename cannot replace.
        os.mkfifo(self.path("fifo"))
        process = subprocess.Popen([base.TOOL, "pack", "-k", "64", "fifo", "out.osr"], cwd=self.directory,
                                   stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        with open(self.path("fifo"), "wb") as fifo:
            fifo.write(self.raw[:1000])
            fifo.flush()
            deadline = time.monotonic() + 20
            while len(os.listdir(self.directory)) == 3 and time.monotonic() < deadline:
                time.sleep(0.01)
            os.unlink(self.path("out.osr"))
            os.mkdir(self.path("out.osr"))
            self.put("out.osr/kept", self.OLD)
            fifo.write(self.raw[1000:])
        printed, errors = process.communicate(timeout=60)
        self.assertEqual((process.returncode, printed, errors),
                         (1, b"", b"ostrevan: cannot write out.osr: Is a directory\n"))
        self.assertEqual(sorted(os.listdir(self.directory)), ["fifo", "in.i16", "out.osr"])
        self.assertEqual(self.read("out.osr/kept"), self.OLD)

    def long_input(self):
        """The excerpt repeated, and the file that pack makes of it."""
        self.put("in.i16", self.raw * self.EXCERPT_REPEATS)
        self.assert_succeeds(self.ostrevan("pack", "-k", 64, "in.i16", "whole.osr"))
        whole = self.read("whole.osr")
        os.unlink(self.path("whole.osr"))
        started = time.monotonic()
        self.assert_succeeds(self.ostrevan("pack", "-k", 64, "in.i16", "timed.osr"))
        seconds = time.monotonic() - started
        os.unlink(self.path("timed.osr"))
        return whole, seconds

    def test_the_input_cut_short_while_it_is_read(self):
        whole, seconds = self.long_input()
        rng = random.Random(20270101)
        for run in range(6):
            moment = rng.uniform(0, seconds)
            cut = rng.randrange(0, len(self.raw) * self.EXCERPT_REPEATS, 2)
            with self.subTest(run=run, moment="%.4f s" % moment, cut=cut):
                self.put("in.i16", self.raw * self.EXCERPT_REPEATS)
                self.put("out.osr", self.OLD)
                process = subprocess.Popen([base.TOOL, "pack", "-k", "64", "in.i16", "out.osr"], cwd=self.directory,
                                           stdout=subprocess.PIPE, stderr=subprocess.PIPE)
                time.sleep(moment)
                os.truncate(self.path("in.i16"), cut)
                _, errors = process.communicate(timeout=60)
                print("cut to %d bytes at %.4f s: exit %d" % (cut, moment, process.returncode), file=sys.stderr)
                if process.returncode == 0:
                    # Read whole before the cut.
                    self.assertEqual(self.read("out.osr"), whole)
                else:
                    self.assertEqual(process.returncode, 1, errors)
                    self.assertRegex(errors.decode(), "^ostrevan: (cannot read in.i16: its size changed while it"
                                     " was read|in.i16 holds .* which is not a whole number of frames.*)\n$")
                    self.assertEqual(self.read("out.osr"), self.OLD)
                self.assertEqual(sorted(os.listdir(self.directory)), ["in.i16", "out.osr"])

    def test_signals_at_seeded_moments(self):
        whole, seconds = self.long_input()
        rng = random.Random(20270102)
        for run in range(12):
            signal_number = rng.choice([signal.SIGKILL, signal.SIGINT, signal.SIGTERM])
            # Most moments fall inside the run; the last tenth after its end.
            moment = rng.uniform(0, 1.1 * seconds)
            with self.subTest(run=run, signal=signal.Signals(signal_number).name, moment="%.4f s" % moment):
                self.put("out.osr", self.OLD)
                process = subprocess.Popen([base.TOOL, "pack", "-k", "64", "in.i16", "out.osr"], cwd=self.directory,
                                           stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                           preexec_fn=base.default_signals)
                time.sleep(moment)
                process.send_signal(signal_number)
                printed, _ = process.communicate(timeout=60)
                names = sorted(os.listdir(self.directory))
                print("%s at %.4f s: exit %d" % (signal.Signals(signal_number).name, moment, process.returncode),
                      file=sys.stderr)
                if process.returncode == 0:
                    self.assertEqual(self.read("out.osr"), whole)
                    self.assertTrue(printed.startswith(b"out.osr: "), printed)
                    self.assertEqual(names, ["in.i16", "out.osr"])
                else:
                    self.assertEqual(process.returncode, -signal_number)
                    if signal_number != signal.SIGKILL:
                        self.assertEqual((names, printed), (["in.i16", "out.osr"], b""))
                    # A killed run may leave its temporary file, and may have
                    # been killed after the rename, even after its report;
                    # never a file part written, never a report without it.
                    self.assertIn(self.read("out.osr"), (whole,) if printed else (self.OLD, whole))
                    for name in names:
                        if name not in ("in.i16", "out.osr"):
                            os.unlink(self.path(name))

    def wait_for(self, condition, what):
        deadline = time.monotonic() + 60
        while not condition():
            self.assertLess(time.monotonic(), deadline, "the run never came to " + what)
            time.sleep(0.005)

    def test_signals_at_chosen_moments(self):
        # Each moment is reached by what the run waits on, not by a time: the
        # input comes through a FIFO, and the report goes to a full pipe.
        # While the input is read, a signal leaves the older file; once the
        # file is in place, an ending signal waits for the report and the run
        # succeeds, and a kill leaves the whole new file without a report.
        for moment, signal_number in ((m, s) for m in ("reading the input", "writing the report")
                                      for s in (signal.SIGKILL, signal.SIGINT, signal.SIGTERM)):
            with self.subTest(moment=moment, signal=signal.Signals(signal_number).name):
                for name in set(os.listdir(self.directory)) - {"in.i16"}:
                    os.unlink(self.path(name))
                self.put("out.osr", self.OLD)
                os.mkfifo(self.path("fifo"))
                read_end, write_end = base.Interrupted.full_pipe()
                with open(read_end, "rb") as printed_end:
                    process = subprocess.Popen([base.TOOL, "pack", "-k", "64", "fifo", "out.osr"],
                                               cwd=self.directory, stdout=write_end, stderr=subprocess.PIPE,
                                               preexec_fn=base.default_signals)
                    os.close(write_end)
                    with open(self.path("fifo"), "wb") as fifo:
                        if moment == "reading the input":
                            fifo.write(self.raw[:len(self.raw) // 2])
                            fifo.flush()
                            self.wait_for(lambda: len(os.listdir(self.directory)) == 4, "its temporary file")
                            process.send_signal(signal_number)
                            process.wait(timeout=60)
                        else:
                            fifo.write(self.raw)
                    if moment == "writing the report":
                        self.wait_for(lambda: self.read("out.osr") == self.whole, "the rename")
                        process.send_signal(signal_number)
                        # Drained before the kill has taken effect, the pipe would take the report.
                        if signal_number == signal.SIGKILL:
                            process.wait(timeout=60)
                    printed = printed_end.read().lstrip(b"\0")  # after what held the pipe full
                errors = process.communicate(timeout=60)[1]
                names = sorted(os.listdir(self.directory))
                leftovers = [name for name in names if name not in ("fifo", "in.i16", "out.osr")]
                if moment == "reading the input" or signal_number == signal.SIGKILL:
                    self.assertEqual((process.returncode, printed, errors), (-signal_number, b"", b""))
                    self.assertEqual(self.read("out.osr"), self.OLD if moment == "reading the input" else self.whole)
                    # Only a kill leaves its temporary file (the older file, once it is exchanged).
                    if signal_number != signal.SIGKILL:
                        self.assertEqual(leftovers, [])
                    elif moment == "writing the report":
                        self.assertEqual([self.read(name) for name in leftovers], [self.OLD] * len(leftovers))
                else:
                    self.assertEqual((process.returncode, errors), (0, b""))
                    self.assertTrue(printed.startswith(b"out.osr: "), printed)
                    self.assertEqual((self.read("out.osr"), leftovers), (self.whole, []))

    def test_memory_grows_with_the_data_and_not_with_the_counts(self):
        # getrusage of the child alone: its peak resident set, not the
        # address space that its threads reserve.
        for counts, given in (((32767, 32767), b""), ((32767, 8192), bytes(4)), ((4096, 4096), bytes(2 * 4096))):
            with self.subTest(counts=counts, bytes=len(given)):
                read_end, write_end = os.pipe()
                os.write(write_end, given)
                os.close(write_end)
                process = subprocess.Popen([base.TOOL, "pack", "-k", str(counts[0]), "-f", str(counts[1]), "-", "o.osr"],
                                           cwd=self.directory, stdin=read_end, stdout=subprocess.DEVNULL,
                                           stderr=subprocess.DEVNULL)
                os.close(read_end)
                _, status, usage = os.wait4(process.pid, 0)
                process.returncode = os.waitstatus_to_exitcode(status)
                self.assertIn(process.returncode, (0, 1))
                self.assertLess(usage.ru_maxrss * 1024, 100 * 1000 * 1000)


class Terminal(RecordingTest):
    def on_terminal(self, *args):
        """The command with its standard output on a pseudo-terminal; (status, what the terminal got)."""
        main, secondary = pty.openpty()
        try:
            status = subprocess.run([base.TOOL, *map(str, args)], cwd=self.directory, stdout=secondary,
                                    stderr=subprocess.PIPE).returncode
            os.close(secondary)
            secondary = None
            shown = b""
            try:
                while chunk := os.read(main, 4096):
                    shown += chunk
            except OSError:
                pass
            return status, shown
        finally:
            os.close(main)
            if secondary is not None:
                os.close(secondary)

    def test_binary_output_to_a_terminal_is_refused_and_text_is_not(self):
        self.put("rec.osr", document_vector("two-blocks"))
        self.put("in.i16", base.int16_bytes([1, 2]))
        for args in (["unpack", "rec.osr", "-"], ["unpack", "-t", "f64", "rec.osr", "-"],
                     ["pack", "-k", 2, "in.i16", "-"]):
            with self.subTest(args=args):
                self.assertEqual(self.on_terminal(*args), (1, b""))
        status, shown = self.on_terminal("unpack", "-t", "csv", "rec.osr", "-")
        self.assertEqual(status, 0)
        self.assertIn(b"channel_0,channel_1,magnitude", shown)


class WholeRecording(RecordingTest):
    def test_the_recording_with_a_shorter_last_block(self):
        raw = pathlib.Path(base.RECORDING).read_bytes()
        frames = len(raw) // (2 * 64)
        # Blocks of 300 frames: the recording's 9760 frames (or the excerpt's
        # 640) end in a shorter block.
        self.assertNotEqual(frames % 300, 0)
        self.assert_succeeds(self.ostrevan("pack", "-k", 64, "-f", 300, "-r", 160, base.RECORDING, "rec.osr"))
        header, samples = osr_reader.read(self.read("rec.osr"))
        self.assertEqual(base.int16_bytes(samples), raw)
        self.assertIn("blocks       %d of 300 frames, the last of %d\n" % (frames // 300 + 1, frames % 300),
                      self.ostrevan("info", "rec.osr").stdout)
        self.assert_succeeds(self.ostrevan("unpack", "rec.osr", "out.i16"))
        self.assertEqual(self.read("out.i16"), raw)


class Compact(RecordingTest):
    """pack --compact: the same samples back from every form of unpack, by file and by pipe,
    and never a larger file than the plain one."""

    def pack_both(self, options, raw):
        """Packs plain and compact, to a file and to a pipe. The compact file is never larger than the plain
        one: a file of format version 2 where its compact blocks make it smaller, else the plain file itself,
        as the run's report and info say. Returns the compact file's version."""
        self.put("in.i16", raw)
        self.assert_succeeds(self.ostrevan("pack", *options, "in.i16", "plain.osr"))
        result = self.ostrevan("pack", *options, "--compact", "in.i16", "compact.osr")
        self.assert_succeeds(result)
        plain, compact = self.read("plain.osr"), self.read("compact.osr")
        self.assertLessEqual(len(compact), len(plain))
        self.assertIn(" %d bytes: " % len(compact), result.stdout)
        info = self.ostrevan("info", "compact.osr").stdout
        version = compact[8]
        self.assertIn("format version %d\n" % version, info)
        if version == 1:
            self.assertEqual(compact, plain)
            self.assertIn("; format version 1, as plain: compact blocks would not make it smaller\n",
                          result.stdout)
        else:
            self.assertLess(len(compact), len(plain))
            streams = int(re.search(r"^streams +(\d+) bytes", info, re.M).group(1))
            compacted, blocks, stored = map(int, re.search(
                r"^compact +(\d+) blocks of (\d+), the streams in (\d+) bytes", info, re.M).groups())
            self.assertLess(stored, streams)
            self.assertEqual(streams, int(re.search(r"^streams +(\d+) bytes",
                                                    self.ostrevan("info", "plain.osr").stdout, re.M).group(1)))
            self.assertIn("; format version 2, %d of %d block%s compact\n" % (compacted, blocks, "" if blocks == 1 else "s"),
                          result.stdout)
        # A pipe cannot be written anew: the first job's blocks choose, which here are all of them.
        piped = self.piped(["pack", *options, "--compact", "-", "-"], raw)
        self.assertEqual((piped.returncode, piped.stdout), (0, compact), piped.stderr)
        return version

    def assert_unpacks_as_plain(self, threads=1):
        for form in ("i16", "f64", "csv"):
            plain = self.piped(["unpack", "-t", form, "plain.osr", "-"], b"")
            from_file = self.piped(["unpack", "-t", form, "-j", threads, "compact.osr", "-"], b"")
            from_pipe = self.piped(["unpack", "-t", form, "-j", threads, "-", "-"], self.read("compact.osr"))
            self.assertEqual((plain.returncode, from_file.returncode, from_pipe.returncode), (0, 0, 0),
                             from_file.stderr + from_pipe.stderr)
            self.assertEqual(from_file.stdout, plain.stdout)
            self.assertEqual(from_pipe.stdout, plain.stdout)
        self.assertIn(b"every checksum and count is right", self.piped(["verify", "compact.osr"], b"").stdout)

    def test_random_recordings_of_many_shapes_come_back_bit_for_bit(self):
        for channels, per_block, raw, offsets in random_shapes(random.Random(25), 10):
            with self.subTest(channels=channels, per_block=per_block, frames=len(raw) // (2 * channels)):
                self.pack_both(["-k", channels, "-f", per_block, "-o", offsets, "-s", ",".join(["0.5"] * channels)],
                               raw)
                self.assert_succeeds(self.ostrevan("unpack", "compact.osr", "out.i16"))
                self.assertEqual(self.read("out.i16"), raw)
                self.assert_unpacks_as_plain()

    def test_never_a_larger_file_than_the_plain_one(self):
        rng = random.Random(2025)
        smooth, noise = smooth_recording(rng, 8, 2000), noisy_recording(rng, 8, 3000)
        for name, options, raw, version in (
                ("noise", ["-k", 8, "-f", 500], noise, 1),
                ("blocks of one frame", ["-k", 1, "-f", 1], smooth_recording(rng, 1, 300), 1),
                ("blocks of two frames", ["-k", 3, "-f", 2], smooth_recording(rng, 3, 301), 1),
                ("smooth", ["-k", 64, "-f", 4096], smooth_recording(rng, 64, 5000), 2),
                ("smooth, then some noise", ["-k", 8, "-f", 500], smooth + noise[:16 * 500], 2),
                ("a little smooth, then noise", ["-k", 8, "-f", 500], smooth[:16 * 40] + noise, None),
                ("no frames", ["-k", 4, "-f", 100], b"", 1)):
            with self.subTest(name):
                got = self.pack_both(options, raw)
                if version:
                    self.assertEqual(got, version)
                self.assert_succeeds(self.ostrevan("unpack", "compact.osr", "out.i16"))
                self.assertEqual(self.read("out.i16"), raw)
                self.assertIn(b"every checksum and count is right", self.piped(["verify", "compact.osr"], b"").stdout)

    def test_a_pipe_chooses_from_the_first_jobs_blocks(self):
        # A megabyte of noise, then a smooth signal: a file is written as version 2 and is smaller than the
        # plain one; on a pipe the first job gains nothing, and the plain file goes out.
        rng = random.Random(11)
        raw = noisy_recording(rng, 16, 1 << 15) + smooth_recording(rng, 16, 1 << 16)
        self.assertEqual(self.pack_both(["-k", 16, "-f", 1024], raw[:1 << 20]), 1)
        self.put("in.i16", raw)
        self.assert_succeeds(self.ostrevan("pack", "-k", 16, "-f", 1024, "--compact", "in.i16", "compact.osr"))
        self.assert_succeeds(self.ostrevan("pack", "-k", 16, "-f", 1024, "in.i16", "plain.osr"))
        self.assertEqual(self.read("compact.osr")[8], 2)
        self.assertLess(len(self.read("compact.osr")), len(self.read("plain.osr")))
        piped = self.piped(["pack", "-k", 16, "-f", 1024, "--compact", "-", "-"], raw)
        self.assertEqual((piped.returncode, piped.stdout), (0, self.read("plain.osr")), piped.stderr)
        self.assert_unpacks_as_plain()

    def test_the_recording_at_every_level_and_thread_count(self):
        raw = pathlib.Path(base.RECORDING).read_bytes()
        for frames in (160, 4096):
            with self.subTest(frames=frames):
                self.pack_both(["-k", 64, "-f", frames, "-r", 160], raw)
                files = set()
                for level in (1, 19):
                    for threads in (1, 3):
                        self.assert_succeeds(self.ostrevan("pack", "-k", 64, "-f", frames, "-r", 160, "--compact",
                                                           "--compact-level", level, "-j", threads, "in.i16",
                                                           "level.osr"))
                        files.add((level, self.read("level.osr")))
                self.assertEqual(len(files), 2)  # one file per level, whatever the threads
                self.assert_unpacks_as_plain(threads=3)
                info = self.ostrevan("info", "compact.osr").stdout
                self.assertIn("format version 2", info)
                self.assertRegex(info, r"compact      \d+ blocks of %d" % -(-(len(raw) // 128) // frames))

    def test_a_cut_off_compact_file_is_salvaged_up_to_its_last_whole_block(self):
        raw = random_recording(random.Random(20270104), 3, 8 * 6 + 5)
        self.pack_both(["-k", 3, "-f", 8], raw)
        whole = self.read("compact.osr")
        salvaged = []
        for cut in [len(whole) * n // 6 for n in range(1, 5)] + [len(whole) - 20]:
            with self.subTest(cut=cut):
                self.put("cut.osr", whole[:cut])
                self.assert_refused(self.ostrevan("unpack", "cut.osr", "out.i16"), "cut.osr: ")
                result = self.ostrevan("unpack", "--salvage", "cut.osr", "out.i16")
                self.assert_succeeds(result)
                frames, blocks = map(int, re.match(r"ostrevan: cut.osr: salvaged (\d+) frames? in (\d+) blocks?, up "
                                                   r"to byte \d+, where the file ends", result.stderr).groups())
                self.assertEqual(frames, min(8 * blocks, 8 * 6 + 5))
                self.assertEqual(self.read("out.i16"), raw[:6 * frames])
                salvaged.append(blocks)
        self.assertEqual(salvaged, sorted(salvaged))
        self.assertEqual(salvaged[-1], 7)  # cut in the index: every block is whole
        result = self.ostrevan("unpack", "--salvage", "compact.osr", "out.i16")
        self.assertEqual((result.returncode, result.stderr, self.read("out.i16")), (0, "", raw))

    def test_a_damaged_compact_block_is_refused_naming_it(self):
        raw = pathlib.Path(base.RECORDING_EXCERPT).read_bytes()
        self.pack_both(["-k", 64, "-f", 160], raw)
        data = bytearray(self.read("compact.osr"))
        # The second block's frame: past the header and the first block.
        data[len(data) // 3] ^= 0x10
        self.put("bad.osr", bytes(data))
        for args, stdin in ((["verify", "bad.osr"], b""), (["unpack", "bad.osr", "out.i16"], b""),
                            (["unpack", "-", "-"], bytes(data)), (["info", "bad.osr"], b"")):
            with self.subTest(args=args):
                result = self.piped(args, stdin)
                self.assertEqual(result.returncode, 1)
                self.assertRegex(result.stderr.decode(), r"block \d+ (of group 0 )?at byte \d+: the checksum")
        self.assertNotIn("out.i16", os.listdir(self.directory))

    def test_writes_the_documents_vector(self):
        samples = [0] * 128 + [3, -3]
        self.put("in.i16", base.int16_bytes(samples))
        self.assert_succeeds(self.ostrevan("pack", "-k", 2, "-f", 64, "--compact", "in.i16", "rec.osr"))
        self.assertEqual(self.read("rec.osr"), document_vector("compact-block"))
        self.assert_succeeds(self.ostrevan("unpack", "rec.osr", "out.i16"))
        self.assertEqual(self.read("out.i16"), base.int16_bytes(samples))

    def test_options_that_do_not_apply_are_refused(self):
        self.put("in.i16", bytes(4))
        for args, message in ((["--compact-level", 3], "--compact-level requires --compact"),
                              (["--compact", "--compact-level", 20], "--compact-level")):
            result = self.ostrevan("pack", "-k", 1, *args, "in.i16", "out.osr")
            self.assertEqual(result.returncode, 2, result.stderr)  # a usage error
            self.assertIn(message, result.stderr)
        self.assertNotIn("out.osr", os.listdir(self.directory))


class OtherSubcommands(RecordingTest):
    def test_decode_writes_the_samples_that_encode_packed(self):
        samples = [10, -5, 11, -4, 30, 200]
        self.put("block.i16", base.int16_bytes(samples))
        self.assert_succeeds(self.ostrevan("encode", "-k", 2, "-f", 3, "-o", "10,-5", "block.i16", "block.ost"))
        self.assert_succeeds(self.ostrevan("decode", "-k", 2, "-f", 3, "-o", "10,-5", "--samples", "block.ost",
                                           "back.i16"))
        self.assertEqual(self.read("back.i16"), base.int16_bytes(samples))

    def test_inspect_summary_prints_the_summary_alone(self):
        self.put("every.bin", base.EVERY_FORM)
        result = self.ostrevan("inspect", "-k", 3, "-f", 3, "--summary", "every.bin")
        self.assert_succeeds(result)
        self.assertEqual(result.stdout, base.EVERY_FORM_LISTING.split("\n\n", 1)[1])


class Names(RecordingTest):
    """Channel names are UTF-8, on the way in and on the way out, and info
    shows them so that no byte of a name acts on the terminal."""

    def test_names_that_are_not_utf8_are_refused_by_pack(self):
        self.put("in.i16", base.int16_bytes(range(8)))
        for names in (b"\xff\xfe,Cz", b"Fz,\xc0\x80", b"\xed\xa0\x80,Cz", b"Fz,C\xe2\x82"):
            with self.subTest(names=names):
                result = self.ostrevan("pack", "-k", 2, "-n", os.fsdecode(names), "in.i16", "out.osr")
                self.assertEqual(result.returncode, 2, result.stderr)
                self.assertIn("is not UTF-8", result.stderr)
                self.assertEqual(sorted(os.listdir(self.directory)), ["in.i16"])

    def test_info_shows_control_characters_escaped(self):
        self.put("in.i16", base.int16_bytes(range(12)))
        names = "Fp1\x1b[31m,\x07bell,back\\slash,\u00e9\u0085"
        self.assert_succeeds(self.ostrevan("pack", "-k", 4, "-n", names, "in.i16", "out.osr"))
        result = self.ostrevan("info", "out.osr")
        self.assert_succeeds(result)
        self.assertIn("names        Fp1\\x1b[31m,\\x07bell,back\\\\slash,\u00e9\\xc2\\x85\n", result.stdout)
        self.assertFalse(any(c in result.stdout for c in "\x1b\x07\x85"), result.stdout)

    def test_a_file_whose_names_are_not_utf8_is_refused(self):
        self.put("in.i16", base.int16_bytes(range(4)))
        self.assert_succeeds(self.ostrevan("pack", "-k", 2, "-n", "Qq,Cz", "in.i16", "good.osr"))
        data = bytearray(self.read("good.osr"))
        header_size = struct.unpack_from("<Q", data, struct.unpack_from("<Q", data, len(data) - 12)[0] + 14)[0]
        name_at = data.index(b"\x02Qq") + 1
        data[name_at:name_at + 2] = b"\xff\xfe"
        # The header's checksum made right again: the names alone are wrong.
        struct.pack_into("<Q", data, header_size - 8, xxhash.xxh64_intdigest(bytes(data[:header_size - 8])))
        self.put("bad.osr", bytes(data))
        for command in ("verify", "info"):
            with self.subTest(command=command):
                result = self.ostrevan(command, "bad.osr")
                self.assertEqual((result.returncode, result.stderr),
                                 (1, "ostrevan: bad.osr: the header's channel name 0 is not UTF-8\n"))


class UnderWine(RecordingTest):
    """The Windows command (ostrevan.exe) under Wine: the same files as the
    native command, from files and pipes, and the same refusals. A few runs,
    since every run starts Wine."""

    def test_writes_the_documents_vector(self):
        self.put("in.i16", base.int16_bytes([10, -5, 11, -4, 30, 200]))
        self.assert_succeeds(self.ostrevan("pack", "-k", 2, "-f", 2, "-o", "10,-5", "-s", "1,0.5", "in.i16", "rec.osr"))
        self.assertEqual(self.read("rec.osr"), document_vector("two-blocks"))
        result = self.ostrevan("unpack", "-t", "csv", "rec.osr", "-")
        self.assertEqual(result.stdout.replace("\r\n", "\n"), "channel_0,channel_1,magnitude\n0,0,0\n"
                         "1,0.5,1.118033988749895\n20,102.5,104.43299287102711\n")

    def test_round_trips_through_files_and_pipes_on_any_thread_count(self):
        raw = random_recording(random.Random(11), 5, 3001)
        self.put("in.i16", raw)
        self.assert_succeeds(self.ostrevan("pack", "-k", 5, "-f", 7, "-j", 1, "in.i16", "one.osr"))
        self.assert_succeeds(self.ostrevan("pack", "-k", 5, "-f", 7, "-j", 4, "in.i16", "four.osr"))
        self.assertEqual(self.read("one.osr"), self.read("four.osr"))
        self.assertEqual(base.int16_bytes(osr_reader.read(self.read("one.osr"))[1]), raw)
        piped = self.piped(["pack", "-k", 5, "-f", 7, "-", "-"], raw)
        self.assertEqual(piped.stdout, self.read("one.osr"))
        unpacked = self.piped(["unpack", "-j", 3, "-", "-"], piped.stdout)
        self.assertEqual(unpacked.stdout, raw)

    def test_refuses_a_damaged_file_and_an_output_that_is_the_input(self):
        damaged = bytearray(document_vector("two-blocks"))
        damaged[57] ^= 0x40
        self.put("bad.osr", bytes(damaged))
        before = self.contents()
        self.assert_refused(self.ostrevan("unpack", "bad.osr", "out.i16"), "block 1 at byte 50: the checksum")
        self.assertEqual(self.contents(), before)
        self.assert_refused(self.ostrevan("verify", "bad.osr"), "block 1 at byte 50")
        self.assert_refused(self.ostrevan("unpack", "bad.osr", "bad.osr"), "it is the input")


def main():
    base.TOOL, base.VERSION, base.RECORDING, excerpt, *groups = sys.argv[1:]
    base.RECORDING_EXCERPT = excerpt
    if not os.path.exists(base.RECORDING):
        base.RECORDING = excerpt
    # A group (Damage) or one of its cases (Damage.test_...).
    suite = unittest.defaultTestLoader.loadTestsFromNames(groups, sys.modules[__name__])
    sys.exit(0 if unittest.TextTestRunner(verbosity=2).run(suite).wasSuccessful() else 1)


if __name__ == "__main__":
    main()
