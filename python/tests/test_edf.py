"""EDF and EDF+ files through ostrevan.from_edf and ostrevan.EdfFile: the
same bytes back for every shape the EDF tests make, the header, signals and
annotations, chosen signals over a time range read block by block as
digital or physical values, file objects, and to_mne equal to MNE's own
reading of the file."""
import io
import os
import pathlib
import sys

import numpy as np
import pytest

import ostrevan

PROJECT = pathlib.Path(__file__).resolve().parents[2]
sys.path.insert(0, str(PROJECT / "tests" / "edf"))
import make_edf  # noqa: E402

CUT = PROJECT / "tests" / "data" / "S001R01-4s.edf"


@pytest.mark.parametrize("name", sorted(make_edf.shapes()))
def test_every_shape_comes_back_byte_for_byte(name, tmp_path):
    data = make_edf.shapes()[name]
    (tmp_path / "in.edf").write_bytes(data)
    ostrevan.from_edf(tmp_path / "in.edf", tmp_path / "in.osr")
    ostrevan.EdfFile(tmp_path / "in.osr").to_edf(tmp_path / "back.edf")
    assert (tmp_path / "back.edf").read_bytes() == data


def test_file_objects_in_and_out(tmp_path):
    data = CUT.read_bytes()
    ostrevan.from_edf(io.BytesIO(data), tmp_path / "cut.osr")
    recording = ostrevan.EdfFile(io.BytesIO((tmp_path / "cut.osr").read_bytes()))
    assert recording.header["record_count"] == 4
    recording.to_edf(tmp_path / "back.edf")
    assert (tmp_path / "back.edf").read_bytes() == data


def test_header_signals_and_annotations(tmp_path):
    (tmp_path / "in.edf").write_bytes(make_edf.shapes()["gains.edf"])
    ostrevan.from_edf(tmp_path / "in.edf", tmp_path / "in.osr")
    recording = ostrevan.EdfFile(tmp_path / "in.osr")
    assert recording.header["start_date"] == "01.01.27" and recording.header["reserved"] == "EDF+C"
    ecg, temp = recording.signals
    assert (ecg["label"], ecg["unit"], ecg["physical_min"], ecg["physical_max"]) == ("ECG", "mV", -5.5, 12.25)
    assert (ecg["digital_min"], ecg["digital_max"], ecg["sample_rate"]) == (-2048, 2047, 50.0)
    assert temp["sample_rate"] == 1.0
    assert recording.annotations == [(1.5, 0.25, "stimulus 1")]
    assert list(recording.record_onsets) == [0.0, 1.0, 2.0]


def test_a_range_reads_its_blocks_alone_in_digital_or_physical_values(tmp_path):
    data = make_edf.edf([make_edf.Signal("ECG", 50, ("-5.5", "12.25"), ("-2048", "2047"), "mV"),
                         make_edf.Signal("Resp", 10)], 30, reserved="")
    (tmp_path / "in.edf").write_bytes(data)
    ostrevan.from_edf(tmp_path / "in.edf", tmp_path / "in.osr")
    recording = ostrevan.EdfFile(tmp_path / "in.osr")
    (ecg,) = recording.read(["ecg"], start=5, duration=3)
    assert recording.blocks_read == 3 and recording.block_count == 60
    expected = np.concatenate([np.frombuffer(r, "<i2") for r in make_edf.read_edf(data)["signals"][0]["samples"][5:8]])
    assert np.array_equal(ecg, expected)
    (physical,) = recording.read(["ECG"], start=5, duration=3, physical=True)
    gain = (12.25 + 5.5) / 4095
    assert np.array_equal(physical, expected * gain + (-5.5 - gain * -2048))
    with pytest.raises(ValueError, match="no signal is labelled 'Fp1'; the signals are ECG, Resp"):
        recording.read(["Fp1"])


def test_a_selection_to_edf_is_an_edf_plus_of_those(tmp_path):
    (tmp_path / "in.edf").write_bytes(make_edf.shapes()["three-rates.edf"])
    ostrevan.from_edf(tmp_path / "in.edf", tmp_path / "in.osr")
    ostrevan.EdfFile(tmp_path / "in.osr").to_edf(tmp_path / "part.edf", ["Resp", "EEG"], start=1, duration=2)
    part = make_edf.read_edf((tmp_path / "part.edf").read_bytes())
    assert [s["label"].strip() for s in part["signals"]] == [b"Resp", b"EEG", b"EDF Annotations"]
    assert part["records"] == 2 and part["start_time"] == b"03.00.01"


def test_malformed_files_raise_edf_error_and_leave_nothing(tmp_path):
    data = CUT.read_bytes()
    with pytest.raises(ostrevan.EdfError, match="it ends within record 3 at byte 78816"):
        ostrevan.from_edf(io.BytesIO(data[:-10]), tmp_path / "out.osr")
    with pytest.raises(ostrevan.EdfError, match="24-bit"):
        ostrevan.from_edf(io.BytesIO(b"\xffBIOSEMI" + data[8:]), tmp_path / "out.osr")
    assert os.listdir(tmp_path) == []


def test_to_mne_equals_mne_reading_the_edf_file(tmp_path):
    mne = pytest.importorskip("mne")
    for name, data in (("cut.edf", CUT.read_bytes()), ("gains.edf", make_edf.edf(
            [make_edf.Signal("ECG", 50, ("-5.5", "12.25"), ("-2048", "2047"), "mV"),
             make_edf.Signal("EMG", 50, ("-300", "900"), ("-1000", "3000"), "uV"),
             make_edf.Signal(make_edf.ANNOTATIONS, 30)], 5))):
        (tmp_path / name).write_bytes(data)
        ostrevan.from_edf(tmp_path / name, tmp_path / "packed.osr")
        raw = ostrevan.EdfFile(tmp_path / "packed.osr").to_mne()
        original = mne.io.read_raw_edf(tmp_path / name, preload=True, verbose="error")
        assert raw.ch_names == original.ch_names
        assert np.array_equal(raw.get_data(), original.get_data()), name
        assert raw.info["meas_date"] == original.info["meas_date"]
        assert list(raw.annotations.description) == list(original.annotations.description)
        assert np.array_equal(raw.annotations.onset, original.annotations.onset)
        assert np.array_equal(raw.annotations.duration, original.annotations.duration)


def test_to_mne_takes_one_rate_and_says_what_it_leaves_out(tmp_path):
    pytest.importorskip("mne")
    (tmp_path / "in.edf").write_bytes(make_edf.shapes()["three-rates.edf"])
    ostrevan.from_edf(tmp_path / "in.edf", tmp_path / "in.osr")
    recording = ostrevan.EdfFile(tmp_path / "in.osr")
    with pytest.warns(UserWarning, match="Resp, Pulse"):
        raw = recording.to_mne()
    assert raw.ch_names == ["EEG", "EEG2"] and raw.info["sfreq"] == 200.0
    with pytest.warns(UserWarning):
        assert recording.to_mne(rate=10).ch_names == ["Resp"]
