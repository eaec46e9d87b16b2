"""A small writer of EDF and EDF+ files for the tests: every shape the tests
need, with samples from a seeded generator, so that the files are the same
on every run. EDF+ files are written as EDFlib expects them (the patient and
recording fields in their subfields, annotation signals with blank fields).
"""
import random
import struct

ANNOTATIONS = "EDF Annotations"


def field(text, width):
    data = text.encode("latin-1") if isinstance(text, str) else text
    return data.ljust(width, b" ")[:width]


class Signal:
    def __init__(self, label, per_record, physical=("-3200", "3200"), digital=("-32768", "32767"), unit="uV",
                 prefilter="HP:0.1Hz", transducer="AgAgCl electrode"):
        self.label, self.per_record = label, per_record
        self.physical, self.digital, self.unit = physical, digital, unit
        self.prefilter, self.transducer = prefilter, transducer
        if label == ANNOTATIONS:
            self.physical, self.digital, self.unit = ("-1", "1"), ("-32768", "32767"), ""
            self.prefilter = self.transducer = ""


def edf(signals, records, reserved="EDF+C", duration="1", patient="X X X X",
        recording="Startdate 01-JAN-2027 X X X", record_count=None, gap=0.0, seed=1, annotate=True):
    """The bytes of an EDF file. `gap`: seconds between records (EDF+D)."""
    rng = random.Random(seed)
    header = (field("0", 8) + field(patient, 80) + field(recording, 80) + b"01.01.27" + b"03.00.00"
              + field(str(256 * (len(signals) + 1)), 8) + field(reserved, 44)
              + field(str(records) if record_count is None else record_count, 8) + field(duration, 8)
              + field(str(len(signals)), 4))
    for width, value in [(16, lambda s: s.label), (80, lambda s: s.transducer), (8, lambda s: s.unit),
                         (8, lambda s: s.physical[0]), (8, lambda s: s.physical[1]), (8, lambda s: s.digital[0]),
                         (8, lambda s: s.digital[1]), (80, lambda s: s.prefilter),
                         (8, lambda s: str(s.per_record)), (32, lambda s: "")]:
        header += b"".join(field(value(s), width) for s in signals)
    data = bytearray()
    step = float(duration) + gap
    for record in range(records):
        for s in signals:
            if s.label == ANNOTATIONS:
                onset = record * step
                tal = (b"+%s\x14\x14\x00" % format_onset(onset))
                if annotate and record % 2 == 1:
                    tal += b"+%s\x150.25\x14stimulus %d\x14\x00" % (format_onset(onset + 0.5), record)
                data += tal.ljust(2 * s.per_record, b"\x00")
            else:
                low, high = int(s.digital[0]), int(s.digital[1])
                value = rng.randint(low, high)
                samples = []
                for _ in range(s.per_record):
                    value = min(high, max(low, value + rng.randint(-200, 200)))
                    samples.append(value)
                data += struct.pack("<%dh" % s.per_record, *samples)
    return header + bytes(data)


def format_onset(seconds):
    text = ("%.4f" % seconds).rstrip("0").rstrip(".")
    return text.encode()


def shapes():
    """The generated files the tests round-trip: name -> bytes."""
    annotations = Signal(ANNOTATIONS, 30)
    many = [Signal("S%d" % i, 4 + i % 3) for i in range(200)]
    return {
        "edf-plus-two-rates.edf": edf([Signal("Fp1.", 160), Signal("Cz..", 80), annotations], 6),
        "no-annotations.edf": edf([Signal("Fp1", 100), Signal("Fp2", 100)], 3, reserved=""),
        "edf-plus-d.edf": edf([Signal("C3", 64), annotations], 5, reserved="EDF+D", gap=1.5),
        "one-record.edf": edf([Signal("O1", 256), annotations], 1),
        "many-signals.edf": edf(many + [annotations], 2),
        "three-rates.edf": edf([Signal("EEG", 200), Signal("Resp", 10), Signal("EEG2", 200), Signal("Pulse", 1),
                                annotations], 4),
        "gains.edf": edf([Signal("ECG", 50, ("-5.5", "12.25"), ("-2048", "2047"), "mV"),
                          Signal("Temp", 1, ("30", "42"), ("0", "1200"), "degC"), annotations], 3),
        "latin-1.edf": edf([Signal("F\xfchler", 8, unit="\xb5V"), annotations], 2, patient="M\xfcller X X X",
                           recording="Startdate 01-JAN-2027 Z\xfcrich X X"),
        "half-second-records.edf": edf([Signal("EEG", 128), annotations], 6, duration="0.5"),
        "number-fields-right-aligned.edf": edf([Signal("EEG", 16, ("  -3200", "   3200"), (" -32768", "  32767"))],
                                               2, reserved="", record_count="       2"),
        "bytes-after-the-last-record.edf": edf([Signal("EEG", 16), annotations], 2) + b"trailing bytes\x00",
    }


def read_edf(data):
    """A plain reading of an EDF file for the tests' expectations: the header
    fields as bytes and each signal's digital samples, record by record."""
    count = int(data[252:256])
    fields = {"version": data[0:8], "patient": data[8:88], "recording": data[88:168], "start_date": data[168:176],
              "start_time": data[176:184], "reserved": data[192:236], "records": int(data[236:244]),
              "duration": data[244:252]}
    names = ["label", "transducer", "unit", "physical_min", "physical_max", "digital_min", "digital_max",
             "prefilter", "per_record", "signal_reserved"]
    widths = [16, 80, 8, 8, 8, 8, 8, 80, 8, 32]
    signals = [{} for _ in range(count)]
    at = 256
    for name, width in zip(names, widths):
        for s in signals:
            s[name] = data[at:at + width]
            at += width
    for s in signals:
        s["samples"] = []
    at = 256 * (count + 1)
    for _ in range(fields["records"]):
        for s in signals:
            n = int(s["per_record"])
            s["samples"].append(data[at:at + 2 * n])
            at += 2 * n
    fields["signals"] = signals
    return fields
