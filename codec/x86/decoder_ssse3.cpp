// The decoder for processors with SSSE3 and no AVX2 (the Atoms and Celerons
// of low-end acquisition PCs among them): the AVX2 path's reader in 16-byte
// vectors. Runs of nibble codes are read first; then windows of nibbles and
// one-byte extensions take the narrow parser, and where it gives up the
// parser for every form takes over (narrow_first_reader.h). The stores are
// the SSE2 path's.
#include "codec/coding_paths.h"
#include "codec/decoder_blocks.h"
#include "codec/x86/decoder_sse2_samples.h"
#include "codec/x86/decoder_sse2_stores.h"
#include "codec/x86/decoder_ssse3_parsers.h"
#include "codec/x86/narrow_first_reader.h"
#include "codec/x86/nibble_runs.h"

namespace ostrevan::detail {
namespace {

struct Ssse3 : Sse2Stores, Sse2Samples {
  using Reader =
      NibbleRunsFirst<NarrowFirstReader<parse_narrow_window_ssse3, parse_window_ssse3, kAnyFormWindow>>;
  static constexpr std::size_t kMostReadCodes =
      std::max({kMostNarrowCodes, kMostAnyFormCodes, kScalarPiece, kMostRunCodes});
};

}  // namespace

void decompress_ssse3(const std::uint8_t* packed, std::int16_t frame_count, std::int16_t channel_count,
                      double* values, const float* channel_scales) noexcept {
  PathDecoder<Ssse3>::decompress(packed, frame_count, channel_count, values, channel_scales);
}

Status decode_values_ssse3(std::span<const std::uint8_t> packed, std::size_t channel_count,
                           std::size_t frame_count, const float* channel_scales, double* values,
                           MagnitudeRow magnitude_row) noexcept {
  return PathDecoder<Ssse3>::values(packed, channel_count, frame_count, channel_scales, values,
                                    magnitude_row);
}

Status decode_samples_ssse3(std::span<const std::uint8_t> packed, std::size_t channel_count,
                            std::size_t frame_count, const std::int16_t* channel_offsets,
                            std::int16_t* samples) noexcept {
  return PathDecoder<Ssse3>::samples(packed, channel_count, frame_count, channel_offsets, samples);
}

}  // namespace ostrevan::detail
