// Writes a version 2 recording file record by record as they come, to any
// sink, pipes included: the header first, each block or section as it is
// appended, the index and trailer at finish(). The blocks of the groups may
// come in any order among each other and among the sections; within a group
// every block has the group's frames per block but the last.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "byte_io.h"
#include "codec/packed_stream.h"
#include "compact_stage.h"
#include "grouped_format.h"

namespace ostrevan::container {

// A block of one group as a writer appends it, made by pack_group_block
// alone, so that its record is always whole and its checksum right.
class PackedGroupBlock {
 public:
  std::uint16_t group() const { return group_; }
  int frame_count() const { return frame_count_; }
  std::span<const std::uint8_t> record() const { return std::span(buffer_).first(record_size_); }
  bool compact() const { return compact_; }
  // The packed stream, which a compact block's record holds as a frame.
  std::span<const std::uint8_t> packed_stream() const {
    return compact_ ? std::span(stream_).first(stream_size_)
                    : std::span(buffer_).subspan(kGroupedBlockPrefixBytes, stream_size_);
  }

 private:
  friend void pack_group_block(const GroupedHeader&, std::uint16_t, int, std::span<const std::int16_t>,
                               SampleLayout, PackedGroupBlock&, std::optional<int>, CompactStage*);
  std::uint16_t group_ = 0;
  int frame_count_ = 0;
  // Kept from block to block, so that packing seldom allocates.
  std::vector<std::uint8_t> buffer_;
  // With a compact level, the packed stream, which the record holds where
  // the compact stage's frame is not shorter.
  std::vector<std::uint8_t> stream_;
  CompactStage stage_;  // contexts made only when the caller gives no stage
  std::size_t record_size_ = 0;
  std::size_t stream_size_ = 0;
  bool compact_ = false;
};

// Packs K x f interleaved samples of `group` (f = samples.size() / K, 1..F
// frames) with the group's offsets. With a compact level, the block is a
// compact block wherever the stage's frame at that level is shorter than
// the packed stream. The stage is `stage` when given, else the block's own:
// zstd's contexts take far more memory than a small block, so a caller that
// keeps many blocks at once gives each thread one stage for all of them.
// Throws std::invalid_argument for a group that is not in the header, a
// size that is no whole number of its frames or a level outside the
// stage's. Any number of threads may pack at once, each into its own block
// with its own stage.
void pack_group_block(const GroupedHeader& header, std::uint16_t group, std::span<const std::int16_t> samples,
                      PackedGroupBlock& block, std::optional<int> compact_level = std::nullopt,
                      CompactStage* stage = nullptr);
// The same for `frame_count` frames in any layout (channel k of frame f at
// samples[k * channel_stride + f * frame_stride]).
void pack_group_block(const GroupedHeader& header, std::uint16_t group, int frame_count,
                      std::span<const std::int16_t> samples, SampleLayout layout, PackedGroupBlock& block,
                      std::optional<int> compact_level = std::nullopt, CompactStage* stage = nullptr);

class GroupedWriter {
 public:
  // Writes the header. Throws std::invalid_argument when
  // grouped_header_problem finds one, and whatever the sink throws.
  // append_samples packs compact blocks at `compact_level`, when given.
  GroupedWriter(ByteSink& sink, GroupedHeader header, std::optional<int> compact_level = std::nullopt);

  // Appends a block packed with this writer's header; a block after a
  // shorter one of the same group is std::logic_error.
  void append(const PackedGroupBlock& block);
  void append_samples(std::uint16_t group, std::span<const std::int16_t> samples);
  // Appends a section of up to 4294967295 bytes.
  void append_section(SectionType type, std::span<const std::uint8_t> bytes);
  // Writes the index and the trailer; nothing may be appended after it.
  void finish();

  const GroupedHeader& header() const { return header_; }
  const std::vector<std::uint64_t>& group_frames() const { return group_frames_; }
  std::uint64_t record_count() const { return entries_.size(); }
  std::uint64_t size() const { return position_; }

 private:
  void write(std::span<const std::uint8_t> bytes);
  void add_entry(RecordKind kind, std::uint16_t tag);

  ByteSink& sink_;
  GroupedHeader header_;
  std::vector<IndexEntry> entries_;
  std::vector<std::uint64_t> group_frames_;
  std::vector<bool> group_ended_;  // its last block, a short one, has come
  std::uint64_t position_ = 0;
  bool finished_ = false;
  std::optional<int> compact_level_;
  PackedGroupBlock scratch_;
};

}  // namespace ostrevan::container
