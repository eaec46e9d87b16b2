"""The MNE example: an EDF recording stored in a recording file and read back
into a RawArray equal to MNE's reading of the file; and any RawArray of
counts kept with its scales."""
import pathlib
import runpy

import numpy as np
import pytest

pytest.importorskip("mne")
EXAMPLE = pathlib.Path(__file__).resolve().parents[1] / "examples" / "mne_round_trip.py"
PROJECT = pathlib.Path(__file__).resolve().parents[2]


@pytest.fixture(scope="module")
def example():
    return runpy.run_path(str(EXAMPLE))


@pytest.mark.parametrize("edf", [PROJECT / "tests" / "data" / "S001R01-4s.edf",
                                 PROJECT.parent / "shared" / "data" / "S001R01.edf"])
def test_example_reads_back_an_equal_raw_array(example, edf, tmp_path, capsys):
    if not edf.exists():
        pytest.skip(f"{edf} is not there")
    assert example["main"](str(edf), str(tmp_path / "recording.osr")) == 0
    printed = capsys.readouterr().out
    assert "read back equal" in printed and "of 64 channels at 160 Hz" in printed


def test_volts_come_from_the_scales(example, recording_path, tmp_path):
    samples = np.fromfile(recording_path, dtype="<i2").reshape(-1, 64)[:500]
    volts_per_count = np.linspace(1e-7, 5e-7, 64)
    raw = example["raw_from_samples"](samples, volts_per_count, 160.0, [f"C{k}" for k in range(64)])
    path = tmp_path / "scaled.osr"
    example["write_raw"](raw, path, volts_per_count, frames_per_block=64)
    back = example["read_raw"](path)
    assert np.array_equal(back.get_data(), raw.get_data())
    assert back.ch_names == raw.ch_names and back.info["sfreq"] == 160.0
    # The volts are the samples times the scales as the file keeps them.
    expected = samples.T * volts_per_count.astype(np.float32).astype(np.float64)[:, None]
    assert np.array_equal(back.get_data(), expected)
