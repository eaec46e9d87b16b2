// Reads a recording file: walks its blocks from a file or a pipe, or seeks
// to any block through the index of a file. Every read is checked and every
// fault is a RecordingError that says where it is; nothing is read outside
// the file, and no count read from it sizes a buffer before it is checked
// against the header and against what the file can still hold.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "block_record.h"
#include "byte_io.h"
#include "recording_error.h"
#include "recording_format.h"

namespace ostrevan::container {

// The index as a seeking reader found it: each block's offset.
struct RecordingIndex {
  std::uint64_t frame_count = 0;  // of the whole recording
  std::vector<std::uint64_t> block_offsets;
  std::uint64_t offset = 0;  // of the index itself
};

// The checks of read_block on a record that the caller has read itself, so
// that several threads can read blocks of one file at once: `block` has its
// index and offset, and its bytes are the whole extent that `index` gives it
// (from its offset to the next block's, or to the index). Sets its frame
// count; throws RecordingError as read_block does.
void check_indexed_record(const RecordingHeader& header, const RecordingIndex& index, BlockRecord& block);

class RecordingReader {
 public:
  // Reads and checks the header from the start of `source`.
  explicit RecordingReader(ByteSource& source);

  const RecordingHeader& header() const { return header_; }
  std::uint64_t header_size() const { return header_size_; }

  // The next block's record into `block`, with its framing checked: frame
  // count and stream length in range, a short block only last. Its contents
  // are checked when it is unpacked (or by check_block). At the end of the
  // blocks it reads and checks the index against the blocks it has seen, the
  // trailer, and that nothing follows, and returns false.
  bool next_block(BlockRecord& block);
  // How many blocks next_block has given.
  std::uint32_t blocks_read() const { return static_cast<std::uint32_t>(seen_offsets_.size()); }
  // Frames in the blocks next_block has given.
  std::uint64_t frames_read() const { return frames_read_; }

  // Reads and checks the index and trailer at the end of a source that can
  // seek, so that read_block can reach any block.
  const RecordingIndex& read_index();
  // For a file cut off while it was written (no index, no trailer) or
  // damaged: walks the blocks from where the walk stands, checking each in
  // full (check_block), up to the first that is not whole or not right, and
  // makes those before it the index that read_block goes through. Returns
  // what stopped the walk, or nothing when it reached a sound index and
  // trailer (the file is whole, and the index is the file's own).
  std::optional<RecordingError> salvage();
  // Block `index` (below the index's block count) through the index, with its
  // framing checked as next_block checks it and its extent against the
  // offsets around it. The walk of next_block does not go on from it.
  void read_block(std::uint32_t index, BlockRecord& block);

 private:
  void read_record_body(BlockRecord& block, std::uint16_t frame_count, bool may_be_short,
                        std::optional<std::uint64_t> record_size);
  void finish_walk(std::uint64_t index_offset);

  ByteSource& source_;
  RecordingHeader header_;
  std::uint64_t header_size_ = 0;
  std::uint64_t position_ = 0;  // of the walk
  std::vector<std::uint64_t> seen_offsets_;
  std::uint64_t frames_read_ = 0;
  bool short_block_seen_ = false;
  bool walk_done_ = false;
  std::optional<RecordingIndex> index_;
};

}  // namespace ostrevan::container
