"""A reader of version 2 recording files written from docs/file-format.md
alone: it walks the records, checks every checksum, count and the index, and
gives each record's contents; edf_bytes then makes an EDF file of a recording
packed from one, as the page says the records hold it.
"""
import os
import struct
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tool"))
from osr_reader import MAGIC, checked, decode_stream  # noqa: E402


def read(data):
    """(groups, records): each group a dict of its header fields; each record
    ("block", group, interleaved samples) or ("section", type, bytes)."""
    assert data[:8] == MAGIC and data[8] == 2 and data[9] == 0, "not a recording file of version 2"
    (count,), p, groups = struct.unpack_from("<H", data, 10), 12, []
    for _ in range(count):
        flags, k, f = struct.unpack_from("<BHH", data, p)
        assert flags & ~3 == 0 and 1 <= k <= 32767 and 1 <= f <= 32767, "group %d" % len(groups)
        group = {"channels": k, "frames_per_block": f, "offsets": struct.unpack_from("<%dh" % k, data, p + 5),
                 "scales": struct.unpack_from("<%df" % k, data, p + 5 + 2 * k), "sample_rate": None, "names": []}
        p += 5 + 6 * k
        if flags & 1:
            (group["sample_rate"],), p = struct.unpack_from("<d", data, p), p + 8
        for _ in range(k if flags & 2 else 0):
            group["names"].append(data[p + 1:p + 1 + data[p]].decode())
            p += 1 + data[p]
        groups.append(group)
    p = checked(data, 0, p)
    records, entries, frames, short = [], [], [0] * count, [False] * count
    while data[p] != 0:
        if data[p] == 1:
            flags, g, n, length = struct.unpack_from("<BHHI", data, p + 1)
            assert flags == 0 and g < count and not short[g] and 1 <= n <= groups[g]["frames_per_block"]
            k, offsets = groups[g]["channels"], groups[g]["offsets"]
            values = decode_stream(data[p + 10:p + 10 + length], k * n)
            records.append(("block", g, [(values[c * n + i] + offsets[c] + 0x8000) % 0x10000 - 0x8000
                                         for i in range(n) for c in range(k)]))
            entries.append((p, 1, g))
            frames[g], short[g] = frames[g] + n, n < groups[g]["frames_per_block"]
            p = checked(data, p, p + 10 + length)
        else:
            assert data[p] == 2, "a record of kind %d" % data[p]
            kind, length = struct.unpack_from("<BI", data, p + 1)
            records.append(("section", kind, data[p + 6:p + 6 + length]))
            entries.append((p, 2, kind))
            p = checked(data, p, p + 6 + length)
    (n,) = struct.unpack_from("<I", data, p + 1)
    assert n == len(entries) and list(struct.unpack_from("<%dQ" % count, data, p + 5)) == frames, "the index"
    at = p + 5 + 8 * count
    assert [struct.unpack_from("<QBH", data, at + 11 * i) for i in range(n)] == entries, "the index's entries"
    end = checked(data, p, at + 11 * n)
    assert struct.unpack_from("<Q4s", data, end) == (p, b"OSRE") and len(data) == end + 12, "the trailer"
    return groups, records


def edf_bytes(data):
    """The EDF file that a recording packed from one holds: the header
    section, then each run's blocks and annotations as records, then what
    followed the last record."""
    groups, records = read(data)
    assert records[0][:2] == ("section", 1), "no EDF header section"
    header = records[0][2]
    count = int(header[252:256])
    labels = [header[256 + 16 * s:256 + 16 * s + 16] for s in range(count)]
    per_record = [int(header[256 + 216 * count + 8 * s:256 + 216 * count + 8 * s + 8]) for s in range(count)]
    annotation = [label.strip() == b"EDF Annotations" for label in labels]
    rates = []  # the groups, by samples per record in the order of first signals
    for s in range(count):
        if not annotation[s] and per_record[s] not in rates:
            rates.append(per_record[s])
    members = [[s for s in range(count) if not annotation[s] and per_record[s] == rate] for rate in rates]
    out, run, notes = bytearray(header), {}, None
    for kind, tag, contents in records[1:]:
        if kind == "block":
            run[tag] = contents
        elif tag == 2:
            notes = contents
        elif tag == 3:
            out += contents
        if len(run) == len(groups) and (notes is not None or not any(annotation)):
            n = len(run[0]) // len(members[0]) // rates[0] if groups else len(notes) // sum(
                2 * per_record[s] for s in range(count) if annotation[s])
            note_at = 0
            for r in range(n):
                for s in range(count):
                    if annotation[s]:
                        out += notes[note_at:note_at + 2 * per_record[s]]
                        note_at += 2 * per_record[s]
                    else:
                        g = rates.index(per_record[s])
                        k, c = len(members[g]), members[g].index(s)
                        out += struct.pack("<%dh" % per_record[s], *run[g][(r * per_record[s]) * k + c::k][
                            :per_record[s]])
            run, notes = {}, None
    return bytes(out)
