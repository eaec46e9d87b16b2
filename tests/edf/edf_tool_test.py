#!/usr/bin/python3
"""EDF and EDF+ files through the ostrevan command: pack then unpack gives
the same bytes for the file in tests/data, for every file make_edf.py makes
and for ../shared/data/S001R01.edf when it is there; malformed files are
refused naming the field or record, and leave no output; a selection of
signals and time reads only the blocks it needs and is an EDF+ that EDFlib
and MNE read with every sample and annotation of the original.

usage: edf_tool_test.py TOOL EDFLIB_DUMP SHARED_EDF CUT GROUP...
EDFLIB_DUMP is "-" when EDFlib is not installed; SHARED_EDF may be missing.
"""
import hashlib
import os
import pathlib
import re
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import make_edf  # noqa: E402

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tool"))
import ostrevan_tool_test as base  # noqa: E402
import osr2_reader  # noqa: E402

TOOL = EDFLIB_DUMP = SHARED_EDF = CUT = None
# The SHA-256 of S001R01.edf as published: what unpack must give back.
SHARED_EDF_SHA256 = "4743b736131a7e147c150e8b37711029b6cda5e356c4b3e8261a03cdcaaf8b0c"

try:
    import mne
    import numpy
    mne.set_log_level("ERROR")
except ImportError:
    mne = None


class EdfTest(base.ToolTest):
    """The command's tests' temporary folder and files (setUp, path, put,
    read), with the command run on bytes given on its standard input."""

    def ostrevan(self, *args, stdin=None):
        return subprocess.run([TOOL, *map(str, args)], cwd=self.directory, input=stdin, capture_output=True)

    def succeeds(self, *args, stdin=None):
        result = self.ostrevan(*args, stdin=stdin)
        self.assertEqual(result.returncode, 0, result.stderr.decode(errors="replace"))
        return result

    def round_trip(self, name, data):
        self.put(name, data)
        self.succeeds("pack", name, "packed.osr")
        # The file holds the EDF as docs/file-format.md says, read without the library.
        self.assertTrue(osr2_reader.edf_bytes(self.read("packed.osr")) == data, name)
        self.succeeds("unpack", "packed.osr", "back.edf")
        self.assertTrue(self.read("back.edf") == data, name)
        return self.path("back.edf")

    # The independent readers.
    def edflib(self, path):
        result = subprocess.run([EDFLIB_DUMP, path], capture_output=True)
        return result.returncode, result.stdout.decode("latin-1")

    def assert_readers_agree(self, original, unpacked):
        """EDFlib and MNE find the same in both files: every header field,
        sample and annotation (EDFlib refuses both, or reads both alike)."""
        if EDFLIB_DUMP != "-":
            self.assertEqual(self.edflib(unpacked), self.edflib(original))
        if mne is not None:
            a, b = mne.io.read_raw_edf(original, preload=True), mne.io.read_raw_edf(unpacked, preload=True)
            self.assertEqual(a.ch_names, b.ch_names)
            self.assertEqual(a.info["meas_date"], b.info["meas_date"])
            self.assertEqual(a.info["sfreq"], b.info["sfreq"])
            self.assertTrue(numpy.array_equal(a.get_data(), b.get_data()))
            self.assertEqual(list(a.annotations.description), list(b.annotations.description))
            self.assertTrue(numpy.array_equal(a.annotations.onset, b.annotations.onset))
            self.assertTrue(numpy.array_equal(a.annotations.duration, b.annotations.duration))


