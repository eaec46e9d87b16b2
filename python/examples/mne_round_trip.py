#!/usr/bin/env python3
"""An MNE recording kept in a recording file and read back.

    python3 mne_round_trip.py RECORDING.edf OUT.osr

Reads an EDF or EDF+ file with MNE, packs the file into a recording file
(every byte of it kept: the header, the annotations, each signal at its own
rate), reads it back as an mne.io.RawArray and checks that the two are equal,
sample for sample in volts, with the same annotations. The channel count and
the rate come from the recording itself.

raw_from_samples, write_raw and read_raw keep any RawArray of int16 counts
(frames, channels) in a recording file with each channel's volts per count
as its scale.
"""
import os
import sys

import mne
import numpy as np

import ostrevan

def raw_from_samples(samples, volts_per_count, sfreq, names):
    """A RawArray of int16 samples (frames, channels) times each channel's
    volts per count, which the recording file keeps in single precision."""
    volts = samples.T * np.asarray(volts_per_count, dtype=np.float32).astype(np.float64)[:, None]
    info = mne.create_info(list(names), sfreq, ch_types="eeg")
    return mne.io.RawArray(volts, info, verbose="error")


def write_raw(raw, path, volts_per_count, frames_per_block=160):
    """Stores `raw` in a recording file, its volts as int16 counts."""
    scales = np.asarray(volts_per_count, dtype=np.float32)
    counts = np.rint(raw.get_data() / scales.astype(np.float64)[:, None])
    samples = np.ascontiguousarray(counts.T.astype(np.int16))
    with ostrevan.File(path, "w", channels=len(raw.ch_names), frames_per_block=frames_per_block,
                       scales=scales, sample_rate=raw.info["sfreq"], channel_names=raw.ch_names) as file:
        file.append(samples)


def read_raw(path):
    """A RawArray of a recording file, in volts from its scales."""
    with ostrevan.File(path) as file:
        info = mne.create_info(file.channel_names, file.sample_rate, ch_types="eeg")
        return mne.io.RawArray(file.read_values(), info, verbose="error")


def main(edf_path, file_path):
    original = mne.io.read_raw_edf(edf_path, preload=True, verbose="error")
    ostrevan.from_edf(edf_path, file_path)
    recording = ostrevan.EdfFile(file_path)
    # MNE's Raw has one rate: the one most of the file's signals have.
    back = recording.to_mne()
    picks = [original.ch_names.index(name) for name in back.ch_names]
    same = (np.array_equal(back.get_data(), original.get_data(picks=picks))
            and back.info["sfreq"] == original.info["sfreq"]
            and list(back.annotations.description) == list(original.annotations.description)
            and np.array_equal(back.annotations.onset, original.annotations.onset))
    print(f"{back.n_times} frames of {len(back.ch_names)} channels at {back.info['sfreq']:g} Hz: "
          f"an EDF file of {os.path.getsize(edf_path)} bytes in a recording file of "
          f"{os.path.getsize(file_path)} bytes, read back {'equal' if same else 'DIFFERENT'}")
    return 0 if same else 1


if __name__ == "__main__":
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    sys.exit(main(sys.argv[1], sys.argv[2]))
