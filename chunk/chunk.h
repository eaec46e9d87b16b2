// The self-checking chunk: one block of int16 samples as the numcodecs codec
// and the HDF5 filter store it. A small header (magic, version, flags,
// counts, orientation, the streams' length), the codec's streams, and an
// XXH64 of every byte before it, so that a damaged chunk is refused with a
// message that names what is wrong instead of decoding to other samples.
// docs/file-format.md describes it byte by byte, with the test vectors the
// tests read from it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>

#include "container/compact_stage.h"
#include "ostrevan/codec.h"

namespace ostrevan::chunk {

// How the chunk's array stood when it was written, so that a reader gives it
// back in the same shape: (frames, channels) or (channels, frames).
enum class Orientation : std::uint8_t { frames_by_channels = 0, channels_by_frames = 1 };

struct ChunkShape {
  int channel_count;          // 1..32767
  std::uint32_t frame_count;  // 1 or more: a chunk holds one stream per run of at most 32767 frames
  Orientation orientation;
};

// The layout of a C-ordered array of this shape.
constexpr SampleLayout c_order_layout(const ChunkShape& shape) noexcept {
  const auto frames = static_cast<std::size_t>(shape.frame_count);
  const auto channels = static_cast<std::size_t>(shape.channel_count);
  return shape.orientation == Orientation::frames_by_channels ? SampleLayout{1, channels}
                                                              : SampleLayout{frames, 1};
}

// A chunk that is damaged, truncated, not a chunk at all or written by a
// later version; or arguments that no chunk can be written for.
class ChunkError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The most bytes a chunk of this shape can take; 0 when its counts are out
// of range.
std::size_t chunk_bound(const ChunkShape& shape) noexcept;

// Writes the chunk of the samples that `layout` places in `samples` (read
// where they lie, in any valid layout of the codec's) into `chunk`, which
// holds at least chunk_bound(shape) bytes, and returns its length. The bytes
// do not depend on the layout. ChunkError when a count is out of range, the
// layout puts two samples in one element or reaches past `samples`, or
// `chunk` is too small. With a compact level (1..19), the chunk is compact
// wherever zstd's frame of its streams at that level is shorter than they
// are; `stage` keeps zstd's context and buffer from chunk to chunk.
std::size_t write_chunk(const ChunkShape& shape, std::span<const std::int16_t> samples, SampleLayout layout,
                        std::span<std::uint8_t> chunk, std::optional<int> compact_level = std::nullopt,
                        container::CompactStage* stage = nullptr);

// A chunk whose header has been checked against its bytes; only
// check_chunk makes one.
class CheckedChunk {
 public:
  const ChunkShape& shape() const noexcept { return shape_; }

 private:
  friend CheckedChunk check_chunk(std::span<const std::uint8_t> chunk);
  friend void read_chunk(const CheckedChunk& chunk, std::span<std::int16_t> samples, SampleLayout layout,
                         container::CompactStage* stage);
  CheckedChunk(const ChunkShape& shape, std::span<const std::uint8_t> streams, bool compact)
      : shape_(shape), streams_(streams), compact_(compact) {}
  ChunkShape shape_;
  std::span<const std::uint8_t> streams_;  // a compact chunk's: its zstd frame
  bool compact_;
};

// Checks everything the header states against the chunk's bytes (magic,
// version, flags, the length, the checksum, the counts), throwing a
// ChunkError that names the first fault found. A chunk that passes holds (a
// compact chunk: states that its frame expands to) at least a code byte for
// every two of its samples, so a reader may allocate for its shape. The
// result refers to `chunk`, which must outlive it.
CheckedChunk check_chunk(std::span<const std::uint8_t> chunk);

// Decodes a checked chunk into `samples`, where `layout` places them (any
// valid layout; the elements between them are not written). ChunkError when
// the layout does not fit the samples or the streams end before or after the
// length the header gives, or a compact chunk's frame is refused; it expands
// the frame into `stage`'s buffer (a stage of its own when none is given)
// and writes nothing past the largest streams of the chunk's shape.
void read_chunk(const CheckedChunk& chunk, std::span<std::int16_t> samples, SampleLayout layout,
                container::CompactStage* stage = nullptr);

}  // namespace ostrevan::chunk
