#!/usr/bin/env python3
"""Writes the seed corpus of each fuzz target into fuzz/corpus/<target>/.

The seeds are small inputs laid out as each target reads them (see the
comment at the top of each *_fuzzer.cpp and take_block in fuzz_input.h):
streams of every code form, cut and whole, odd and even code counts, zero and
negative counts, buffers one short; blocks whose steps need every form. The
fuzzer grows its own corpus from them. Run it again after changing a layout.
"""
import pathlib
import random
import shutil
import struct

CORPUS = pathlib.Path(__file__).resolve().parent / "corpus"


def extension(d):
    """The extension the writer emits for an escaped difference d."""
    if -127 <= d <= 127:
        return struct.pack("<b", d)
    if -896 <= d <= 1023:
        return struct.pack("<bB", d >> 7, d & 0x7F)
    return b"\x00" + struct.pack("<H", d & 0xFFFF)


def stream_of(differences):
    """A stream carrying these differences, two codes to a code byte."""
    out = bytearray()
    for i in range(0, len(differences), 2):
        pair = differences[i:i + 2]
        codes = [d + 7 if -7 <= d <= 7 else 15 for d in pair] + [0]
        out.append(codes[0] << 4 | codes[1])
        for d in pair:
            if not -7 <= d <= 7:
                out += extension(d)
    return bytes(out)


def all_form_differences(count, seed):
    """A walk of 16-bit values whose steps need every form, and its differences."""
    rng = random.Random(seed)
    values, previous = [], 0
    for _ in range(count):
        limit = (7, 127, 1023, 32767)[rng.randrange(4)]
        step = rng.randint(-limit, limit)
        value = (previous + step + 32768) % 65536 - 32768
        values.append(value)
        previous = value
    previous, differences = 0, []
    for value in values:
        differences.append((value - previous + 32768) % 65536 - 32768)
        previous = value
    return values, differences


def checked_decoder_seeds():
    def seed(channels, frames, stream, shape=0):
        return struct.pack("<hhB", channels, frames, shape) + stream

    _, differences = all_form_differences(45, 1)
    mixed = bytes.fromhex("F7 01 48 F0 00 7C FC")
    return {
        "two-channels": seed(2, 3, bytes.fromhex("78 FF 13 EC 8F 01 4C")),
        "three-channels": seed(3, 2, bytes.fromhex("A4 77 BF 08"), shape=8),
        "smallest-value": seed(1, 1, bytes.fromhex("F0 00 00 80")),
        "reader-only-forms": seed(1, 8, bytes.fromhex("F7 F9 80 F7 00 05 00 FF 03 05 88 7F 10")),
        "odd-count-escape-in-ignored-nibble": seed(1, 3, bytes.fromhex("8A 8F")),
        "cut-in-three-byte-extension": seed(1, 3, mixed[:6]),
        "cut-in-two-byte-extension": seed(1, 3, mixed[:2]),
        "values-one-short": seed(2, 3, bytes.fromhex("78 FF 13 EC 8F 01 4C"), shape=1),
        "scales-one-short": seed(2, 3, bytes.fromhex("78 FF 13 EC 8F 01 4C"), shape=4),
        "negative-channel-count": seed(-1, 3, b"\x77"),
        "no-channels": seed(0, 5, b""),
        "no-frames": seed(4, 0, b"\xff"),
        "largest-counts": seed(32767, 32767, b"\x77" * 8),
        "all-forms-5x9": seed(5, 9, stream_of(differences), shape=0x53),
    }


def block(channels, offsets, samples, scale_choice=0):
    return struct.pack("<hB", channels, scale_choice) + struct.pack(f"<{len(offsets)}h", *offsets) + \
        struct.pack(f"<{len(samples)}h", *samples)


