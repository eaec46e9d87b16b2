// Writes a recording file block by block as the blocks come, to any sink,
// pipes included: the header first, each block as it is appended, the index
// and trailer at finish(). It holds one packed block and the index (8 bytes a
// block: 700 KB for a day of one-second blocks), however long the recording.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "block_record.h"
#include "byte_io.h"
#include "recording_format.h"

namespace ostrevan::container {

class RecordingWriter {
 public:
  // Writes the header. Throws std::invalid_argument when header_problem
  // finds one, and whatever the sink throws.
  RecordingWriter(ByteSink& sink, RecordingHeader header);

  // Appends a block packed with this writer's header (pack_block). Every
  // block has the header's frames per block but the last, which may have
  // fewer: a block after a shorter one is std::logic_error.
  void append(const PackedBlock& block);
  // Appends the blocks in order, as append does, in one write to the sink.
  void append_all(std::span<const PackedBlock* const> blocks);
  // Packs K x f interleaved samples and appends them.
  void append_samples(std::span<const std::int16_t> samples);
  // Writes the index and the trailer; nothing may be appended after it.
  void finish();

  const RecordingHeader& header() const { return header_; }
  std::uint32_t block_count() const { return static_cast<std::uint32_t>(block_offsets_.size()); }
  std::uint64_t frame_count() const { return frame_count_; }
  std::uint64_t size() const { return position_; }  // bytes written so far

 private:
  void write(std::span<const std::uint8_t> bytes);
  void place(const PackedBlock& block);

  ByteSink& sink_;
  RecordingHeader header_;
  std::vector<std::uint64_t> block_offsets_;
  std::uint64_t frame_count_ = 0;
  std::uint64_t position_ = 0;
  bool last_block_short_ = false;
  bool finished_ = false;
  PackedBlock scratch_;
  std::vector<std::span<const std::uint8_t>> pieces_;  // append_all's, kept from call to call
};

}  // namespace ostrevan::container
