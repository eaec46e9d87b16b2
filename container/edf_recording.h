// An EDF or EDF+ file as a version 2 recording file, and back, byte for byte.
//
// The signals with the same samples per record form one group each, in the
// order of their first signal, each signal a channel of its group in file
// order; the annotation signals are not samples and stay bytes. Every block
// holds the same run of records for every group, so that a group's block i
// and the annotations section i cover the same records:
//
//     section: the EDF header, every byte
//     group 0's block 0 | group 1's block 0 | ... | annotations of those records
//     group 0's block 1 | ...
//     section: the bytes after the last whole record, if any
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <vector>

#include "byte_io.h"
#include "edf_header.h"
#include "grouped_format.h"
#include "grouped_reader.h"

namespace ostrevan::container {

struct EdfGroup {
  int samples_per_record = 0;
  std::vector<std::size_t> signals;  // of the header, in file order
};

struct EdfLayout {
  std::vector<EdfGroup> groups;
  std::vector<std::size_t> annotation_signals;
  std::uint64_t annotation_bytes_per_record = 0;
  int records_per_block = 1;
};

// How a header's signals fall into groups, and how many records a block
// holds: about a second's worth, at least one, and never more than keep
// every group's block within 32767 frames. Throws EdfError for a
// signal of more samples per record than a block can hold.
EdfLayout edf_layout(const EdfHeader& header);

// The groups of the recording file: the counts of edf_layout, offsets 0, and
// for scales each signal's gain rounded to single precision.
GroupedHeader edf_groups(const EdfHeader& header, const EdfLayout& layout);

struct EdfPackSummary {
  EdfHeader header;
  std::uint64_t records = 0;
  std::uint64_t tail_bytes = 0;  // after the last whole record
};

// Reads an EDF file from the start of `edf` and writes it to `sink` as a
// recording file. Throws EdfError naming the field, or the record and its
// byte offset, when the file is malformed: counts that disagree with the
// file's size (`file_size`, when it is known before reading), a record cut
// short. `progress`, when given, hears of the bytes read so far.
EdfPackSummary pack_edf(ByteSource& edf, ByteSink& sink, std::optional<std::uint64_t> file_size,
                        const std::function<void(std::uint64_t)>& progress = {});

// The first section of a recording file written by pack_edf, parsed; throws
// RecordingError when the file holds no EDF header or groups other than it
// implies.
EdfHeader read_edf_header(GroupedReader& reader, GroupedRecord& first);

// Walks a recording file written by pack_edf and writes the EDF file it
// came from, byte for byte. Throws RecordingError at the first fault.
void unpack_edf(GroupedReader& reader, ByteSink& sink);

// Writes `records` EDF data records of the samples of each group (K x f
// interleaved, as blocks hold them) and the annotation bytes: the inverse of
// how pack_edf splits them.
void write_edf_records(const EdfHeader& header, const EdfLayout& layout, std::size_t records,
                       const std::vector<std::vector<std::int16_t>>& group_samples,
                       std::span<const std::uint8_t> annotations, std::vector<std::uint8_t>& out);

}  // namespace ostrevan::container