class RoundTrip(EdfTest):
    def test_the_cut_in_the_tree_comes_back_byte_for_byte(self):
        with open(CUT, "rb") as file:
            data = file.read()
        back = self.round_trip("cut.edf", data)
        self.assert_readers_agree(CUT, back)

    def test_every_generated_shape_comes_back_byte_for_byte(self):
        for name, data in make_edf.shapes().items():
            with self.subTest(name):
                back = self.round_trip(name, data)
                self.assert_readers_agree(self.path(name), back)

    def test_the_shared_recording_comes_back_with_its_digest(self):
        if not os.path.exists(SHARED_EDF):
            self.skipTest("%s is not beside the project" % SHARED_EDF)
        self.succeeds("pack", SHARED_EDF, "packed.osr")
        self.succeeds("unpack", "packed.osr", "back.edf")
        self.assertEqual(hashlib.sha256(self.read("back.edf")).hexdigest(), SHARED_EDF_SHA256)
        self.assert_readers_agree(SHARED_EDF, self.path("back.edf"))

    def test_every_thread_count_writes_the_same_files(self):
        # Records of a tenth of a second: ten to a block, many runs to a job.
        data = make_edf.edf([make_edf.Signal("EEG", 25), make_edf.Signal("Resp", 2),
                             make_edf.Signal(make_edf.ANNOTATIONS, 30)], 2000, duration="0.1")
        self.put("in.edf", data)
        self.succeeds("pack", "-j", "1", "in.edf", "one.osr")
        for threads in (2, 3, 8):
            with self.subTest(threads=threads):
                self.succeeds("pack", "-j", threads, "in.edf", "many.osr")
                self.assertEqual(self.read("many.osr"), self.read("one.osr"))
                self.succeeds("unpack", "-j", threads, "many.osr", "back.edf")
                self.assertTrue(self.read("back.edf") == data)
        # A fault in a late run stops the run with no output, whatever the threads.
        self.put("cut.edf", data[:-100])
        result = self.ostrevan("pack", "-j", "4", "cut.edf", "cut.osr")
        self.assertEqual(result.returncode, 1, result.stderr)
        self.assertIn("within record 1999", result.stderr.decode())
        self.assertFalse(os.path.exists(self.path("cut.osr")))

    def test_pipes_both_ways(self):
        data = make_edf.shapes()["three-rates.edf"]
        packed = self.succeeds("pack", "--from", "edf", "-", "-", stdin=data).stdout
        self.put("file.edf", data)
        self.succeeds("pack", "file.edf", "file.osr")
        self.assertEqual(packed, self.read("file.osr"))
        self.assertEqual(self.succeeds("unpack", "--to", "edf", "-", "-", stdin=packed).stdout, data)
        self.succeeds("verify", "file.osr")


