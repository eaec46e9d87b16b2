// The decoder for processors with AVX2: a window parser turns the stream into
// running values, and the rows are widened, scaled and squared four doubles at
// a time.
#if defined(__x86_64__) || defined(__i386__)

#include <immintrin.h>

#include "decoder_blocks.h"
#include "decoder_paths.h"
#include "window_parsers_avx2.h"

#define OSTREVAN_AVX2 __attribute__((target("avx2")))

namespace ostrevan::detail {
namespace {

struct Avx2 {
  static constexpr std::size_t kWindow = kParseWindow;

  static ParsedWindow parse_window(const std::uint8_t* in, std::size_t window, std::int16_t& running_value,
                                   std::int16_t* running) noexcept {
    return parse_window_avx2(in, window, running_value, running);
  }

  OSTREVAN_AVX2 static void store_values(const std::int16_t* running, std::size_t count,
                                         OutputCursor& out) noexcept {
    while (count > 0) {
      const Segment segment = next_segment(out, count);
      const __m256d scale = _mm256_set1_pd(segment.scale);
      std::size_t frame = 0;
      for (; frame + 4 <= segment.length; frame += 4) {
        const __m128i values = _mm_cvtepi16_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(running + frame)));
        // The magnitudes are loaded before the row is stored: a row lies a
        // multiple of 4 KiB from the magnitude row whenever F is a multiple
        // of 512, and a load after a store at the same offset in the page
        // would wait for the store.
        const __m256d magnitudes = _mm256_loadu_pd(segment.magnitudes + frame);
        const __m256d scaled = _mm256_mul_pd(_mm256_cvtepi32_pd(values), scale);
        _mm256_storeu_pd(segment.row + frame, scaled);
        _mm256_storeu_pd(segment.magnitudes + frame, _mm256_add_pd(_mm256_mul_pd(scaled, scaled), magnitudes));
      }
      for (; frame < segment.length; ++frame) store_value(running[frame], segment, frame);
      running += segment.length;
      count -= segment.length;
      advance(out, segment.length);
    }
  }

  OSTREVAN_AVX2 static void take_square_roots(double* magnitudes, std::size_t frames) noexcept {
    std::size_t frame = 0;
    for (; frame + 4 <= frames; frame += 4)
      _mm256_storeu_pd(magnitudes + frame, _mm256_sqrt_pd(_mm256_loadu_pd(magnitudes + frame)));
    for (; frame < frames; ++frame) {
      const __m128d value = _mm_load_sd(magnitudes + frame);
      _mm_store_sd(magnitudes + frame, _mm_sqrt_sd(value, value));
    }
  }
};

}  // namespace

void decompress_avx2(const std::uint8_t* packed, std::int16_t frame_count, std::int16_t channel_count,
                     double* values, const float* channel_scales) noexcept {
  decode_block<Avx2>(packed, frame_count, channel_count, values, channel_scales);
}

}  // namespace ostrevan::detail

#endif
