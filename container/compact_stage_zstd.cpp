/*
 * Codes and expands single zstd frames with contexts that are made on first use and kept for the
 * next block. Expansion first goes through stated_stream_size, which finds the frame's end and its
 * stated size without decompressing it. Only a size within the caller's limit leads to the buffer
 * being grown and the frame decompressed. Refused frames come back as problem texts, while a
 * failed allocation or a level out of range is thrown.
 */
#include <zstd.h>

#include <limits>
#include <stdexcept>
#include <vector>

#include "compact_stage.h"

namespace ostrevan::container {

// Each member is made by the path that needs it: a stage that only expands never gets a
// compressor.
struct CompactStage::Contexts {
  struct FreeCompressor {
    void operator()(ZSTD_CCtx* context) const { ZSTD_freeCCtx(context); }
  };
  struct FreeDecompressor {
    void operator()(ZSTD_DCtx* context) const { ZSTD_freeDCtx(context); }
  };
  std::unique_ptr<ZSTD_CCtx, FreeCompressor> compressor;
  std::unique_ptr<ZSTD_DCtx, FreeDecompressor> decompressor;
  std::vector<std::uint8_t> expansion;
};

bool compact_stage_available() noexcept { return true; }

CompactStage::CompactStage() = default;
CompactStage::~CompactStage() = default;
// contexts_ starts null in the copy, and its first use makes new contexts.
CompactStage::CompactStage(const CompactStage&) {}
// The target keeps its own contexts and buffer, so a record that is assigned to does not lose
// them.
CompactStage& CompactStage::operator=(const CompactStage&) { return *this; }
// A stage moved from is left with null contexts_ and can be used again, as compress and expand
// both make what is absent.
CompactStage::CompactStage(CompactStage&&) noexcept = default;
CompactStage& CompactStage::operator=(CompactStage&&) noexcept = default;

std::size_t CompactStage::compress(std::span<const std::uint8_t> stream, std::span<std::uint8_t> frame,
                                   int level) {
  if (level < kLeastCompactLevel || level > kMostCompactLevel)
    throw std::invalid_argument("the compact level is " + std::to_string(level) + ", outside " +
                                std::to_string(kLeastCompactLevel) + ".." +
                                std::to_string(kMostCompactLevel));
  if (!contexts_) contexts_ = std::make_unique<Contexts>();
  if (!contexts_->compressor) {
    contexts_->compressor.reset(ZSTD_createCCtx());
    if (!contexts_->compressor) throw std::bad_alloc();
  }
  // The size of `frame` is the limit that makes zstd give up: for a stream of 100 bytes a writer
  // offers 99, so a frame that saves nothing ends as 0.
  const std::size_t size = ZSTD_compressCCtx(contexts_->compressor.get(), frame.data(), frame.size(),
                                             stream.data(), stream.size(), level);
  // The one error a sound stream meets is a frame too long for `frame`.
  return ZSTD_isError(size) ? 0 : size;
}

StatedSize stated_stream_size(std::span<const std::uint8_t> frame) {
  const std::size_t frame_size = ZSTD_findFrameCompressedSize(frame.data(), frame.size());
  // zstd returns errors in the same size_t as sizes, so this test must come before the value is
  // used as a length.
  if (ZSTD_isError(frame_size))
    return {0, std::string("its zstd frame is damaged (") + ZSTD_getErrorName(frame_size) + ")"};
  // Bytes after the first frame are refused, even where they form another frame.
  if (frame_size != frame.size())
    return {0, "its zstd frame ends at byte " + std::to_string(frame_size) + " of " +
                   std::to_string(frame.size())};
  const unsigned long long content = ZSTD_getFrameContentSize(frame.data(), frame.size());
  if (content == ZSTD_CONTENTSIZE_UNKNOWN || content == ZSTD_CONTENTSIZE_ERROR)
    return {0, "its zstd frame does not state the size of the stream it holds"};
  // Every block of a frame costs at least 4 bytes (a header and an RLE byte)
  // and holds at most ZSTD_BLOCKSIZE_MAX, so a reader may allocate for the
  // stated size of a frame that passes.
  const unsigned long long most_content =
      (static_cast<unsigned long long>(frame.size()) / 4 + 1) * ZSTD_BLOCKSIZE_MAX;
  // For a frame of 40 bytes the limit is 40 / 4 + 1 = 11 blocks of 131072 bytes, or 1441792.
  if (content > std::numeric_limits<std::size_t>::max() || content > most_content)
    return {0, "its zstd frame states a size of " + std::to_string(content) +
                   " bytes, more than a frame of " + std::to_string(frame.size()) + " bytes holds"};
  return {static_cast<std::size_t>(content), {}};
}

ExpandedStream CompactStage::expand(std::span<const std::uint8_t> frame, std::size_t most) {
  const StatedSize stated = stated_stream_size(frame);
  if (!stated.problem.empty()) return {{}, stated.problem};
  // This comes before the resize, so a frame stating too large a size costs no memory.
  if (stated.size > most)
    return {{},
            "its zstd frame expands to " + std::to_string(stated.size) + " bytes, past the " +
                std::to_string(most) + " of the largest stream it may hold"};
  if (!contexts_) contexts_ = std::make_unique<Contexts>();
  if (!contexts_->decompressor) {
    contexts_->decompressor.reset(ZSTD_createDCtx());
    if (!contexts_->decompressor) throw std::bad_alloc();
  }
  std::vector<std::uint8_t>& expansion = contexts_->expansion;
  // The buffer grows but does not shrink, so it may be longer than this stream; the stated size,
  // not the buffer's, is what zstd is given. Growing it may move it, which ends the use of spans
  // returned earlier.
  if (expansion.size() < stated.size) expansion.resize(stated.size);
  // The stated size, checked against `most`, bounds what zstd writes: a
  // frame that holds more than it states is refused, not followed.
  const std::size_t size = ZSTD_decompressDCtx(contexts_->decompressor.get(), expansion.data(), stated.size,
                                               frame.data(), frame.size());
  if (ZSTD_isError(size))
    return {{}, std::string("its zstd frame is damaged (") + ZSTD_getErrorName(size) + ")"};
  // The span is a view of the stage's buffer, and the next expand overwrites it.
  return {std::span(expansion).first(size), {}};
}

}  // namespace ostrevan::container