class Compact(EdfTest):
    """pack --compact of an EDF file: the same file back, byte for byte and by selection, from a file no
    larger than the plain pack's, checked by verify and described by info."""

    def pack_both(self, name, data, *options):
        self.put(name, data)
        self.succeeds("pack", *options, name, "plain.osr")
        report = self.succeeds("pack", *options, "--compact", name, "compact.osr").stdout.decode()
        plain, compact = self.read("plain.osr"), self.read("compact.osr")
        self.assertLessEqual(len(compact), len(plain))
        blocks = re.search(r"; (\d+) of (\d+) blocks? compact\n$", report)
        self.assertIsNotNone(blocks, report)
        info = self.succeeds("info", "compact.osr").stdout.decode()
        self.assertIn("compact      %s blocks of %s, the streams in " % blocks.groups(), info)
        self.assertIn("compact      0 blocks of %s, " % blocks.group(2),
                      self.succeeds("info", "plain.osr").stdout.decode())
        self.assertIn(b"every checksum and count is right", self.succeeds("verify", "compact.osr").stdout)
        self.succeeds("unpack", "compact.osr", "back.edf")
        self.assertTrue(self.read("back.edf") == data, name)
        return int(blocks.group(1)), len(plain) - len(compact)

    def test_the_cut_and_every_generated_shape_come_back_byte_for_byte(self):
        with open(CUT, "rb") as file:
            cut = file.read()
        compact, saved = self.pack_both("cut.edf", cut)
        self.assertEqual(compact, 4)  # every block of real EEG
        self.assertGreater(saved, len(cut) // 10)
        self.assert_readers_agree(CUT, self.path("back.edf"))
        for name, data in make_edf.shapes().items():
            with self.subTest(name):
                self.pack_both(name, data)

    def test_a_selection_reads_the_same_from_compact_blocks(self):
        with open(CUT, "rb") as file:
            self.pack_both("cut.edf", file.read())
        for args in (["--signals", "Fc5,Cz", "--start", "1", "--duration", "2"], ["--to", "f64", "--signals", "Oz"],
                     ["--to", "csv", "--start", "3"]):
            with self.subTest(args=args):
                self.succeeds("unpack", *args, "plain.osr", "plain.out")
                self.succeeds("unpack", *args, "compact.osr", "compact.out")
                self.assertTrue(self.read("compact.out") == self.read("plain.out"))

    def test_every_thread_count_and_a_pipe_write_the_same_file(self):
        data = make_edf.edf([make_edf.Signal("EEG", 250), make_edf.Signal("Resp", 5),
                             make_edf.Signal(make_edf.ANNOTATIONS, 30)], 300)
        self.pack_both("in.edf", data, "-j", "1")
        for threads in (2, 3, 8):
            with self.subTest(threads=threads):
                self.succeeds("pack", "--compact", "-j", threads, "in.edf", "many.osr")
                self.assertEqual(self.read("many.osr"), self.read("compact.osr"))
        piped = self.succeeds("pack", "--compact", "--from", "edf", "-", "-", stdin=data).stdout
        self.assertEqual(piped, self.read("compact.osr"))
        self.assertEqual(self.succeeds("unpack", "--to", "edf", "-", "-", stdin=piped).stdout, data)

    def test_the_shared_recording_comes_back_with_its_digest(self):
        if not os.path.exists(SHARED_EDF):
            self.skipTest("%s is not beside the project" % SHARED_EDF)
        with open(SHARED_EDF, "rb") as file:
            compact, saved = self.pack_both("shared.edf", file.read())
        self.assertGreater(saved, 0)
        self.assertEqual(hashlib.sha256(self.read("back.edf")).hexdigest(), SHARED_EDF_SHA256)
        self.assert_readers_agree(SHARED_EDF, self.path("back.edf"))


class FormatDocument(EdfTest):
    def test_the_version_2_vector_reads_as_the_page_says(self):
        document = pathlib.Path(__file__).resolve().parents[2] / "docs" / "file-format.md"
        text = document.read_text().split("<!-- vector:two-groups -->", 1)[1].split("```", 2)[1]
        groups, records = osr2_reader.read(bytes.fromhex(text))
        self.assertEqual([(g["channels"], g["frames_per_block"], g["sample_rate"], g["names"]) for g in groups],
                         [(2, 2, 2.0, []), (1, 1, None, ["Ann"])])
        self.assertEqual(records, [("section", 1, b"HDR"), ("block", 0, [1, 2, 3, 4]), ("block", 1, [7]),
                                   ("block", 0, [5, 6]), ("section", 2, b"+0\x14")])


class Malformed(EdfTest):
    def test_each_malformed_file_is_refused_by_name_and_leaves_no_output(self):
        good = make_edf.edf([make_edf.Signal("Fp1.", 160), make_edf.Signal("Cz..", 160),
                             make_edf.Signal(make_edf.ANNOTATIONS, 30)], 4)

        def at(offset, text):
            return good[:offset] + text + good[offset + len(text):]
        cases = [
            ("BDF", b"\xffBIOSEMI" + good[8:], "this is a BDF file"),
            ("a signal count that is not a number", at(252, b"3x  "),
             "the number of signals field at byte 252 is '3x  ': not a whole number"),
            ("a header size that disagrees", at(184, b"1280    "), "the header size field at byte 184"),
            ("a record duration that is not a number", at(244, b"one     "),
             "the duration of a data record field at byte 244"),
            ("a digital minimum that is not a number", at(256 + 3 * 120, b"low     "),
             "the digital minimum of signal 0 field at byte 616"),
            ("zero samples per record", at(256 + 3 * 216 + 8, b"0       "),
             "the samples per record of signal 1 field at byte 912"),
            ("counts that disagree with the size", good[:-700],
             "it ends within record 3 at byte 3124"),
            ("a truncated last record", good[:-1], "it ends within record 3 at byte 3124"),
        ]
        for what, data, message in cases:
            with self.subTest(what):
                self.put("bad.edf", data)
                result = self.ostrevan("pack", "bad.edf", "out.osr")
                self.assertEqual(result.returncode, 1, result.stderr)
                self.assertIn(message, result.stderr.decode())
                self.assertTrue(result.stderr.decode().startswith("ostrevan: bad.edf: "), result.stderr)
                self.assertEqual(sorted(os.listdir(self.directory)), ["bad.edf"])
                if what == "BDF":
                    self.assertIn("24-bit", result.stderr.decode())

    def test_a_raw_recording_that_starts_as_bdf_does_is_packed(self):
        # 0xFF first, as a sample of -1 is: raw unless "BIOSEMI" follows.
        raw = bytes([0xFF, 0xFF]) + bytes(range(254)) * 4 + bytes(2)
        self.put("raw.i16", raw)
        self.succeeds("pack", "-k", "2", "raw.i16", "raw.osr")
        self.succeeds("unpack", "raw.osr", "out.i16")
        self.assertEqual(self.read("out.i16"), raw)

    def test_a_raw_recording_has_no_edf_to_write(self):
        self.put("raw.i16", bytes(range(256)) * 4)
        self.succeeds("pack", "-k", "2", "raw.i16", "raw.osr")
        for args in (("unpack", "raw.osr", "out.edf"), ("unpack", "--signals", "Fp1", "raw.osr", "out.i16"),
                     ("info", "--start", "1", "raw.osr")):
            with self.subTest(args=args):
                result = self.ostrevan(*args)
                self.assertEqual(result.returncode, 1, result.stderr)
                self.assertIn("raw.osr holds a raw recording (format version 1)", result.stderr.decode())
                self.assertEqual(sorted(os.listdir(self.directory)), ["raw.i16", "raw.osr"])

    def test_a_truncated_record_from_a_pipe_is_refused(self):
        good = make_edf.edf([make_edf.Signal("EEG", 16)], 3, reserved="")
        result = self.ostrevan("pack", "--from", "edf", "-", "out.osr", stdin=good[:-5])
        self.assertEqual(result.returncode, 1, result.stderr)
        self.assertIn("within record 2", result.stderr.decode())
        self.assertFalse(os.path.exists(self.path("out.osr")))


class Salvage(EdfTest):
    def test_a_cut_recording_gives_the_raw_samples_of_each_group_before_the_cut(self):
        # Two rates: two groups of blocks, and the annotations in sections.
        data = make_edf.edf([make_edf.Signal("Fp1.", 160), make_edf.Signal("Cz..", 160),
                             make_edf.Signal("Resp", 20), make_edf.Signal(make_edf.ANNOTATIONS, 30)], 12)
        self.put("in.edf", data)
        self.succeeds("pack", "in.edf", "whole.osr")
        whole = self.read("whole.osr")
        groups, records = osr2_reader.read(whole)
        raw = [b"".join(base.int16_bytes(samples) for kind, g, samples in records if kind == "block" and g == group)
               for group in range(len(groups))]
        frames_before = [0] * len(groups)
        for size in sorted({len(whole) * n // 9 for n in range(1, 9)} | {len(whole) - 40}):
            with self.subTest(size=size):
                self.put("cut.osr", whole[:size])
                result = self.succeeds("unpack", "--salvage", "cut.osr", "out.edf")
                message = result.stderr.decode()
                self.assertIn("no EDF can be rebuilt from a cut file, so out.i16 holds the raw samples", message)
                frames = [int(n) for n in re.findall(r"group \d+ \(\d+ channels?\): (\d+) frames?", message)]
                self.assertEqual(len(frames), len(groups), message)
                self.assertFalse(os.path.exists(self.path("out.edf")))
                # Each group's first frames, bit for bit, one group after the other.
                expected = b"".join(raw[g][:2 * groups[g]["channels"] * frames[g]] for g in range(len(groups)))
                self.assertEqual(self.read("out.i16"), expected)
                self.assertTrue(all(a <= b for a, b in zip(frames_before, frames)), (frames_before, frames))
                frames_before = frames
                os.unlink(self.path("out.i16"))
        # Cut in the index: every block is whole.
        self.assertEqual(frames_before, [len(r) // (2 * g["channels"]) for r, g in zip(raw, groups)])
        # A whole file salvaged is the EDF it was packed from.
        self.succeeds("unpack", "--salvage", "whole.osr", "back.edf")
        self.assertEqual(self.read("back.edf"), data)


class Selection(EdfTest):
    def pack(self, data):
        self.put("in.edf", data)
        self.succeeds("pack", "in.edf", "in.osr")
        return make_edf.read_edf(data)

    def blocks_read(self, result):
        found = re.search(rb"from (\d+) of (\d+) blocks", result.stdout)
        self.assertIsNotNone(found, result.stdout)
        return int(found.group(1)), int(found.group(2))

    def test_signals_and_a_time_range_read_only_their_blocks_and_make_an_edf_plus(self):
        # Three rates, records of one second: each block holds one record.
        data = make_edf.edf([make_edf.Signal("Fp1.", 160), make_edf.Signal("Resp", 10),
                             make_edf.Signal("Cz..", 160), make_edf.Signal(make_edf.ANNOTATIONS, 30)], 40)
        original = self.pack(data)
        result = self.succeeds("unpack", "--signals", "fp1,CZ", "--start", "10", "--duration", "5", "in.osr",
                               "part.edf")
        # 5 records of one group: 5 of the 80 blocks.
        self.assertEqual(self.blocks_read(result), (5, 80))
        part = make_edf.read_edf(self.read("part.edf"))
        self.assertEqual(part["records"], 5)
        self.assertEqual(part["reserved"].rstrip(), b"EDF+C")
        # The start moves on by ten seconds: 03.00.10.
        self.assertEqual(part["start_time"], b"03.00.10")
        labels = [s["label"] for s in part["signals"]]
        self.assertEqual(labels, [b"Fp1.            ", b"Cz..            ", b"EDF Annotations "])
        for chosen, source in ((0, 0), (1, 2)):
            self.assertEqual(part["signals"][chosen]["samples"], original["signals"][source]["samples"][10:15])
            for name in ("physical_min", "physical_max", "digital_min", "digital_max", "unit", "prefilter"):
                self.assertEqual(part["signals"][chosen][name], original["signals"][source][name])
        if EDFLIB_DUMP != "-":
            status, dump = self.edflib(self.path("part.edf"))
            self.assertEqual(status, 0, dump)
            self.assertIn("start 2027-01-01 03:00:10 0", dump)
            # Records 11 and 13 have an annotation half a second in.
            self.assertIn("annotation 15000000 0.25 'stimulus 11'", dump)
            self.assertIn("annotation 35000000 0.25 'stimulus 13'", dump)
        if mne is not None:
            whole = mne.io.read_raw_edf(self.path("in.edf"), preload=True)
            chosen = mne.io.read_raw_edf(self.path("part.edf"), preload=True)
            self.assertEqual(chosen.ch_names, ["Fp1.", "Cz.."])
            self.assertTrue(numpy.array_equal(chosen.get_data(),
                                              whole.get_data(picks=["Fp1.", "Cz.."])[:, 1600:2400]))
            self.assertEqual(list(chosen.annotations.description), ["stimulus 11", "stimulus 13"])
            self.assertTrue(numpy.allclose(chosen.annotations.onset, [1.5, 3.5]))

    def test_a_range_of_one_rate_to_samples_and_physical_values(self):
        data = make_edf.edf([make_edf.Signal("ECG", 50, ("-5.5", "12.25"), ("-2048", "2047"), "mV"),
                             make_edf.Signal("Temp", 1, ("30", "42"), ("0", "1200"), "degC")], 10, reserved="")
        original = self.pack(data)
        result = self.succeeds("unpack", "--signals", "ecg", "--start", "2.5", "--duration", "1", "--to", "i16",
                               "in.osr", "ecg.i16")
        self.assertEqual(self.blocks_read(result), (2, 20))
        ecg = b"".join(original["signals"][0]["samples"])
        self.assertEqual(self.read("ecg.i16"), ecg[2 * 125:2 * 175])
        self.succeeds("unpack", "--signals", "ecg", "--start", "2.5", "--duration", "1", "--to", "csv", "in.osr",
                      "ecg.csv")
        lines = self.read("ecg.csv").decode().splitlines()
        self.assertEqual(lines[0], "ECG")
        digital = [int.from_bytes(ecg[i:i + 2], "little", signed=True) for i in range(250, 350, 2)]
        gain = (12.25 + 5.5) / 4095
        self.assertEqual([float(v) for v in lines[1:]], [d * gain + (-5.5 - gain * -2048) for d in digital])
        refused = self.ostrevan("unpack", "--to", "csv", "in.osr", "both.csv")
        self.assertEqual(refused.returncode, 2)
        self.assertIn("one rate", refused.stderr.decode())

    def test_labels_that_match_nothing_or_several_list_the_candidates(self):
        self.pack(make_edf.edf([make_edf.Signal("Fc1.", 4), make_edf.Signal("FC1", 4), make_edf.Signal("Cz..", 4)],
                               2, reserved=""))
        for signals, message in (("Pz", "no signal is labelled 'Pz'; the signals are Fc1., FC1, Cz.."),
                                 ("fc1", "'fc1' matches several signals: 0 'Fc1.', 1 'FC1'")):
            with self.subTest(signals):
                result = self.ostrevan("unpack", "--signals", signals, "in.osr", "out.edf")
                self.assertEqual(result.returncode, 2)
                self.assertIn(message, result.stderr.decode())
                self.assertFalse(os.path.exists(self.path("out.edf")))

    def test_a_plain_edf_stays_plain_unless_its_fields_are_edf_plus(self):
        for patient, plain in (("Jane Doe", True), ("X X X X", False)):
            with self.subTest(patient=patient):
                data = make_edf.edf([make_edf.Signal("EEG", 16), make_edf.Signal("EMG", 16)], 6, reserved="",
                                    patient=patient, recording="Lab 3, session 2" if plain else
                                    "Startdate 01-JAN-2027 X X X")
                original = self.pack(data)
                self.succeeds("unpack", "--signals", "emg", "--start", "2", "--duration", "3", "in.osr", "part.edf")
                part = make_edf.read_edf(self.read("part.edf"))
                self.assertEqual(part["start_time"], b"03.00.02")
                self.assertEqual(part["signals"][0]["samples"], original["signals"][1]["samples"][2:5])
                labels = [s["label"].strip() for s in part["signals"]]
                self.assertEqual(labels, [b"EMG"] if plain else [b"EMG", b"EDF Annotations"])
                self.assertEqual(part["reserved"].strip(), b"" if plain else b"EDF+C")
                if EDFLIB_DUMP != "-":
                    status, dump = self.edflib(self.path("part.edf"))
                    self.assertEqual(status, 0, dump)
                    self.assertIn("filetype %d" % (0 if plain else 1), dump)

    def test_edf_plus_d_ranges_follow_the_records_onsets(self):
        # Records of one second with gaps of 1.5 s: onsets 0, 2.5, 5, 7.5, 10.
        self.pack(make_edf.edf([make_edf.Signal("C3", 64), make_edf.Signal(make_edf.ANNOTATIONS, 30)], 5,
                               reserved="EDF+D", gap=1.5))
        result = self.succeeds("unpack", "--start", "4", "--duration", "4", "in.osr", "part.edf")
        part = make_edf.read_edf(self.read("part.edf"))
        self.assertEqual(part["records"], 2)  # those at 5 and 7.5
        self.assertEqual(part["reserved"].rstrip(), b"EDF+D")
        self.assertEqual(self.blocks_read(result), (2, 5))


class Info(EdfTest):
    def test_info_shows_the_signals_and_the_annotations(self):
        self.put("in.edf", make_edf.shapes()["gains.edf"])
        self.succeeds("pack", "in.edf", "in.osr")
        text = self.succeeds("info", "in.osr").stdout.decode()
        self.assertIn("packed from EDF+C", text)
        self.assertRegex(text, r"ECG +mV +50 +-5.5 +12.25")
        self.assertRegex(text, r"Temp +degC +1 +30 +42")
        self.assertRegex(text, r"annotations +1\n")
        self.assertRegex(text, r"1.5 +0.25 +stimulus 1")
        only = self.succeeds("info", "--signals", "temp", "in.osr").stdout.decode()
        self.assertNotIn("ECG", only)


def main():
    global TOOL, EDFLIB_DUMP, SHARED_EDF, CUT
    TOOL, EDFLIB_DUMP, SHARED_EDF, CUT, *groups = sys.argv[1:]
    unittest.main(argv=[sys.argv[0], "-v", *groups])


if __name__ == "__main__":
    main()
