// The compact stage: zstd over a block's packed stream, a second coding that a
// version 2 block's flags name (kCompactBlock). A writer keeps the frame only
// where it is shorter than the packed stream, so a compact block is never
// larger than the plain one (and a compact file never larger than the plain
// one: compact_recording_writer.h). A reader expands a block's frame into a buffer
// kept from block to block, sized to the block's largest packed stream, and
// decodes the packed stream while it is still in cache.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

namespace ostrevan::container {

// zstd's levels that a writer takes; docs/PERFORMANCE.md says why the default.
inline constexpr int kLeastCompactLevel = 1;
inline constexpr int kMostCompactLevel = 19;
inline constexpr int kDefaultCompactLevel = 1;

// Whether this build has the compact stage (a build without libzstd, such as
// a cross build for Windows, refuses to write or read compact blocks).
bool compact_stage_available() noexcept;

// What expand found: the packed stream, or why the frame is refused.
struct ExpandedStream {
  std::span<const std::uint8_t> stream;
  std::string problem;  // empty when the frame is sound
};

// The size of the stream that `frame` holds, as the frame states it, or why
// the frame is refused: it must be exactly one zstd frame that states its
// content size.
struct StatedSize {
  std::size_t size = 0;
  std::string problem;  // empty when the frame states a size
};
StatedSize stated_stream_size(std::span<const std::uint8_t> frame);

// zstd's contexts and the expansion buffer, made on first use and kept. A
// copy is a fresh stage: what it holds is scratch, not a value. One thread
// uses a stage at a time.
class CompactStage {
 public:
  CompactStage();
  ~CompactStage();
  CompactStage(const CompactStage&);
  CompactStage& operator=(const CompactStage&);
  CompactStage(CompactStage&&) noexcept;
  CompactStage& operator=(CompactStage&&) noexcept;

  // Codes `stream` as one zstd frame at `level` into `frame`. Returns the
  // frame's size, or 0 when it does not fit `frame` (which a writer makes
  // one byte shorter than the stream). Throws std::invalid_argument for a
  // level outside kLeastCompactLevel..kMostCompactLevel, std::runtime_error
  // in a build without the stage.
  std::size_t compress(std::span<const std::uint8_t> stream, std::span<std::uint8_t> frame, int level);

  // Expands `frame`, which must be exactly one zstd frame that states its
  // content size (stated_stream_size), of at most `most` bytes, into the
  // stage's buffer. Writes no more than the stated size, which is at most
  // `most`, so a frame that expands past `most` is refused.
  ExpandedStream expand(std::span<const std::uint8_t> frame, std::size_t most);

 private:
  struct Contexts;
  std::unique_ptr<Contexts> contexts_;
};

}  // namespace ostrevan::container
