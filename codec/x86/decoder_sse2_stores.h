// The stores of the SSE2 and SSSE3 decoders: running values widened, scaled
// and squared two doubles to a vector, a band's a tile at a time, and the
// magnitude row's square roots.
// Internal to the codec.
#pragma once

#include <immintrin.h>

#include <cstddef>
#include <cstdint>

#include "codec/decoder_blocks.h"
#include "codec/instruction_sets.h"
#include "codec/x86/vector_helpers.h"

namespace ostrevan::detail {

struct Sse2Stores {
  // Tiles of 16 frames: the tile's magnitudes stay in eight registers across
  // the band, loaded and stored once for every band instead of once for each
  // channel. A 32-bit build has eight vector registers in all, and its tiles
  // are 8 frames.
  static constexpr int kTileVectors = sizeof(void*) == 8 ? 8 : 4;
  static constexpr std::size_t kTileFrames = 2 * kTileVectors;

  // The tiles start where the first row is 16-byte aligned (every row is,
  // when F is even): stores that straddle cache lines cost twice.
  OSTREVAN_SSE2 static void store_band(const Band& band) noexcept {
    const std::size_t lead =
        std::min(band.frames, (-reinterpret_cast<std::uintptr_t>(band.rows) & 15) / sizeof(double));
    store_frames(band, 0, lead);
    std::size_t frame = lead;
    for (; frame + kTileFrames <= band.frames; frame += kTileFrames) store_tile(band, frame);
    store_frames(band, frame, band.frames);
  }

  OSTREVAN_SSE2 static void store_tile(const Band& band, std::size_t frame) noexcept {
    double* const magnitudes = band.magnitudes + frame;
    __m128d sums[kTileVectors];
    for (int i = 0; i < kTileVectors; ++i) sums[i] = _mm_loadu_pd(magnitudes + 2 * i);
    const std::int16_t* running = band.running + frame;
    double* row = band.rows + frame;
    for (std::size_t channel = 0; channel < band.channels; ++channel) {
      const __m128d scale = _mm_set1_pd(static_cast<double>(band.channel_scales[channel]));
#pragma GCC unroll 2
      for (int eight = 0; eight < kTileVectors / 4; ++eight) {
        const __m128i values = load_16_unaligned(running + 8 * eight);
        // Widened to 32 bits with their signs: each value in a lane's top half, shifted down.
        const __m128i first_four = _mm_srai_epi32(_mm_unpacklo_epi16(values, values), 16);
        const __m128i last_four = _mm_srai_epi32(_mm_unpackhi_epi16(values, values), 16);
        const __m128d scaled[4] = {
            _mm_mul_pd(_mm_cvtepi32_pd(first_four), scale),
            _mm_mul_pd(_mm_cvtepi32_pd(_mm_unpackhi_epi64(first_four, first_four)), scale),
            _mm_mul_pd(_mm_cvtepi32_pd(last_four), scale),
            _mm_mul_pd(_mm_cvtepi32_pd(_mm_unpackhi_epi64(last_four, last_four)), scale)};
        for (int i = 0; i < 4; ++i) {
          _mm_storeu_pd(row + 8 * eight + 2 * i, scaled[i]);
          sums[4 * eight + i] = _mm_add_pd(_mm_mul_pd(scaled[i], scaled[i]), sums[4 * eight + i]);
        }
      }
      running += band.frames;
      row += band.row_length;
    }
    for (int i = 0; i < kTileVectors; ++i) _mm_storeu_pd(magnitudes + 2 * i, sums[i]);
  }

  // The rows alone, segment by segment.
  OSTREVAN_SSE2 static void store_rows(const std::int16_t* running, std::size_t count,
                                       OutputCursor& out) noexcept {
    while (count > 0) {
      const Segment segment = next_segment(out, count);
      const __m128d scale = _mm_set1_pd(segment.scale);
      std::size_t frame = 0;
      for (; frame + 4 <= segment.length; frame += 4) {
        const __m128i values = load_8(running + frame);
        const __m128i widened = _mm_srai_epi32(_mm_unpacklo_epi16(values, values), 16);
        _mm_storeu_pd(segment.row + frame, _mm_mul_pd(_mm_cvtepi32_pd(widened), scale));
        _mm_storeu_pd(segment.row + frame + 2,
                      _mm_mul_pd(_mm_cvtepi32_pd(_mm_unpackhi_epi64(widened, widened)), scale));
      }
      for (; frame < segment.length; ++frame) segment.row[frame] = running[frame] * segment.scale;
      running += segment.length;
      count -= segment.length;
      advance(out, segment.length);
    }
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
