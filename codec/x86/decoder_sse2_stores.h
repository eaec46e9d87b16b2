// The stores of the SSE2 and SSSE3 decoders: a band's values
// widened, scaled and squared two doubles to a vector, and the magnitude
// row's square roots. Internal to the codec.
#pragma once

#include <immintrin.h>

#include <cstddef>
#include <cstdint>

#include "codec/decoder_blocks.h"
#include "codec/instruction_sets.h"
#include "codec/x86/vector_helpers.h"

namespace ostrevan::detail {

struct Sse2Stores {
  // Groups of eight channels, tiles of eight frames: the tile's magnitudes
  // stay in four registers across the band, loaded and stored once for
  // every eight channels instead of once for each.
  static constexpr std::size_t kMostBandChannels = 8;
  static constexpr std::size_t kTileFrames = 8;

  OSTREVAN_SSE2 static void store_band(const Band& band) noexcept {
    std::size_t frame = 0;
    for (; frame + kTileFrames <= band.frames; frame += kTileFrames) {
      double* const magnitudes = band.magnitudes + frame;
      __m128d sums[4];
      for (int i = 0; i < 4; ++i) sums[i] = _mm_loadu_pd(magnitudes + 2 * i);
      for (std::size_t channel = 0; channel < band.channels; ++channel) {
        const __m128d scale = _mm_set1_pd(static_cast<double>(band.channel_scales[channel]));
        const __m128i running = load_16_unaligned(band.running + channel * band.frames + frame);
        // Widened to 32 bits with their signs: each value in a lane's top half, shifted down.
        const __m128i first_four = _mm_srai_epi32(_mm_unpacklo_epi16(running, running), 16);
        const __m128i last_four = _mm_srai_epi32(_mm_unpackhi_epi16(running, running), 16);
        const __m128d scaled[4] = {
            _mm_mul_pd(_mm_cvtepi32_pd(first_four), scale),
            _mm_mul_pd(_mm_cvtepi32_pd(_mm_unpackhi_epi64(first_four, first_four)), scale),
            _mm_mul_pd(_mm_cvtepi32_pd(last_four), scale),
            _mm_mul_pd(_mm_cvtepi32_pd(_mm_unpackhi_epi64(last_four, last_four)), scale)};
        double* const row = band.rows + channel * band.row_length + frame;
        for (int i = 0; i < 4; ++i) {
          _mm_storeu_pd(row + 2 * i, scaled[i]);
          sums[i] = _mm_add_pd(_mm_mul_pd(scaled[i], scaled[i]), sums[i]);
        }
      }
      for (int i = 0; i < 4; ++i) _mm_storeu_pd(magnitudes + 2 * i, sums[i]);
    }
    store_frames(band, frame);
  }

  OSTREVAN_SSE2 static void take_square_roots(double* magnitudes, std::size_t frames) noexcept {
    std::size_t frame = 0;
    for (; frame + 2 <= frames; frame += 2)
      _mm_storeu_pd(magnitudes + frame, _mm_sqrt_pd(_mm_loadu_pd(magnitudes + frame)));
    for (; frame < frames; ++frame) {
      const __m128d value = _mm_load_sd(magnitudes + frame);
      _mm_store_sd(magnitudes + frame, _mm_sqrt_sd(value, value));
    }
  }
};

}  // namespace ostrevan::detail
