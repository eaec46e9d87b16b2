#!/usr/bin/python3
"""Runs the ostrevan command as a process on small fixtures and compares what
it prints, what it writes and how it exits.

usage: ostrevan_tool_test.py TOOL VERSION RECORDING EXCERPT GROUP...
GROUP names a test class below. The Recording group takes the whole recording
as one block, or, when RECORDING is missing, EXCERPT, the four seconds of it in
the repository.
"""
import math
import os
import stat
import threading
import time
import resource
import signal
import struct
import subprocess
import sys
import tempfile
import unittest

TOOL = VERSION = RECORDING = None

# Three channels of three frames that use every form the reader knows, the
# canonical ones first and then one of each kind that the encoder never
# writes. N is odd, so the last code byte's low nibble (F here) must not be
# read as an escape; a byte follows the codes that no code needs.
EVERY_FORM = bytes.fromhex(
    "AF 64"               # nibble +3, one-byte +100
    " FF 01 48 00 50 FB"  # two-byte +200, three-byte -1200
    " FF 80 07 FF"        # 0x80 as a one-byte form, a two-byte form with b1 above 0x7F
    " FF FF 40 00 05 00"  # a two-byte form for a one-byte difference, a three-byte form for a nibble's
    " 0F"                 # nibble -7 and the unread low nibble
    " AA")                # beyond the codes

EVERY_FORM_LISTING = """\
  offset channel  frame  nibble  form        ext at  extension  difference   value
       0       0      0  hi A    nibble                                  3       3
       0       0      1  lo F    one-byte         1  64                100     103
       2       0      2  hi F    two-byte         3  01 48             200     303
       2       1      0  lo F    three-byte       5  00 50 FB        -1200    -897
       8       1      1  hi F    one-byte         9  80               -128   -1025  non-canonical: the encoder writes two-byte FF 00
       8       1      2  lo F    two-byte        10  07 FF             895    -130  non-canonical: the encoder writes two-byte 06 7F
      12       2      0  hi F    two-byte        13  FF 40             -64    -194  non-canonical: the encoder writes one-byte C0
      12       2      1  lo F    three-byte      15  00 05 00            5    -189  non-canonical: the encoder writes nibble C
      18       2      2  hi 0    nibble                                 -7    -196

codes          9 (3 channels x 3 frames), 4 non-canonical
bytes used     19: 5 code bytes, 14 extension bytes
forms          nibble 2 (22.2%), one-byte 2 (22.2%), two-byte 3 (33.3%), three-byte 2 (22.2%)
stream length  20 bytes: 1 byte more than the codes need, which a decoder never reads
"""

LISTING_HEADER_LINES = 1


def int16_bytes(samples):
    return struct.pack("<%dh" % len(samples), *samples)


def float64_bytes(values):
    return struct.pack("<%dd" % len(values), *values)


def single(value):
    """value rounded to single precision, as a scale reaches the decoder."""
    return struct.unpack("<f", struct.pack("<f", value))[0]


def wrap16(value):
    return (value + 0x8000) % 0x10000 - 0x8000


def default_signals():
    """For a child that a signal is sent to: a test run as a background job
    of a shell starts with the interrupt ignored, and one run under nohup
    with the hangup ignored, which the command keeps."""
    for signal_number in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP):
        signal.signal(signal_number, signal.SIG_DFL)


class ToolTest(unittest.TestCase):
    def setUp(self):
        self._directory = tempfile.TemporaryDirectory()
        self.directory = self._directory.name

    def tearDown(self):
        self._directory.cleanup()

    def path(self, name):
        return os.path.join(self.directory, name)

    def put(self, name, content):
        """A file (bytes) or, for None, a directory in the test's directory."""
        if content is None:
            os.mkdir(self.path(name))
        else:
            with open(self.path(name), "wb") as file:
                file.write(content)

    def read(self, name):
        with open(self.path(name), "rb") as file:
            return file.read()

    def contents(self):
        """Every entry of the test's directory with its bytes (None for a directory)."""
        return {name: None if os.path.isdir(self.path(name)) else self.read(name)
                for name in os.listdir(self.directory)}

    def ostrevan(self, *args, limit_file_size=None, umask=None, stdout=subprocess.PIPE, **options):
        def prepare():
            if limit_file_size:
                # Past the limit a write fails with EFBIG instead of killing the process.
                signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
                resource.setrlimit(resource.RLIMIT_FSIZE, (limit_file_size, limit_file_size))
            if umask is not None:
                os.umask(umask)
        piped = None
        if "input" in options:
            # A pipe that holds the bytes and then ends, as a shell's pipeline gives.
            piped, write_end = os.pipe()
            os.write(write_end, options.pop("input"))
            os.close(write_end)
            options["stdin"] = piped
        try:
            return subprocess.run([TOOL, *map(str, args)], cwd=options.pop("cwd", self.directory), stdout=stdout,
                                  stderr=subprocess.PIPE, text=True, preexec_fn=prepare, **options)
        finally:
            if piped is not None:
                os.close(piped)

    def assert_succeeds(self, result):
        self.assertEqual(result.returncode, 0, result.stderr)


