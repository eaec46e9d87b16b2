#!/usr/bin/env python3
"""Makes the recording that the benchmarks and some examples read,
../shared/data/eeg-64ch-160hz.i16 beside the project, which a clone lacks:
the 64 EEG signals of record S001R01 of the EEG Motor Movement/Imagery
Dataset (Schalk et al., BCI2000; Open Data Commons Attribution License v1.0),
its stored 16-bit samples written frame after frame, nothing else changed.

    curl -O https://physionet.org/files/eegmmidb/1.0.0/S001/S001R01.edf
    mkdir -p ../shared/data
    /usr/bin/python3 bench/sample_recording.py S001R01.edf ../shared/data/eeg-64ch-160hz.i16

Needs numpy. The EDF file's 64 EEG signals come first, each with 160 samples
in every one-second record; its last signal, the annotations, is left out.
"""
import sys

import numpy as np

CHANNELS, SAMPLES_PER_RECORD = 64, 160


def main():
    edf = open(sys.argv[1], "rb").read()
    header_length = int(edf[184:192])
    record_count = int(edf[236:244])
    signal_count = int(edf[252:256])
    # Each signal's samples per record: the ninth of the header's per-signal
    # fields, after 216 bytes of the others for every signal.
    field = 256 + 216 * signal_count
    per_record = [int(edf[field + 8 * i:field + 8 * i + 8]) for i in range(signal_count)]
    if per_record[:CHANNELS] != [SAMPLES_PER_RECORD] * CHANNELS:
        sys.exit("%s: not 64 signals of 160 samples per record first" % sys.argv[1])
    records = np.frombuffer(edf, dtype="<i2", offset=header_length).reshape(record_count, sum(per_record))
    eeg = records[:, :CHANNELS * SAMPLES_PER_RECORD].reshape(record_count, CHANNELS, SAMPLES_PER_RECORD)
    eeg.transpose(0, 2, 1).astype("<i2").tofile(sys.argv[2])  # frame after frame


if __name__ == "__main__":
    main()