def block_seeds():
    values, _ = all_form_differences(4 * 24, 2)
    interleaved = [values[(i % 4) * 24 + i // 4] for i in range(4 * 24)]
    return {
        "offset-removed": block(1, [100], [100, 107, 99]),
        "offsets-per-channel": block(2, [10, -5], [10, -5, 11, -4, 30, 200], 1),
        "interleaved": block(3, [0, 0, 0], [1, 2, 3, 4, 5, 6], 3),
        "value-less-offset-wraps": block(1, [-1], [32767], 2),
        "difference-wraps": block(1, [0], [-20000, 20000, -32768, 32767], 9),
        "all-forms-4x24": block(4, [7, -300, 0, 32767], interleaved, 0x85),
        "many-channels-one-frame": block(40, list(range(40)), [i * 1000 - 20000 for i in range(40)], 11),
        "no-channels": struct.pack("<hBh", 0, 0x80, 5),
        "negative-channel-count": struct.pack("<hBh", -3, 0, 7),
        "negative-frame-count": struct.pack("<hBh", 0, 0, -2),
        "channels-without-frames": block(3, [1, 2, 3], []),
    }


def format_document_vector(name):
    """The bytes of a test vector in docs/file-format.md."""
    document = (CORPUS.parent.parent / "docs" / "file-format.md").read_text()
    block_text = document.split(f"<!-- vector:{name} -->", 1)[1].split("```", 2)[1]
    return bytes.fromhex(block_text)


def recording_seeds():
    two_blocks = format_document_vector("two-blocks")
    named = format_document_vector("rate-and-names")
    compact = format_document_vector("compact-block")
    return {
        "two-blocks": two_blocks,
        "rate-and-names": named,
        "cut-in-block-1": two_blocks[:55],
        "no-index": two_blocks[:68],
        "block-0-stream-flipped": two_blocks[:40] + bytes([two_blocks[40] ^ 0x10]) + two_blocks[41:],
        "two-groups": format_document_vector("two-groups"),
        "compact-block": compact,
        # Block 0's zstd frame, cut by a byte: its length and the index no
        # longer agree with the bytes.
        "compact-frame-cut": compact[:54] + compact[55:],
    }


def chunk_seeds():
    """Chunks less their checksums, which the target appends."""
    by_frames = format_document_vector("chunk-frames-by-channels")[:-8]
    by_channels = format_document_vector("chunk-channels-by-frames")[:-8]
    compact = format_document_vector("chunk-compact")[:-8]
    # One frame of 3 channels over two runs' worth of header: 32768 frames of
    # one channel, all zero, two streams of 0x77 bytes.
    two_runs = bytearray(by_frames[:17])
    two_runs[7:17] = struct.pack("<HII", 1, 32768, 16384 + 1)
    return {
        "frames-by-channels": by_frames,
        "channels-by-frames": by_channels,
        "two-runs": bytes(two_runs) + b"\x77" * 16384 + b"\x70",
        "stream-cut": by_frames[:-1],
        "later-version": by_frames[:4] + b"\x02" + by_frames[5:],
        "compact": compact,
        # The frame cut by a byte, its length with it.
        "compact-frame-cut": compact[:13] + struct.pack("<I", len(compact) - 18) + compact[17:-1],
        # The frame's stated size one byte short of what it holds.
        "compact-understated": compact[:22] + bytes([compact[22] - 1]) + compact[23:],
    }


def edf_file(signals, records, reserved=b"EDF+C", duration=b"1"):
    """A small EDF: `signals` as (label, samples per record); the label
    "EDF Annotations" makes an annotation signal with a time-keeping TAL."""
    def field(text, width):
        return text.ljust(width, b" ")[:width]
    header = (field(b"0", 8) + field(b"X X X X", 80) + field(b"Startdate 01-JAN-2027 X X X", 80) + b"01.01.27"
              + b"03.00.00" + field(str(256 * (len(signals) + 1)).encode(), 8) + field(reserved, 44)
              + field(str(records).encode(), 8) + field(duration, 8) + field(str(len(signals)).encode(), 4))
    columns = [(16, lambda s: s[0]), (80, lambda s: b""), (8, lambda s: b"uV"), (8, lambda s: b"-100"),
               (8, lambda s: b"100"), (8, lambda s: b"-2048"), (8, lambda s: b"2047"), (80, lambda s: b""),
               (8, lambda s: str(s[1]).encode()), (32, lambda s: b"")]
    for width, value in columns:
        header += b"".join(field(value(s), width) for s in signals)
    data = b""
    for record in range(records):
        for label, count in signals:
            if label == b"EDF Annotations":
                data += (b"+%d\x14\x14\x00" % record).ljust(2 * count, b"\x00")
            else:
                data += struct.pack("<%dh" % count, *[(record * 37 + i * 11) % 4096 - 2048 for i in range(count)])
    return header + data


def edf_seeds():
    plus = edf_file([(b"Fp1.", 8), (b"Cz..", 4), (b"EDF Annotations", 8)], 3)
    return {
        "edf-plus-two-rates": plus,
        "edf-no-annotations": edf_file([(b"O1", 5)], 2, reserved=b""),
        "edf-plus-d": edf_file([(b"C3", 4), (b"EDF Annotations", 8)], 2, reserved=b"EDF+D"),
        "edf-bytes-after": plus + b"tail",
        "edf-cut-in-record": plus[:-3],
        "bdf": b"\xffBIOSEMI" + plus[8:],
    }


def main():
    targets = {
        "edf_reader": edf_seeds(),
        "chunk_reader": chunk_seeds(),
        "recording_reader": recording_seeds(),
        "checked_decoder": checked_decoder_seeds(),
        "round_trip": block_seeds(),
        "differential": block_seeds(),
    }
    for target, seeds in targets.items():
        folder = CORPUS / target
        shutil.rmtree(folder, ignore_errors=True)
        folder.mkdir(parents=True)
        for name, data in seeds.items():
            (folder / name).write_bytes(data)


if __name__ == "__main__":
    main()
