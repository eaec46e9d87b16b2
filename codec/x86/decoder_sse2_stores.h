// The stores of the SSE2 and SSSE3 decoders: running values widened, scaled
// and squared two doubles to a vector, and the magnitude row's square roots.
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
  template <bool kWithMagnitudes>
  OSTREVAN_SSE2 static void store(const std::int16_t* running, std::size_t count,
                                  OutputCursor& out) noexcept {
    while (count > 0) {
      const Segment segment = next_segment(out, count);
      const __m128d scale = _mm_set1_pd(segment.scale);
      std::size_t frame = 0;
      for (; frame + 4 <= segment.length; frame += 4) {
        const __m128i values = load_8(running + frame);
        const __m128i widened = _mm_srai_epi32(_mm_unpacklo_epi16(values, values), 16);
        const __m128d scaled_low = _mm_mul_pd(_mm_cvtepi32_pd(widened), scale);
        const __m128d scaled_high = _mm_mul_pd(_mm_cvtepi32_pd(_mm_unpackhi_epi64(widened, widened)), scale);
        _mm_storeu_pd(segment.row + frame, scaled_low);
        _mm_storeu_pd(segment.row + frame + 2, scaled_high);
        if constexpr (kWithMagnitudes) {
          double* magnitudes = segment.magnitudes + frame;
          _mm_storeu_pd(magnitudes, _mm_add_pd(_mm_mul_pd(scaled_low, scaled_low), _mm_loadu_pd(magnitudes)));
          _mm_storeu_pd(magnitudes + 2,
                        _mm_add_pd(_mm_mul_pd(scaled_high, scaled_high), _mm_loadu_pd(magnitudes + 2)));
        }
      }
      for (; frame < segment.length; ++frame) {
        if constexpr (kWithMagnitudes)
          store_value(running[frame], segment, frame);
        else
          segment.row[frame] = running[frame] * segment.scale;
      }
      running += segment.length;
      count -= segment.length;
      advance(out, segment.length);
    }
  }
  OSTREVAN_SSE2 static void store_values(const std::int16_t* running, std::size_t count,
                                         OutputCursor& out) noexcept {
    store<true>(running, count, out);
  }
  OSTREVAN_SSE2 static void store_rows(const std::int16_t* running, std::size_t count,
                                       OutputCursor& out) noexcept {
    store<false>(running, count, out);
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
