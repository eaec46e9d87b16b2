// Reads a version 2 recording file: walks its records from a file or a pipe,
// or seeks to any group's block or any section through the index of a file.
// As RecordingReader does for version 1, it checks every read, names the
// part at fault in a RecordingError, reads nothing outside the file and sizes
// no buffer by a count it has not checked.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "block_record.h"
#include "byte_io.h"
#include "grouped_format.h"
#include "recording_error.h"

namespace ostrevan::container {

// A section's record: type, length, bytes, checksum.
struct SectionRecord {
  std::uint64_t offset = 0;
  std::uint8_t type = 0;
  std::vector<std::uint8_t> bytes;  // the whole record

  std::span<const std::uint8_t> contents() const {
    return std::span(bytes).subspan(kSectionPrefixBytes, bytes.size() - kSectionPrefixBytes - kChecksumBytes);
  }
};

// A record as a reader found it: a block of a group (its index is its number
// within the group) or a section, whose checksum the reader has checked.
struct GroupedRecord {
  RecordKind kind = RecordKind::block;
  std::uint16_t group = 0;  // of a block
  BlockRecord block;
  SectionRecord section;
};

// The index as a seeking reader found it.
struct GroupedIndex {
  std::uint64_t offset = 0;  // of the index itself
  std::vector<std::uint64_t> group_frames;
  std::vector<IndexEntry> entries;                       // every record, in file order
  std::vector<std::vector<std::uint32_t>> group_blocks;  // per group: its blocks' entries, in order
};

class GroupedReader {
 public:
  // Reads and checks the header from the start of `source`, a version 2
  // file. Throws RecordingError for any other.
  explicit GroupedReader(ByteSource& source);

  const GroupedHeader& header() const { return header_; }
  std::uint64_t header_size() const { return header_size_; }

  // The next record: a block with its framing checked (the group known, no
  // flag this reader does not know, frame count and stream length in range,
  // a short block only the last of its group), its contents checked when it
  // is unpacked or by check_block; or a section with its checksum checked. At
  // the end of the records it reads and checks the index against them, the
  // trailer, and that nothing follows, and returns false.
  bool next(GroupedRecord& record);
  const std::vector<std::uint64_t>& frames_read() const { return frames_read_; }

  // Reads and checks the index and trailer of a source that can seek.
  const GroupedIndex& read_index();
  // For a file cut off while it was written (or damaged): walks and checks
  // every record, each block's contents too, up to the first fault, and makes
  // the whole records before it the index that read_index, read_record and
  // read_block then use; its group_frames are the frames recovered of each
  // group. Returns the fault that stopped the walk, or nothing for a whole
  // file. Call it on a reader that has read nothing yet.
  std::optional<RecordingError> salvage();
  // Record `entry` of the index, checked as next checks it and against the
  // index. The walk of next does not go on from it.
  void read_record(std::uint32_t entry, GroupedRecord& record);
  // Block `block` of `group`, through the index.
  void read_block(std::uint16_t group, std::uint32_t block, GroupedRecord& record);

  // Block records read so far, walking or seeking: what a reader of part of
  // a recording did not need, it did not read.
  std::uint64_t blocks_read() const { return blocks_read_; }

 private:
  // Where a record read through the index must lie; a walk knows nothing
  // beforehand.
  struct Placement {
    bool through_index = false;
    std::uint64_t record_size = 0;   // from the offsets around it
    std::uint32_t block_number = 0;  // within its group, for a block
  };
  void read_body(GroupedRecord& record, std::uint64_t offset, std::uint8_t kind, const Placement& placement);
  void finish_walk(std::uint64_t index_offset);

  ByteSource& source_;
  GroupedHeader header_;
  std::uint64_t header_size_ = 0;
  std::uint64_t position_ = 0;  // of the walk
  std::vector<IndexEntry> seen_;
  std::vector<std::uint64_t> frames_read_;
  std::vector<std::uint32_t> group_blocks_seen_;
  std::vector<bool> group_ended_;
  bool walk_done_ = false;
  std::uint64_t blocks_read_ = 0;
  std::optional<GroupedIndex> index_;
};

}  // namespace ostrevan::container
