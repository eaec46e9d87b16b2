#include <zstd.h>

#include <stdexcept>
#include <vector>

#include "compact_stage.h"

namespace ostrevan::container {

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
CompactStage::CompactStage(const CompactStage&) {}
CompactStage& CompactStage::operator=(const CompactStage&) { return *this; }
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
  const std::size_t size = ZSTD_compressCCtx(contexts_->compressor.get(), frame.data(), frame.size(),
                                             stream.data(), stream.size(), level);
  // The one error a sound stream meets is a frame too long for `frame`.
  return ZSTD_isError(size) ? 0 : size;
}

ExpandedStream CompactStage::expand(std::span<const std::uint8_t> frame, std::size_t most) {
  const std::size_t frame_size = ZSTD_findFrameCompressedSize(frame.data(), frame.size());
  if (ZSTD_isError(frame_size))
    return {{}, std::string("its zstd frame is damaged (") + ZSTD_getErrorName(frame_size) + ")"};
  if (frame_size != frame.size())
    return {
        {},
        "its zstd frame ends at byte " + std::to_string(frame_size) + " of " + std::to_string(frame.size())};
  const unsigned long long content = ZSTD_getFrameContentSize(frame.data(), frame.size());
  if (content == ZSTD_CONTENTSIZE_UNKNOWN || content == ZSTD_CONTENTSIZE_ERROR)
    return {{}, "its zstd frame does not state the size of the stream it holds"};
  if (content > most)
    return {{},
            "its zstd frame expands to " + std::to_string(content) + " bytes, past the " +
                std::to_string(most) + " of the block's largest stream"};
  if (!contexts_) contexts_ = std::make_unique<Contexts>();
  if (!contexts_->decompressor) {
    contexts_->decompressor.reset(ZSTD_createDCtx());
    if (!contexts_->decompressor) throw std::bad_alloc();
  }
  std::vector<std::uint8_t>& expansion = contexts_->expansion;
  if (expansion.size() < most) expansion.resize(most);
  // The buffer's size, not the stated content size, bounds what zstd writes.
  const std::size_t size =
      ZSTD_decompressDCtx(contexts_->decompressor.get(), expansion.data(), most, frame.data(), frame.size());
  if (ZSTD_isError(size))
    return {{}, std::string("its zstd frame is damaged (") + ZSTD_getErrorName(size) + ")"};
  return {std::span(expansion).first(size), {}};
}

}  // namespace ostrevan::container
