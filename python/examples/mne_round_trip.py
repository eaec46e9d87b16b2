#!/usr/bin/env python3
"""An MNE recording kept in a recording file and read back.

    python3 mne_round_trip.py RECORDING.i16 OUT.osr

Makes an mne.io.RawArray (in volts) of a 64-channel recording of
interleaved int16 samples at 160 frames per second, stores it in a recording
file (the samples packed, with each channel's volts per count as its scale,
the sample rate and the channel names in the header), reads the file back
into a RawArray and checks that the two are equal, bit for bit.
"""
import os
import sys

import mne
import numpy as np

import ostrevan

CHANNELS = 64
FRAMES_PER_SECOND = 160.0
# The counts' size in volts: this example's choice; an amplifier states its own.
VOLTS_PER_COUNT = np.full(CHANNELS, 1e-7, dtype=np.float32)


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


def main(recording_path, file_path):
    samples = np.fromfile(recording_path, dtype="<i2").reshape(-1, CHANNELS)
    names = [f"EEG {channel + 1:03d}" for channel in range(CHANNELS)]
    raw = raw_from_samples(samples, VOLTS_PER_COUNT, FRAMES_PER_SECOND, names)
    write_raw(raw, file_path, VOLTS_PER_COUNT)
    back = read_raw(file_path)
    same = (np.array_equal(back.get_data(), raw.get_data()) and back.ch_names == raw.ch_names
            and back.info["sfreq"] == raw.info["sfreq"])
    print(f"{raw.n_times} frames of {len(raw.ch_names)} channels at {raw.info['sfreq']:g} Hz: "
          f"{samples.nbytes} bytes of samples in a file of {os.path.getsize(file_path)} bytes, "
          f"read back {'equal' if same else 'DIFFERENT'}")
    return 0 if same else 1


if __name__ == "__main__":
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    sys.exit(main(sys.argv[1], sys.argv[2]))
