// One block of a recording file as it lies in the file: its frame count, its
// stream's length, the stream, and the checksum of all three.
//
//     frame count (2) | stream length (4) | stream | XXH64 of what precedes (8)
//
// Packing and checking a block touch nothing but the block, so any number of
// threads may do them at once, each on its own blocks.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "codec/packed_stream.h"
#include "compact_stage.h"
#include "recording_format.h"

namespace ostrevan::container {

// A block as a writer appends it, made by pack_block and by nothing else, so
// that its record is always whole and its checksum right.
class PackedBlock {
 public:
  int frame_count() const { return frame_count_; }
  std::span<const std::uint8_t> record() const { return {buffer_.get(), record_size_}; }

 private:
  friend void pack_block(const RecordingHeader&, std::span<const std::int16_t>, PackedBlock&);
  friend void frame_packed_stream(int, std::span<const std::uint8_t>, PackedBlock&);
  // At least `bytes` of room, kept from block to block. It is never cleared:
  // the writers fill what they give out, and memory never written is never
  // touched (a stream's bound is about three times what a recording's
  // streams take, and clearing it cost a ring of blocks its page faults).
  std::span<std::uint8_t> room(std::size_t bytes) {
    if (capacity_ < bytes) {
      buffer_ = std::make_unique_for_overwrite<std::uint8_t[]>(bytes);
      capacity_ = bytes;
    }
    return {buffer_.get(), capacity_};
  }
  int frame_count_ = 0;
  std::unique_ptr<std::uint8_t[]> buffer_;
  std::size_t capacity_ = 0;
  std::size_t record_size_ = 0;
};

// Packs K x f interleaved samples (f = samples.size() / K, 1..F frames) with
// the header's offsets into `block`. Throws std::invalid_argument for a size
// that is no whole number of such frames.
void pack_block(const RecordingHeader& header, std::span<const std::int16_t> samples, PackedBlock& block);
// Frames a packed stream of K x `frame_count` that compress wrote or a reader
// checked (check_block) into `block`, with its checksum: the record that
// pack_block makes of the same samples.
void frame_packed_stream(int frame_count, std::span<const std::uint8_t> stream, PackedBlock& block);

// A block as a reader found it: where it is and its record, whose framing
// (counts, lengths) the reader has checked but not its contents.
struct BlockRecord {
  std::uint32_t index = 0;   // from 0
  std::uint64_t offset = 0;  // of its first byte in the file
  int frame_count = 0;
  std::vector<std::uint8_t> bytes;  // the whole record
  // Before the stream: a version 1 block's frame count and length, or a
  // version 2 block's longer prefix.
  std::size_t prefix_bytes = kBlockPrefixBytes;
  // A version 2 block whose stream is the compact stage's frame; checking or
  // unpacking it expands the frame into `stage`, kept with the record so that
  // a reader reusing its record reuses the buffer.
  bool compact = false;
  mutable CompactStage stage;

  std::span<const std::uint8_t> stream() const {
    return std::span(bytes).subspan(prefix_bytes, bytes.size() - prefix_bytes - kChecksumBytes);
  }
};

// "block 3 at byte 1234", as messages name a block.
std::string describe_block(std::uint32_t index, std::uint64_t offset);

// Throws RecordingError naming the block unless its checksum matches and its
// stream (a compact block's: what its frame expands to, at most the largest
// stream of K x f) holds exactly the codes of K x f, with no byte left over.
void check_block(const RecordingHeader& header, const BlockRecord& block);

// The block's packed stream, its checksum checked: the stream itself, or
// what a compact block's frame expands to (in the block's stage, until the
// block is next checked or unpacked). Throws RecordingError naming the block
// for a checksum that does not match or a frame refused.
std::span<const std::uint8_t> checked_packed_stream(const RecordingHeader& header, const BlockRecord& block);

// check_block, then the block's samples (K x f, interleaved, bit for bit as
// they were packed) into `samples`, which holds exactly K x f.
void unpack_samples(const RecordingHeader& header, const BlockRecord& block, std::span<std::int16_t> samples);
// The same in any layout: channel k of frame f at
// samples[k * channel_stride + f * frame_stride], `samples` reaching the last.
void unpack_samples(const RecordingHeader& header, const BlockRecord& block, std::span<std::int16_t> samples,
                    SampleLayout layout);

// check_block, then the block's values as decompress gives them: K rows of f
// scaled values, then the magnitude row unless omitted, into `values`, which
// holds exactly that many.
void unpack_values(const RecordingHeader& header, const BlockRecord& block, std::span<double> values,
                   MagnitudeRow magnitude_row);

}  // namespace ostrevan::container
