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
#include <utility>
#include <vector>

#include "byte_io.h"
#include "edf_header.h"
#include "grouped_format.h"
#include "grouped_reader.h"
#include "grouped_writer.h"

namespace ostrevan::container {

struct EdfGroup {
  int samples_per_record = 0;
  std::vector<std::size_t> signals;  // of the header, in file order
  // Whether the signals follow each other in a record, so that a record's
  // samples of the group are the block's channel after channel.
  bool side_by_side = false;
};

struct EdfLayout {
  std::vector<EdfGroup> groups;
  // Each signal's group and its channel in it (annotation signals: none).
  std::vector<std::pair<std::size_t, std::size_t>> places;
  std::vector<std::uint64_t> record_offsets;  // of each signal's samples in a record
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

// An EDF file read from its start: the header, checked, then its records a
// run (a block's worth) at a time. Throws EdfError, naming the field, or the
// record and its byte offset: counts that disagree with the file's size
// (`file_size`, when it is known before reading), a record cut short.
class EdfRunSource {
 public:
  EdfRunSource(ByteSource& edf, std::optional<std::uint64_t> file_size);
  const EdfHeader& header() const { return header_; }
  const EdfLayout& layout() const { return layout_; }
  const GroupedHeader& groups() const { return groups_; }
  // The next run's records into `records`; their count, 0 after the last.
  std::size_t next_run(std::vector<std::uint8_t>& records);
  // Everything after the last record, once next_run has given 0.
  std::vector<std::uint8_t> rest();
  std::uint64_t records_read() const { return records_read_; }
  std::uint64_t offset() const { return offset_; }  // bytes read so far

 private:
  ByteSource& edf_;
  EdfHeader header_;
  EdfLayout layout_;
  GroupedHeader groups_;
  std::uint64_t record_bytes_ = 0;
  std::uint64_t records_read_ = 0;
  std::uint64_t offset_ = 0;
};

// A run of records packed: each group's block, and the annotation signals'
// bytes; with a compact level, each block compact where the compact stage
// makes it smaller (pack_group_block). Packing runs touches nothing but the
// run, so any number of threads may pack at once, each its own run.
struct EdfPackedRun {
  std::vector<std::vector<std::int16_t>> samples;  // per group, kept from run to run
  std::vector<PackedGroupBlock> blocks;            // per group
  CompactStage stage;                              // for all of them
  std::vector<std::uint8_t> annotations;
};
void pack_edf_run(const EdfHeader& header, const EdfLayout& layout, const GroupedHeader& groups,
                  std::span<const std::uint8_t> records, std::size_t count, EdfPackedRun& run,
                  std::optional<int> compact_level = std::nullopt);
// Appends a packed run's blocks and annotations section, in file order.
void append_edf_run(GroupedWriter& writer, const EdfLayout& layout, const EdfPackedRun& run);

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
// After the last run: the bytes after the last record as a section, the
// summary's counts, the index.
void finish_edf_pack(EdfRunSource& source, GroupedWriter& writer, EdfPackSummary& summary);

// The first section of a recording file written by pack_edf, parsed; throws
// RecordingError when the file holds no EDF header or groups other than it
// implies.
EdfHeader read_edf_header(GroupedReader& reader, GroupedRecord& first);

// A run of records as a walk finds them: each group's block (framing
// checked, contents when unpacked) and the annotation signals' bytes.
struct EdfRunRecords {
  std::vector<BlockRecord> blocks;  // per group
  std::vector<std::uint8_t> annotations;
  std::size_t records = 0;
};

// Walks a recording file written by pack_edf run by run. Throws
// RecordingError at the first fault in the order of the runs.
class EdfRunWalker {
 public:
  // Reads the EDF header section, the file's first record.
  explicit EdfRunWalker(GroupedReader& reader);
  const EdfHeader& header() const { return header_; }
  const EdfLayout& layout() const { return layout_; }
  // The next run, its counts checked against each other; false after the
  // last, once the records are counted against the header.
  bool next_run(EdfRunRecords& run);
  // The bytes after the last record, once next_run has given false.
  const std::vector<std::uint8_t>& tail() const { return tail_; }

 private:
  GroupedReader& reader_;
  EdfHeader header_;
  EdfLayout layout_;
  GroupedRecord record_;
  std::uint64_t records_ = 0;
  std::vector<std::uint8_t> tail_;
  bool tail_seen_ = false;
};

// A run's blocks checked and unpacked, written as EDF records into `out`.
// Touches nothing but its arguments: threads may unpack runs at once.
void unpack_edf_run(const GroupedHeader& groups, const EdfHeader& header, const EdfLayout& layout,
                    const EdfRunRecords& run, std::vector<std::vector<std::int16_t>>& samples,
                    std::vector<std::uint8_t>& out);

// Walks a recording file written by pack_edf and writes the EDF file it
// came from, byte for byte. Throws RecordingError at the first fault.
void unpack_edf(GroupedReader& reader, ByteSink& sink);

}  // namespace ostrevan::container
