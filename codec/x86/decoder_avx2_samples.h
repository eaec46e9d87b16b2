// The samples output's writes on the AVX2 path: the SSE2 tiles' transpose of
// 8 channels in both 128-bit halves at once, the lower half taking frames
// 0..7 of a tile of 16 and the upper half frames 8..15, so that each unpack
// does the work of two. What such tiles cannot cover goes to the SSE2 tiles.
// Internal to the codec.
#pragma once

#include <immintrin.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "codec/decoder_samples.h"
#include "codec/instruction_sets.h"
#include "codec/x86/decoder_sse2_samples.h"
#include "codec/x86/vector_helpers.h"

namespace ostrevan::detail {

struct Avx2Samples {
  static constexpr std::size_t kTileFrames = 16;

  OSTREVAN_AVX2 static void interleave(const StagedChannels& staged, const InterleavedRows& rows) noexcept {
    const std::size_t channels = staged.channel_count;
    const std::size_t frames = staged.frame_count;
    if (frames < kTileFrames || channels < 8) {
      Sse2Samples::interleave(staged, rows);
      return;
    }
    for (std::size_t frame = 0; frame < frames; frame += kTileFrames) {
      const std::size_t tile_frame = std::min(frame, frames - kTileFrames);
      for (std::size_t channel = 0; channel < channels; channel += 8)
        eight_channel_tile(staged, rows, std::min(channel, channels - 8), tile_frame);
    }
  }

  // Frames `frame` .. + 15 of channels `channel` .. + 7.
  [[gnu::always_inline]] OSTREVAN_AVX2 static void eight_channel_tile(const StagedChannels& staged,
                                                                      const InterleavedRows& rows,
                                                                      std::size_t channel,
                                                                      std::size_t frame) noexcept {
    const std::size_t stride = staged.frame_count;
    const std::int16_t* in = staged.running + channel * stride + frame;
    __m256i pairs[8], quads[8];
    for (std::size_t c = 0; c < 8; c += 2) {
      const __m256i first = load_32_unaligned(in + c * stride);
      const __m256i second = load_32_unaligned(in + (c + 1) * stride);
      pairs[c] = _mm256_unpacklo_epi16(first, second);
      pairs[c + 1] = _mm256_unpackhi_epi16(first, second);
    }
    for (std::size_t half = 0; half < 2; ++half)
      for (std::size_t p = 0; p < 2; ++p) {
        const __m256i low = pairs[4 * half + p];
        const __m256i high = pairs[4 * half + 2 + p];
        quads[4 * half + 2 * p] = _mm256_unpacklo_epi32(low, high);
        quads[4 * half + 2 * p + 1] = _mm256_unpackhi_epi32(low, high);
      }
    const __m256i offsets = _mm256_broadcastsi128_si256(load_16_unaligned(staged.offsets + channel));
    const std::size_t frame_stride = rows.frame_stride;
    std::int16_t* out = rows.first + frame * frame_stride + channel;
    std::int16_t* later = out + 8 * frame_stride;
    for (std::size_t q = 0; q < 4; ++q) {
      // Frames 2q and 2q + 1 in the lower halves, 8 + 2q and 9 + 2q in the upper.
      const __m256i even = _mm256_add_epi16(_mm256_unpacklo_epi64(quads[q], quads[4 + q]), offsets);
      const __m256i odd = _mm256_add_epi16(_mm256_unpackhi_epi64(quads[q], quads[4 + q]), offsets);
      store_16_unaligned(out, _mm256_castsi256_si128(even));
      store_16_unaligned(out + frame_stride, _mm256_castsi256_si128(odd));
      store_16_unaligned(later, _mm256_extracti128_si256(even, 1));
      store_16_unaligned(later + frame_stride, _mm256_extracti128_si256(odd, 1));
      out += 2 * frame_stride;
      later += 2 * frame_stride;
    }
  }
};

}  // namespace ostrevan::detail
