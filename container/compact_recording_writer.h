// Writes a recording of one group packed compact, never into a larger file
// than the plain one. Version 2 frames each block in 7 bytes more than
// version 1 (and the header and index in a few more), so where the compact
// stage gains less than that in total (noisy signals, blocks of a frame or
// two) the plain version 1 file of the same streams is the smaller: the
// writer gives that one there, and the version 2 file of compact blocks
// where it is smaller. Either version reads back to the same samples.
//
// The version is chosen from the blocks themselves, in one of two ways:
// - on a sink that can be written anew (a file): the file is version 2 from
//   its header on, and once it is finished, plain_smaller() says whether the
//   caller should write the version 1 file instead (write_plain_copy, from
//   the file just written);
// - on a sink that cannot (a pipe): the first `held_blocks` blocks are held
//   back, and the version is chosen from them (from all of them, if the
//   recording ends first); every later block goes into the version chosen,
//   a plain block's record as it is, a compact block's with its packed stream.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "block_record.h"
#include "byte_io.h"
#include "grouped_writer.h"
#include "recording_writer.h"

namespace ostrevan::container {

class CompactRecordingWriter {
 public:
  // Throws std::invalid_argument when header_problem finds one, or for a
  // level outside the compact stage's.
  CompactRecordingWriter(ByteSink& sink, RecordingHeader header, int compact_level,
                         std::optional<std::size_t> held_blocks = std::nullopt);

  // The groups to pack blocks for (pack_group_block, group 0, at level()).
  const GroupedHeader& groups() const { return groups_; }
  int level() const { return level_; }

  // Appends a block packed as groups() says; a block after a shorter one is
  // std::logic_error.
  void append(const PackedGroupBlock& block);
  void append_samples(std::span<const std::int16_t> samples);
  // Chooses the version if it is not chosen yet, writes what is held, then
  // the index and the trailer; nothing may be appended after it.
  void finish();

  // 1 or 2 once chosen (from the start without held blocks).
  std::optional<int> version() const;
  // After finish, without held blocks: whether the version 1 file of the
  // same streams is no larger than the version 2 file written. With held
  // blocks the choice was made, and this is false.
  bool plain_smaller() const { return !held_blocks_ && plain_size_ <= compact_size_; }

  std::uint64_t size() const;  // bytes written so far
  // The size of the version 1 file of the blocks so far, with its index.
  std::uint64_t plain_size() const { return plain_size_; }
  std::uint64_t frame_count() const { return frames_; }
  std::uint64_t block_count() const { return blocks_; }
  // Blocks written compact: none in version 1.
  std::uint64_t compact_block_count() const { return version() == kGroupedVersion ? compact_blocks_ : 0; }

 private:
  void choose_version();
  void write(const PackedGroupBlock& block);

  ByteSink& sink_;
  GroupedHeader groups_;
  int level_;
  std::optional<std::size_t> held_blocks_;
  std::vector<PackedGroupBlock> held_;
  std::optional<GroupedWriter> compact_;
  std::optional<RecordingWriter> plain_;
  PackedBlock plain_block_;  // a block framed for version 1, kept from block to block
  PackedGroupBlock scratch_;
  // The sizes of the two files that the blocks so far make.
  std::uint64_t plain_size_ = 0;
  std::uint64_t compact_size_ = 0;
  std::uint64_t frames_ = 0;
  std::uint64_t blocks_ = 0;
  std::uint64_t compact_blocks_ = 0;
  bool ended_ = false;  // a block shorter than the group's has come
};

// Writes to `sink` the version 1 file of the recording in `source`, a
// version 2 file of one group and blocks only (as CompactRecordingWriter
// writes): the same header and packed streams, every compact block's frame
// expanded, byte for byte the file that RecordingWriter writes of the same
// samples. Every block is checked on the way; throws RecordingError as a
// reader does for a file that is not whole and right.
void write_plain_copy(ByteSource& source, ByteSink& sink);

}  // namespace ostrevan::container
