/*
 * Writes records to the sink while collecting what the index needs. Each block passes through
 * place, which checks it and notes position_ as its offset, so position_ must match the bytes sent
 * before it. finish turns the collected offsets into the index and trailer.
 */
#include "recording_writer.h"

#include <limits>
#include <stdexcept>

#include "byte_order.h"
#include "checksum.h"
#include "recording_header.h"

namespace ostrevan::container {

RecordingWriter::RecordingWriter(ByteSink& sink, RecordingHeader header)
    : sink_(sink), header_(std::move(header)) {
  // Checked before the first write, so a bad header leaves the sink untouched.
  if (const auto problem = header_problem(header_)) throw std::invalid_argument(*problem);
  write(header_bytes(header_));
}

void RecordingWriter::write(std::span<const std::uint8_t> bytes) {
  sink_.write(bytes);
  position_ += bytes.size();
}

void RecordingWriter::append(const PackedBlock& block) {
  place(block);
  sink_.write(block.record());
  position_ += block.record().size();
}

void RecordingWriter::append_all(std::span<const PackedBlock* const> blocks) {
  pieces_.clear();
  for (const PackedBlock* block : blocks) {
    // position_ advances inside the loop, before anything is written, so that each block gets its
    // own offset. pieces_ only refers to the records, so the blocks must live until write_pieces
    // returns.
    place(*block);
    pieces_.push_back(block->record());
    position_ += block->record().size();
  }
  sink_.write_pieces(pieces_);
}

// Checks a block and enters it in the index at the current position.
void RecordingWriter::place(const PackedBlock& block) {
  if (finished_) throw std::logic_error("a block was appended after the index");
  if (block.frame_count() > header_.frames_per_block)
    throw std::logic_error("a block has more frames than the header's frames per block");
  if (last_block_short_)
    throw std::logic_error("only the last block may have fewer frames than the header's");
  // The index stores its block count in 32 bits.
  if (block_offsets_.size() == std::numeric_limits<std::uint32_t>::max())
    throw std::length_error("a recording file holds at most 4294967295 blocks");
  block_offsets_.push_back(position_);
  frame_count_ += static_cast<std::uint64_t>(block.frame_count());
  last_block_short_ = block.frame_count() < header_.frames_per_block;
}

void RecordingWriter::append_samples(std::span<const std::int16_t> samples) {
  pack_block(header_, samples, scratch_);
  append(scratch_);
}

void RecordingWriter::finish() {
  if (finished_) throw std::logic_error("the index was written twice");
  finished_ = true;
  const std::uint64_t index_offset = position_;
  std::vector<std::uint8_t> index;
  index.reserve(kIndexFixedBytes + kIndexEntryBytes * block_offsets_.size() + kChecksumBytes + kTrailerBytes);
  put_le(index, kEndOfBlocks);
  put_le(index, block_count());
  put_le(index, frame_count_);
  for (const std::uint64_t offset : block_offsets_) put_le(index, offset);
  // The checksum is computed before its own bytes are appended, so it covers the mark, counts and
  // offsets.
  put_le(index, checksum(index));
  put_le(index, index_offset);
  index.insert(index.end(), kTrailerMagic.begin(), kTrailerMagic.end());
  write(index);
}

}  // namespace ostrevan::container