class Inspect(ToolTest):
    def test_lists_every_form_and_marks_the_non_canonical_ones(self):
        self.put("every.bin", EVERY_FORM)
        result = self.ostrevan("inspect", "--channels", 3, "--frames", 3, "every.bin")
        self.assert_succeeds(result)
        self.assertEqual(result.stdout, EVERY_FORM_LISTING)
        self.assertEqual(result.stderr, "")

    def test_a_stream_as_long_as_its_codes(self):
        self.put("exact.bin", EVERY_FORM[:-1])
        result = self.ostrevan("inspect", "-k", 3, "-f", 3, "exact.bin")
        self.assert_succeeds(result)
        self.assertTrue(result.stdout.endswith("stream length  19 bytes, as many as the codes need\n"))

    # (bytes kept, code that runs out, its channel and frame, what it lacks, at which byte)
    TRUNCATIONS = [
        (0, 0, 0, 0, "its code byte", 0),
        (1, 1, 0, 1, "its extension", 1),
        (12, 6, 2, 0, "its code byte", 12),
        (13, 6, 2, 0, "its extension", 13),
        (14, 6, 2, 0, "the second byte of its two-byte extension", 14),
        (16, 7, 2, 1, "the rest of its three-byte extension", 16),
        (17, 7, 2, 1, "the rest of its three-byte extension", 17),
        (18, 8, 2, 2, "its code byte", 18),
    ]

    def test_a_stream_too_short_names_where_it_ran_out(self):
        for kept, code, channel, frame, missing, offset in self.TRUNCATIONS:
            with self.subTest(kept=kept):
                self.put("short.bin", EVERY_FORM[:kept])
                message = ("ostrevan: short.bin is too short for 3 channels x 3 frames: it holds %d byte%s, "
                           "and code %d (channel %d, frame %d) needs %s at byte %d\n"
                           % (kept, "" if kept == 1 else "s", code, channel, frame, missing, offset))
                inspected = self.ostrevan("inspect", "-k", 3, "-f", 3, "short.bin")
                self.assertEqual((inspected.returncode, inspected.stderr), (1, message))
                # The codes that fit are listed before the failure.
                self.assertEqual(inspected.stdout.splitlines(),
                                 EVERY_FORM_LISTING.splitlines()[:LISTING_HEADER_LINES + code])
                decoded = self.ostrevan("decode", "-k", 3, "-f", 3, "short.bin", "out.f64")
                self.assertEqual((decoded.returncode, decoded.stderr), (1, message))
                self.assertEqual(sorted(os.listdir(self.directory)), ["short.bin"])


class EncodeDecode(ToolTest):
    # (channels, frames, offsets or None, interleaved samples, stream)
    ENCODINGS = [
        (2, 3, "10,-5", [10, -5, 11, -4, 30, 200], "78 FF 13 EC 8F 01 4C"),
        (3, 2, None, [1, 2, 3, 4, 5, 6], "8A 5A 5A"),
        (1, 1, "-1", [32767], "F0 00 00 80"),
        (1, 3, None, [200, 200, -700], "F7 01 48 F0 00 7C FC"),
        (1, 2, None, [-20000, 20000], "FF 00 E0 B1 00 40 9C"),
    ]

    def test_encode_writes_the_stream_and_prints_the_reported_length(self):
        for channels, frames, offsets, samples, stream in self.ENCODINGS:
            with self.subTest(stream=stream):
                self.put("in.i16", int16_bytes(samples))
                options = ["--offsets", offsets] if offsets else []
                result = self.ostrevan("encode", "-k", channels, "-f", frames, *options, "in.i16", "out.bin")
                self.assert_succeeds(result)
                expected = bytes.fromhex(stream)
                self.assertEqual(self.read("out.bin").hex(" ").upper(), stream)
                self.assertEqual(result.stdout, "reported length %d: out.bin holds the %d bytes of the stream\n"
                                 % (len(expected) + 1, len(expected)))

    # (channels, frames, scales or None, stream, planar values then the magnitude row, CSV lines)
    DECODINGS = [
        (2, 3, "1,0.5", "78 FF 13 EC 8F 01 4C",
         [0, 1, 20, 0, 0.5, 102.5, 0, 1.118033988749895, 104.43299287102711],
         ["channel_0,channel_1,magnitude", "0,0,0", "1,0.5,1.118033988749895", "20,102.5,104.43299287102711"]),
        # 0.1 reaches the decoder as the single-precision 0.100000001490116...
        (1, 1, "0.1", "F0 0A", [1.0000000149011612, 1.0000000149011612],
         ["channel_0,magnitude", "1.0000000149011612,1.0000000149011612"]),
        (3, 2, None, "A4 77 BF 08", [3, 0, 0, 0, 4, 12, 5, 12],
         ["channel_0,channel_1,channel_2,magnitude", "3,0,4,5", "0,0,12,12"]),
        (1, 1, "-1", "70", [-0.0, 0.0], ["channel_0,magnitude", "-0,0"]),
    ]

    def test_decode_writes_float64_or_csv(self):
        for channels, frames, scales, stream, values, csv in self.DECODINGS:
            with self.subTest(stream=stream):
                self.put("in.bin", bytes.fromhex(stream))
                options = ["--scales", scales] if scales else []
                binary = self.ostrevan("decode", "-k", channels, "-f", frames, *options, "in.bin", "out.f64")
                text = self.ostrevan("decode", "-k", channels, "-f", frames, *options, "--csv", "in.bin", "out.csv")
                self.assert_succeeds(binary)
                self.assert_succeeds(text)
                self.assertEqual(self.read("out.f64"), float64_bytes(values))
                self.assertEqual(self.read("out.csv").decode(), "\n".join(csv) + "\n")

    def test_decode_notes_bytes_beyond_the_codes(self):
        self.put("every.bin", EVERY_FORM)
        result = self.ostrevan("decode", "-k", 3, "-f", 3, "--csv", "every.bin", "out.csv")
        self.assert_succeeds(result)
        self.assertEqual(result.stderr, "ostrevan: note: every.bin holds 1 byte after the 19 that the codes "
                                        "occupy; they were not read\n")
        self.assertEqual(self.read("out.csv").decode().splitlines()[1:],
                         ["3,-897,-194,917.7439730120814",  # running values from the listing, frame by frame
                          "103,-1025,-189,1047.3561953795852",
                          "303,-130,-196,383.56876828021336"])


