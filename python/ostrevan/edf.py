"""EDF and EDF+ recordings in recording files.

    >>> import ostrevan
    >>> ostrevan.from_edf("S001R01.edf", "S001R01.osr")        # doctest: +SKIP
    >>> recording = ostrevan.EdfFile("S001R01.osr")            # doctest: +SKIP
    >>> [s["label"] for s in recording.signals][:2]             # doctest: +SKIP
    ['Fc5.', 'Fc3.']
    >>> fp1, cz = recording.read(["Fp1", "Cz"], start=10, duration=30, physical=True)  # doctest: +SKIP
    >>> recording.to_edf("S001R01.edf")                        # the same bytes  # doctest: +SKIP
    >>> raw = recording.to_mne()                               # an mne.io.RawArray  # doctest: +SKIP

from_edf keeps every byte of the EDF file: its header, its annotation
signals and anything after its last record; EdfFile.to_edf without a choice
writes the same file back. Signals are chosen by label as users type them
(case, surrounding spaces and trailing dots do not matter: the shared file's
"Fp1." is "Fp1") and a time range in seconds from the recording's start (for
EDF+D, as its records' onsets say); only the blocks that hold them are read.
Physical values are computed in double precision from each signal's digital
and physical minimum and maximum, as EDF readers compute them.
"""
import os
from collections import Counter
from typing import Any, BinaryIO, Dict, Optional, Sequence, Union

from ostrevan._codec import EdfError, EdfRecording, pack_edf

__all__ = ["EdfError", "EdfFile", "from_edf"]

# The physical dimensions whose values MNE gives in volts, and their factors.
_VOLTS = {"uV": 1e-6, "\u00b5V": 1e-6, "\u03bcV": 1e-6, "\x83\xcaV": 1e-6, "mV": 1e-3}


def from_edf(edf: Union[str, "os.PathLike[str]", BinaryIO], target: Union[str, "os.PathLike[str]"]) -> Dict[str, int]:
    """Packs the EDF or EDF+ file `edf` (a path, or a binary file object with
    read and seek, such as io.BytesIO) into the recording file `target`.
    Raises EdfError, naming the field or record and its byte offset, for a
    file that is malformed or BDF."""
    return pack_edf(edf, target)


class EdfFile(EdfRecording):
    """A recording file packed from an EDF or EDF+ file, from a path or a binary
    file object with read and seek.

    header: the EDF header's fields (patient, recording, start_date,
    start_time, record_count, record_duration, ...); signals: one dict per
    signal (label, transducer, unit, physical_min, physical_max, digital_min,
    digital_max, prefilter, samples_per_record, sample_rate); annotations:
    (onset, duration or None, text) in seconds; record_onsets: each record's.
    read(signals=None, start=None, duration=None, physical=False): one array
    per chosen signal over the records that overlap the range, int16 digital
    samples or float64 physical values. blocks_read counts the blocks read.
    """

    def to_edf(self, target: Union[str, "os.PathLike[str]"], signals: Optional[Sequence[str]] = None,
               start: Optional[float] = None, duration: Optional[float] = None) -> None:
        """Writes the EDF file: the one packed, byte for byte, or an EDF+ of
        the chosen signals and records."""
        self.write_edf(target, signals, start, duration)

    def to_mne(self, rate: Optional[float] = None, signals: Optional[Sequence[str]] = None,
               start: Optional[float] = None, duration: Optional[float] = None) -> Any:
        """An mne.io.RawArray of the signals of one rate, in volts where their
        unit is a volt unit (as mne.io.read_raw_edf gives them), with the
        annotations as mne.Annotations. A Raw has one rate: `rate` (samples per
        second) chooses it, by default the rate most signals have; the
        signals of other rates are left out, and a warning names them."""
        import warnings

        import mne
        import numpy as np

        chosen = self.labels(signals)
        by_label = {s["label"]: s for s in self.signals}
        rates = Counter(by_label[label]["sample_rate"] for label in chosen)
        if rate is None:
            rate = max(rates.items(), key=lambda item: (item[1], item[0]))[0]
        kept = [label for label in chosen if by_label[label]["sample_rate"] == rate]
        if not kept:
            raise ValueError("no chosen signal has %g samples per second; they have %s"
                             % (rate, ", ".join("%g" % r for r in sorted(rates))))
        left = [label for label in chosen if label not in kept]
        if left:
            warnings.warn("to_mne leaves out the signals of other rates than %g Hz: %s" % (rate, ", ".join(left)))
        values = self.read(kept, start, duration, physical=True)
        data = np.vstack([v * _VOLTS.get(by_label[label]["unit"], 1.0) for v, label in zip(values, kept)])
        info = mne.create_info(kept, rate, ch_types="eeg")
        raw = mne.io.RawArray(data, info, verbose="error")
        header = self.header
        meas_date = _meas_date(header)
        if meas_date is not None:
            raw.set_meas_date(meas_date)
        first, end = self.records(start, duration)
        onsets = self.record_onsets
        begin = onsets[first] if end > first else 0.0
        notes = [(onset - begin, 0.0 if length is None else length, text)
                 for onset, length, text in self.annotations]
        if notes:
            raw.set_annotations(mne.Annotations([n[0] for n in notes], [n[1] for n in notes],
                                                [n[2] for n in notes], orig_time=raw.info["meas_date"]),
                            emit_warning=False)
        return raw


def _meas_date(header: Dict[str, Any]) -> Any:
    """The header's start as an aware datetime in UTC, as MNE takes it."""
    import datetime

    try:
        day, month, year = (int(part) for part in header["start_date"].split("."))
        hour, minute, second = (int(part) for part in header["start_time"].split("."))
    except ValueError:
        return None
    year += 1900 if year >= 85 else 2000
    return datetime.datetime(year, month, day, hour, minute, second, tzinfo=datetime.timezone.utc)
