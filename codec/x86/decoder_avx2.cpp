// The decoder for processors with AVX2: runs of nibble codes are read 32 at a
// time (nibble_runs.h), the rest by the window parsers, and a band's
// rows are widened, scaled and squared four doubles at a time.
#include <immintrin.h>

#include "codec/coding_paths.h"
#include "codec/decoder_blocks.h"
#include "codec/instruction_sets.h"
#include "codec/x86/decoder_avx2_parsers.h"
#include "codec/x86/nibble_runs.h"
#include "codec/x86/vector_helpers.h"

namespace ostrevan::detail {
namespace {

// Windows of nibbles and one-byte extensions take the narrow parser. Where it
// gives up, at a run of longer extensions, the parser for every form takes
// the next windows, twice as many each time it gives up again in a row.
class NarrowFirstReader {
 public:
  ParsedWindow read(const std::uint8_t* in, std::size_t codes_left, std::int16_t& running_value,
                    std::int16_t* running) noexcept {
    if (wide_windows_left_ == 0) {
      const NarrowWindow narrow = parse_narrow_window_avx2(in, codes_left, running_value, running);
      if (narrow.given_up) {
        wide_windows_ = std::min(2 * wide_windows_ + 1, kMostWideWindows);
        wide_windows_left_ = wide_windows_;
      } else {
        wide_windows_ = 0;
      }
      if (narrow.parsed.codes > 0) return narrow.parsed;
    } else {
      --wide_windows_left_;
    }
    if (const std::size_t window = safe_window(codes_left))
      return parse_window_avx2(in, window, running_value, running);
    return read_scalar_piece(in, codes_left, running_value, running);
  }

 private:
  static constexpr int kMostWideWindows = 63;
  int wide_windows_ = 0;
  int wide_windows_left_ = 0;
};

struct Avx2 {
  using Reader = NibbleRunsFirst<NarrowFirstReader>;
  static constexpr std::size_t kMostReadCodes =
      std::max({kMostNarrowCodes, kMostAnyFormCodes, kScalarPiece, kMostRunCodes});
  // Groups of eight channels, tiles of sixteen frames: the tile's magnitudes
  // stay in four registers across the band, loaded and stored once for
  // every eight channels instead of once for each.
  static constexpr std::size_t kMostBandChannels = 8;
  static constexpr std::size_t kTileFrames = 16;

  // Four scaled values, widened to double, from the running values at `at`.
  OSTREVAN_AVX2 static __m256d four_scaled(const std::int16_t* at, __m256d scale) noexcept {
    return _mm256_mul_pd(_mm256_cvtepi32_pd(_mm_cvtepi16_epi32(load_8(at))), scale);
  }

  OSTREVAN_AVX2 static void store_band(const Band& band) noexcept {
    std::size_t frame = 0;
    for (; frame + kTileFrames <= band.frames; frame += kTileFrames) {
      double* const magnitudes = band.magnitudes + frame;
      __m256d sums[4];
      for (int i = 0; i < 4; ++i) sums[i] = _mm256_loadu_pd(magnitudes + 4 * i);
      for (std::size_t channel = 0; channel < band.channels; ++channel) {
        const __m256d scale = _mm256_set1_pd(static_cast<double>(band.channel_scales[channel]));
        const std::int16_t* const running = band.running + channel * band.frames + frame;
        double* const row = band.rows + channel * band.row_length + frame;
        for (int i = 0; i < 4; ++i) {
          const __m256d scaled = four_scaled(running + 4 * i, scale);
          _mm256_storeu_pd(row + 4 * i, scaled);
          sums[i] = _mm256_add_pd(_mm256_mul_pd(scaled, scaled), sums[i]);
        }
      }
      for (int i = 0; i < 4; ++i) _mm256_storeu_pd(magnitudes + 4 * i, sums[i]);
    }
    for (; frame + 4 <= band.frames; frame += 4) {
      __m256d sum = _mm256_loadu_pd(band.magnitudes + frame);
      for (std::size_t channel = 0; channel < band.channels; ++channel) {
        const __m256d scaled = four_scaled(band.running + channel * band.frames + frame,
                                           _mm256_set1_pd(static_cast<double>(band.channel_scales[channel])));
        _mm256_storeu_pd(band.rows + channel * band.row_length + frame, scaled);
        sum = _mm256_add_pd(_mm256_mul_pd(scaled, scaled), sum);
      }
      _mm256_storeu_pd(band.magnitudes + frame, sum);
    }
    store_frames(band, frame);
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