class Stat(ToolTest):
    def test_cuts_a_recording_into_blocks(self):
        # Blocks of two frames: 8, 8 (a one-byte form and a nibble), then 1000
        # alone, coded from 0 again (a two-byte form): 2 + 3 stream bytes.
        self.put("rec.i16", int16_bytes([8, 8, 1000]))
        result = self.ostrevan("stat", "-k", 1, "-f", 2, "rec.i16")
        self.assert_succeeds(result)
        lines = result.stdout.splitlines()
        self.assertEqual(lines[:4], [
            "recording  rec.i16: 3 frames of 1 channel, 3 samples in 6 bytes",
            "blocks     2 of up to 2 frames",
            "streams    5 bytes: 0.8333 of the samples' size, 13.333 bits per sample",
            "forms      nibble 33.33%, one-byte 33.33%, two-byte 33.33%, three-byte 0.00%",
        ])
        self.assertRegex(lines[4], r"^encode     \d+\.\d million samples/s$")
        self.assertRegex(lines[5], r"^decode     \d+\.\d million samples/s$")
        self.assertEqual(lines[6:], ["round trip every sample decoded to its own value"])
        self.assertEqual(result.stderr, "", "no progress bar when stderr is not a terminal")


class Recording(ToolTest):
    CHANNELS = 64

    def setUp(self):
        super().setUp()
        self.FRAMES = os.path.getsize(RECORDING) // (2 * self.CHANNELS)  # the whole recording as one block

    def test_round_trip_through_encode_and_decode(self):
        with open(RECORDING, "rb") as file:
            raw = file.read()
        samples = struct.unpack("<%dh" % (len(raw) // 2), raw)
        offsets = [wrap16(4099 * k - 30000) for k in range(self.CHANNELS)]  # far enough to wrap some values
        scales = [[0.25, 0.1, -3.0, 1.0][k % 4] for k in range(self.CHANNELS)]
        self.put("in.i16", raw)
        encoded = self.ostrevan("encode", "-k", self.CHANNELS, "-f", self.FRAMES,
                                "--offsets", ",".join(map(str, offsets)), "in.i16", "out.bin")
        self.assert_succeeds(encoded)
        decoded = self.ostrevan("decode", "-k", self.CHANNELS, "-f", self.FRAMES,
                                "--scales", ",".join(map(str, scales)), "out.bin", "out.f64")
        self.assert_succeeds(decoded)

        values = []
        for k in range(self.CHANNELS):
            scale = single(scales[k])
            values += [wrap16(samples[f * self.CHANNELS + k] - offsets[k]) * scale for f in range(self.FRAMES)]
        magnitudes = []
        for f in range(self.FRAMES):
            total = 0.0
            for k in range(self.CHANNELS):
                value = values[k * self.FRAMES + f]
                total = value * value + total
            magnitudes.append(math.sqrt(total))
        self.assertEqual(self.read("out.f64"), float64_bytes(values + magnitudes))

    def test_stat_agrees_with_encode(self):
        self.put("in.i16", open(RECORDING, "rb").read())
        encoded = self.ostrevan("encode", "-k", self.CHANNELS, "-f", self.FRAMES, "in.i16", "out.bin")
        self.assert_succeeds(encoded)
        whole = self.ostrevan("stat", "-k", self.CHANNELS, "-f", self.FRAMES, "in.i16")
        self.assert_succeeds(whole)
        self.assertIn("streams    %d bytes:" % len(self.read("out.bin")), whole.stdout)
        seconds = self.ostrevan("stat", "-k", self.CHANNELS, "in.i16")
        self.assert_succeeds(seconds)
        self.assertIn("blocks     %d of up to 160 frames\n" % -(-self.FRAMES // 160), seconds.stdout)
        self.assertIn("round trip every sample decoded to its own value\n", seconds.stdout)


class BadInput(ToolTest):
    OLD = b"kept from before"
    SHORT = EVERY_FORM[:13]
    # (case, files to put, arguments, exit status, the message on stderr)
    CASES = [
        ("samples that do not fill the block", {"in.i16": bytes(10)},
         ["encode", "-k", 2, "-f", 3, "in.i16", "out.bin"], 1,
         "in.i16 holds 10 bytes, but 2 channels x 3 frames of 16-bit samples are 12 bytes"),
        ("samples that overfill the block", {"in.i16": bytes(14)},
         ["encode", "-k", 2, "-f", 3, "in.i16", "out.bin"], 1,
         "in.i16 holds 14 bytes, but 2 channels x 3 frames of 16-bit samples are 12 bytes"),
        ("a recording of part of a frame", {"rec.i16": bytes(10)},
         ["stat", "-k", 3, "rec.i16"], 1,
         "rec.i16 holds 10 bytes, which is not a whole number of frames of 3 channels (6 bytes each)"),
        ("an empty recording", {"rec.i16": b""}, ["stat", "-k", 3, "rec.i16"], 1, "rec.i16 holds no samples"),
        ("a stream too short, with an older output", {"short.bin": SHORT, "out.csv": OLD},
         ["decode", "-k", 3, "-f", 3, "--csv", "short.bin", "out.csv"], 1,
         "short.bin is too short for 3 channels x 3 frames: it holds 13 bytes, and code 6 (channel 2, frame 0) "
         "needs its extension at byte 13"),
        ("no channels", {"in.i16": bytes(2)}, ["encode", "-k", 0, "-f", 1, "in.i16", "out.bin"], 2,
         "--channels: Value 0 not in range 1 to 32767 (see --help)"),
        ("a negative count", {"in.bin": b"\x77"}, ["inspect", "-k", -1, "-f", 2, "in.bin"], 2,
         "--channels: Value -1 not in range 1 to 32767 (see --help)"),
        ("more frames than 16 bits hold", {"in.bin": b"\x77"}, ["decode", "-k", 1, "-f", 32768, "in.bin", "out"], 2,
         "--frames: Value 32768 not in range 1 to 32767 (see --help)"),
        ("a count that is not a number", {}, ["stat", "-k", "two", "rec.i16"], 2,
         "--channels: Value two not in range 1 to 32767 (see --help)"),
        # Counts are decimal, whatever their leading zeros: 010 is ten frames, not eight.
        ("a count with a leading zero", {"in.i16": bytes(16)}, ["encode", "-k", 1, "-f", "010", "in.i16", "out"], 1,
         "in.i16 holds 16 bytes, but 1 channel x 10 frames of 16-bit samples are 20 bytes"),
        ("a leading zero before a digit that octal lacks", {"in.i16": bytes(10)},
         ["encode", "-k", 1, "-f", "08", "in.i16", "out"], 1,
         "in.i16 holds 10 bytes, but 1 channel x 8 frames of 16-bit samples are 16 bytes"),
        ("a hexadecimal count", {"in.bin": b"\x77"}, ["inspect", "-k", "0x10", "-f", 1, "in.bin"], 2,
         "--channels: Value 0x10 not in range 1 to 32767 (see --help)"),
        ("a binary count", {"in.bin": b"\x77"}, ["decode", "-k", 1, "-f", "0b11", "in.bin", "out"], 2,
         "--frames: Value 0b11 not in range 1 to 32767 (see --help)"),
        ("a count with a sign", {}, ["stat", "-k", "+3", "rec.i16"], 2,
         "--channels: Value +3 not in range 1 to 32767 (see --help)"),
        ("a count with a space", {}, ["stat", "-k", " 3", "rec.i16"], 2,
         "--channels: Value  3 not in range 1 to 32767 (see --help)"),
        ("a count with an exponent", {}, ["stat", "-k", 1, "-f", "1e1", "rec.i16"], 2,
         "--frames: Value 1e1 not in range 1 to 32767 (see --help)"),
        ("a count of zeros", {}, ["stat", "-k", "000", "rec.i16"], 2,
         "--channels: Value 000 not in range 1 to 32767 (see --help)"),
        ("an empty count", {}, ["stat", "-k", "", "rec.i16"], 2,
         "--channels: Value  not in range 1 to 32767 (see --help)"),
        ("too few offsets", {"in.i16": bytes(4)}, ["encode", "-k", 2, "-f", 1, "--offsets", 5, "in.i16", "out"], 2,
         "--offsets lists 1 value, but there are 2 channels"),
        ("an offset beyond 16 bits", {"in.i16": bytes(4)},
         ["encode", "-k", 2, "-f", 1, "--offsets", "5,32768", "in.i16", "out"], 2,
         "--offsets: '32768' is not an integer in -32768..32767"),
        ("too many scales", {"in.bin": b"\x77"},
         ["decode", "-k", 2, "-f", 1, "--scales", "1,2,3", "in.bin", "out"], 2,
         "--scales lists 3 values, but there are 2 channels"),
        ("a scale that is not a number", {"in.bin": b"\x77"},
         ["decode", "-k", 2, "-f", 1, "--scales", "1,x", "in.bin", "out"], 2, "--scales: 'x' is not a number"),
        ("a missing file", {}, ["decode", "-k", 1, "-f", 1, "missing.bin", "out"], 1,
         "cannot open missing.bin: No such file or directory"),
        ("a directory to read", {"folder": None}, ["inspect", "-k", 1, "-f", 1, "folder"], 1,
         "cannot read folder: not a regular file"),
        ("a directory that is not there", {"in.i16": bytes(2)},
         ["encode", "-k", 1, "-f", 1, "in.i16", "nowhere/out.bin"], 1,
         "cannot write nowhere/out.bin: No such file or directory"),
        ("a directory in place of the output", {"in.i16": bytes(2), "folder": None},
         ["encode", "-k", 1, "-f", 1, "in.i16", "folder"], 1,
         "cannot write folder: it exists and is not a regular file"),
        ("no subcommand", {}, [], 2, "A subcommand is required (see --help)"),
        ("an unknown option", {"in.bin": b"\x77"},
         ["inspect", "-k", 1, "-f", 2, "--verbose", "in.bin"], 2,
         "The following argument was not expected: --verbose (see --help)"),
    ]

    def test_each_bad_input_fails_with_one_message_and_leaves_the_files_as_they_were(self):
        for case, files, args, status, message in self.CASES:
            with self.subTest(case):
                for name, content in files.items():
                    self.put(name, content)
                before = self.contents()
                result = self.ostrevan(*args)
                self.assertEqual((result.returncode, result.stderr), (status, "ostrevan: %s\n" % message))
                self.assertEqual(self.contents(), before)
                self.tearDown()
                self.setUp()

    def test_a_failed_write_leaves_no_file(self):
        # 16384 bytes of unchanged values decode to 65534 doubles, far beyond the limit.
        self.put("zeros.bin", b"\x77" * 16384)
        before = self.contents()
        result = self.ostrevan("decode", "-k", 1, "-f", 32767, "zeros.bin", "out.f64", limit_file_size=65536)
        self.assertEqual((result.returncode, result.stderr), (1, "ostrevan: cannot write out.f64: File too large\n"))
        self.assertEqual(self.contents(), before)


    def test_a_report_that_cannot_be_written_fails(self):
        self.put("every.bin", EVERY_FORM)
        with open("/dev/full", "w") as full:
            result = subprocess.run([TOOL, "inspect", "-k", "3", "-f", "3", "every.bin"], cwd=self.directory,
                                    stdout=full, stderr=subprocess.PIPE, text=True)
        self.assertEqual((result.returncode, result.stderr), (1, "ostrevan: cannot write the standard output\n"))


class Link:
    """A symbolic link to `target`, relative to the test's directory."""
    def __init__(self, target):
        self.target = target


class HardLink:
    """A second name for the file `target`."""
    def __init__(self, target):
        self.target = target


class Mode:
    """A file of `content` with the permission bits `mode`."""
    def __init__(self, content, mode):
        self.content, self.mode = content, mode


class FileTest(ToolTest):
    """Fixtures of links, modes and directories, and the state of the test's
    directory including them, so that a case sees every file it changed or
    left behind."""
    def put(self, name, content):
        if isinstance(content, Link):
            os.symlink(content.target, self.path(name))
        elif isinstance(content, HardLink):
            os.link(self.path(content.target), self.path(name))
        elif isinstance(content, Mode):
            super().put(name, content.content)
            os.chmod(self.path(name), content.mode)
        else:
            super().put(name, content)

    def state(self, directory=""):
        """name: ("link", target), ("directory", its state) or (bytes, permission bits)."""
        entries = {}
        for name in os.listdir(self.path(directory)):
            relative = os.path.join(directory, name)
            if os.path.islink(self.path(relative)):
                entries[name] = ("link", os.readlink(self.path(relative)))
            elif os.path.isdir(self.path(relative)):
                entries[name] = ("directory", self.state(relative))
            else:
                entries[name] = (self.read(relative), stat.S_IMODE(os.lstat(self.path(relative)).st_mode))
        return entries


class Files(FileTest):
    SAMPLES = int16_bytes([1, 2, 3, 4, 5, 6])
    STREAM = bytes.fromhex("8A 5A 5A")  # the samples packed as 3 channels x 2 frames
    OLD = b"kept from before"
    ENCODE = ["encode", "-k", 3, "-f", 2]
    LONG_NAME = "n" * 240 + ".ost"  # 244 bytes: the temporary name may be no longer
    LONGEST_NAME = "n" * 251 + ".ost"  # NAME_MAX

    # (case, files to put, arguments, the message on stderr); each fails with
    # status 1 and leaves every file as it was.
    REFUSED = [
        ("the input as the output", {"in.i16": SAMPLES}, ENCODE + ["in.i16", "in.i16"],
         "cannot write in.i16: it is the input"),
        ("the input by another path", {"in.i16": SAMPLES, "sub": None}, ENCODE + ["in.i16", "sub/../in.i16"],
         "cannot write sub/../in.i16: it is the input"),
        ("a hard link to the input", {"in.i16": SAMPLES, "alias": HardLink("in.i16")},
         ENCODE + ["in.i16", "alias"], "cannot write alias: it is the input"),
        ("a symbolic link to the input", {"in.i16": SAMPLES, "alias": Link("in.i16")},
         ENCODE + ["in.i16", "alias"], "cannot write alias: it is the input"),
        ("the file that the input's link leads to", {"real.i16": SAMPLES, "in.i16": Link("real.i16")},
         ENCODE + ["in.i16", "real.i16"], "cannot write real.i16: it is the input"),
        ("a stream decoded over itself", {"s.bin": STREAM}, ["decode", "-k", 3, "-f", 2, "s.bin", "s.bin"],
         "cannot write s.bin: it is the input"),
        ("a read-only target", {"in.i16": SAMPLES, "out.ost": Mode(OLD, 0o444)}, ENCODE + ["in.i16", "out.ost"],
         "cannot write out.ost: it is read-only"),
        ("a link to a read-only target", {"in.i16": SAMPLES, "ro.ost": Mode(OLD, 0o444), "out.ost": Link("ro.ost")},
         ENCODE + ["in.i16", "out.ost"], "cannot write out.ost: it is read-only"),
        ("a link to nothing", {"in.i16": SAMPLES, "out.ost": Link("missing.ost")}, ENCODE + ["in.i16", "out.ost"],
         "cannot write out.ost: it is a symbolic link to a file that does not exist"),
        ("a name longer than NAME_MAX", {"in.i16": SAMPLES}, ENCODE + ["in.i16", "n" * 256],
         "cannot write %s: File name too long" % ("n" * 256)),
    ]

    def test_each_refused_target_fails_and_leaves_the_files_as_they_were(self):
        for case, files, args, message in self.REFUSED:
            with self.subTest(case):
                for name, content in files.items():
                    self.put(name, content)
                before = self.state()
                result = self.ostrevan(*args)
                self.assertEqual((result.returncode, result.stderr), (1, "ostrevan: %s\n" % message))
                self.assertEqual(self.state(), before)
                self.tearDown()
                self.setUp()

    # (case, files to put, the output's name, what the directory holds afterwards
    # besides the input); the run creates no file other than the ones named.
    WRITTEN = [
        ("a new file takes the mode that the umask leaves", {}, "out.ost", {"out.ost": (STREAM, 0o640)}),
        ("a replaced file keeps its mode", {"out.ost": Mode(OLD, 0o600)}, "out.ost", {"out.ost": (STREAM, 0o600)}),
        ("a group-writable file stays so", {"out.ost": Mode(OLD, 0o664)}, "out.ost", {"out.ost": (STREAM, 0o664)}),
        ("a symbolic link is written through and stays",
         {"real.ost": Mode(OLD, 0o604), "out.ost": Link("real.ost")}, "out.ost",
         {"real.ost": (STREAM, 0o604), "out.ost": ("link", "real.ost")}),
        ("a link into another directory", {"sub": None, "sub/real.ost": Mode(OLD, 0o640), "out.ost": Link("sub/real.ost")},
         "out.ost", {"sub": ("directory", {"real.ost": (STREAM, 0o640)}), "out.ost": ("link", "sub/real.ost")}),
        ("the other name of a replaced file keeps the old bytes",
         {"out.ost": Mode(OLD, 0o644), "other": HardLink("out.ost")}, "out.ost",
         {"out.ost": (STREAM, 0o644), "other": (OLD, 0o644)}),
        ("a name of 244 bytes", {}, LONG_NAME, {LONG_NAME: (STREAM, 0o640)}),
        ("a name as long as NAME_MAX", {}, LONGEST_NAME, {LONGEST_NAME: (STREAM, 0o640)}),
        ("a long name with a character of two bytes where the temporary name is cut",
         {}, "n" * 236 + "\u00e9" * 4, {"n" * 236 + "\u00e9" * 4: (STREAM, 0o640)}),
    ]

    def test_each_target_is_written_as_a_user_expects(self):
        for case, files, output, after in self.WRITTEN:
            with self.subTest(case):
                self.put("in.i16", self.SAMPLES)
                for name, content in files.items():
                    self.put(name, content)
                expected = self.state()
                expected.update(after)
                result = self.ostrevan(*self.ENCODE, "in.i16", output, umask=0o027)
                self.assert_succeeds(result)
                self.assertEqual(self.state(), expected)
                self.tearDown()
                self.setUp()


class Streams(FileTest):
    def test_the_standard_input_as_a_file_and_as_a_pipe(self):
        self.put("in.i16", Files.SAMPLES)
        with open(self.path("in.i16"), "rb") as samples:
            from_file = self.ostrevan(*Files.ENCODE, "-", "file.ost", stdin=samples)
        from_pipe = self.ostrevan(*Files.ENCODE, "-", "pipe.ost", input=Files.SAMPLES)
        for result in from_file, from_pipe:
            self.assert_succeeds(result)
        self.assertEqual((self.read("file.ost"), self.read("pipe.ost")), (Files.STREAM, Files.STREAM))

    def test_the_standard_input_is_not_replaced_either(self):
        self.put("in.i16", Files.SAMPLES)
        before = self.state()
        with open(self.path("in.i16"), "rb") as samples:
            result = self.ostrevan(*Files.ENCODE, "-", "in.i16", stdin=samples)
        self.assertEqual((result.returncode, result.stderr), (1, "ostrevan: cannot write in.i16: it is the input\n"))
        self.assertEqual(self.state(), before)

    def test_a_fifo_is_read_once_its_writer_comes(self):
        os.mkfifo(self.path("fifo"))

        def write_late():
            time.sleep(0.3)  # the command opens the FIFO and waits
            with open(self.path("fifo"), "wb") as fifo:
                fifo.write(EVERY_FORM[:10])
                fifo.flush()
                time.sleep(0.1)  # a pause in the stream is not its end
                fifo.write(EVERY_FORM[10:])

        writer = threading.Thread(target=write_late)
        writer.start()
        result = self.ostrevan("inspect", "-k", 3, "-f", 3, "fifo", timeout=20)
        writer.join()
        self.assert_succeeds(result)
        self.assertEqual(result.stdout, EVERY_FORM_LISTING)

    def test_a_stream_where_a_regular_file_is_needed_is_refused_without_waiting(self):
        # stat needs the recording's size before it reads; nothing ever writes to this FIFO.
        os.mkfifo(self.path("fifo"))
        result = self.ostrevan("stat", "-k", 1, "fifo", timeout=20)
        self.assertEqual((result.returncode, result.stderr), (1, "ostrevan: cannot read fifo: not a regular file\n"))
        piped = self.ostrevan("stat", "-k", 1, "-", input=bytes(4), timeout=20)
        self.assertEqual((piped.returncode, piped.stderr),
                         (1, "ostrevan: cannot read the standard input: not a regular file\n"))


class StandardOutput(FileTest):
    # Runs whose standard output cannot be written fail and publish nothing.
    RUNS = [
        ("encode", Files.ENCODE + ["in.i16", "out.ost"]),
        ("the help", ["--help"]),
        ("a subcommand's help", ["decode", "--help"]),
        ("the version", ["--version"]),
        ("a listing", ["inspect", "-k", 3, "-f", 2, "s.bin"]),
    ]

    def test_a_full_standard_output_fails_the_run(self):
        for case, args in self.RUNS:
            with self.subTest(case):
                self.put("in.i16", Files.SAMPLES)
                self.put("s.bin", Files.STREAM)
                before = self.state()
                with open("/dev/full", "w") as full:
                    result = self.ostrevan(*args, stdout=full)
                self.assertEqual((result.returncode, result.stderr), (1, "ostrevan: cannot write the standard output\n"))
                self.assertEqual(self.state(), before)
                self.tearDown()
                self.setUp()

    def test_a_reader_that_has_gone_ends_the_run_before_the_file_is_published(self):
        self.put("in.i16", Files.SAMPLES)
        before = self.state()
        read_end, write_end = os.pipe()
        os.close(read_end)
        result = self.ostrevan(*Files.ENCODE, "in.i16", "out.ost", stdout=write_end)
        os.close(write_end)
        self.assertEqual(result.returncode, -signal.SIGPIPE)
        self.assertEqual(self.state(), before)


class Interrupted(FileTest):
    @staticmethod
    def full_pipe():
        """A pipe that holds all it can, so that a report written to it waits."""
        read_end, write_end = os.pipe()
        os.set_blocking(write_end, False)
        try:
            while True:
                os.write(write_end, bytes(4096))
        except BlockingIOError:
            pass
        os.set_blocking(write_end, True)
        return read_end, write_end

    def test_a_signal_before_the_rename_removes_the_temporary_file(self):
        # pack opens its output before it reads, and waits on a FIFO that has
        # given part of a frame.
        for signal_number in signal.SIGINT, signal.SIGTERM, signal.SIGHUP:
            with self.subTest(signal.Signals(signal_number).name):
                self.put("out.osr", Files.OLD)
                os.mkfifo(self.path("fifo"))
                before = sorted(os.listdir(self.directory))
                run = subprocess.Popen([TOOL, "pack", "-k", "3", "fifo", "out.osr"], cwd=self.directory,
                                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, preexec_fn=default_signals)
                with open(self.path("fifo"), "wb") as fifo:
                    fifo.write(b"\x01")
                    fifo.flush()
                    deadline = time.monotonic() + 20
                    while len(os.listdir(self.directory)) == len(before) and time.monotonic() < deadline:
                        time.sleep(0.01)
                    self.assertEqual(len(os.listdir(self.directory)), len(before) + 1, "a temporary file appears")
                    run.send_signal(signal_number)
                    self.assertEqual(run.wait(timeout=20), -signal_number)
                self.assertEqual((sorted(os.listdir(self.directory)), self.read("out.osr")), (before, Files.OLD))
                self.tearDown()
                self.setUp()

    def test_a_signal_after_the_rename_leaves_a_success(self):
        for signal_number in signal.SIGINT, signal.SIGTERM, signal.SIGHUP, signal.SIGPIPE:
            with self.subTest(signal.Signals(signal_number).name):
                self.put("in.i16", Files.SAMPLES)
                self.put("out.ost", Files.OLD)
                read_end, write_end = self.full_pipe()
                # encode prints its report once the file is in place, and waits there.
                run = subprocess.Popen([TOOL, *map(str, Files.ENCODE), "in.i16", "out.ost"], cwd=self.directory,
                                       stdout=write_end, stderr=subprocess.DEVNULL, preexec_fn=default_signals)
                os.close(write_end)
                deadline = time.monotonic() + 20
                while self.read("out.ost") != Files.STREAM and time.monotonic() < deadline:
                    time.sleep(0.01)
                run.send_signal(signal_number)
                time.sleep(0.1)
                with os.fdopen(read_end, "rb") as reader:
                    printed = reader.read()
                self.assertEqual(run.wait(timeout=20), 0)
                self.assertTrue(printed.endswith(b"reported length 4: out.ost holds the 3 bytes of the stream\n"))
                self.assertEqual({name: entry[0] for name, entry in self.state().items()},
                                 {"in.i16": Files.SAMPLES, "out.ost": Files.STREAM})
                self.tearDown()
                self.setUp()

    def test_a_signal_ignored_from_the_start_stays_ignored(self):
        # nohup's way: the command keeps running through a hang-up and finishes.
        self.put("in.i16", Files.SAMPLES)
        read_end, write_end = self.full_pipe()
        run = subprocess.Popen([TOOL, *map(str, Files.ENCODE), "in.i16", "out.ost"], cwd=self.directory,
                               stdout=write_end, stderr=subprocess.DEVNULL,
                               preexec_fn=lambda: signal.signal(signal.SIGHUP, signal.SIG_IGN))
        os.close(write_end)
        deadline = time.monotonic() + 20
        while len(os.listdir(self.directory)) == 1 and time.monotonic() < deadline:
            time.sleep(0.01)
        run.send_signal(signal.SIGHUP)
        time.sleep(0.2)
        with os.fdopen(read_end, "rb") as reader:
            reader.read()
        self.assertEqual(run.wait(timeout=20), 0)
        self.assertEqual(self.read("out.ost"), Files.STREAM)


class Help(ToolTest):
    def test_version_is_the_project_version(self):
        result = self.ostrevan("--version")
        self.assertEqual((result.returncode, result.stdout), (0, "ostrevan %s\n" % VERSION))

    def test_each_subcommand_has_help(self):
        for command in ["inspect", "encode", "decode", "stat"]:
            with self.subTest(command):
                result = self.ostrevan(command, "--help")
                self.assert_succeeds(result)
                self.assertIn("Usage: ostrevan %s [OPTIONS]" % command, result.stdout)
                self.assertIn("--channels INT:INT in [1 - 32767] REQUIRED", result.stdout)
                self.assertIn("Exit status:", result.stdout)


def main():
    global TOOL, VERSION, RECORDING
    TOOL, VERSION, RECORDING, excerpt, *groups = sys.argv[1:]
    if not os.path.exists(RECORDING):
        RECORDING = excerpt
    unittest.main(argv=[sys.argv[0], "-v", *groups])


if __name__ == "__main__":
    main()
