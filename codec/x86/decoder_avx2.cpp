// The decoder for processors with AVX2: a window parser turns the stream into
// running values, and the rows are widened, scaled and squared four doubles at
// a time, a band's a tile at a time.
#include <immintrin.h>

#include <cstring>

#include "codec/coding_path_template.h"
#include "codec/decoder_blocks.h"
#include "codec/instruction_sets.h"
#include "codec/x86/decoder_avx2_parsers.h"
#include "codec/x86/decoder_avx2_samples.h"
#include "codec/x86/narrow_first_reader.h"
#include "codec/x86/nibble_runs.h"
#include "codec/x86/vector_helpers.h"

namespace ostrevan::detail {
namespace {

struct Avx2 : Avx2Samples {
  using Reader =
      NibbleRunsFirst<NarrowFirstReader<parse_narrow_window_avx2, parse_window_avx2, kAvx2AnyFormWindow>>;
  static constexpr std::size_t kMostReadCodes =
      std::max({kMostNarrowCodes, kMostAvx2AnyFormCodes, kScalarPiece, kMostRunCodes});

  // Tiles of 32 frames: the tile's magnitudes stay in eight registers across
  // the band, loaded and stored once for every band instead of once for each
  // channel. A 32-bit build has eight vector registers in all, and its tiles
  // are 16 frames.
  static constexpr int kTileVectors = sizeof(void*) == 8 ? 8 : 4;
  static constexpr std::size_t kTileFrames = 4 * kTileVectors;

  // Stores that straddle cache lines cost twice: the tiles start where the
  // first row is 32-byte aligned (every row is, when F is a multiple of 4).
  OSTREVAN_AVX2 static void store_band(const Band& band) noexcept {
    const std::size_t lead =
        std::min(band.frames, (-reinterpret_cast<std::uintptr_t>(band.rows) & 31) / sizeof(double));
    store_frames(band, 0, lead);
    std::size_t frame = lead;
    for (; frame + kTileFrames <= band.frames; frame += kTileFrames) store_tile<kTileVectors>(band, frame);
    for (; frame + 4 <= band.frames; frame += 4) store_tile<1>(band, frame);
    store_frames(band, frame, band.frames);
  }

  template <int kVectors>
  OSTREVAN_AVX2 static void store_tile(const Band& band, std::size_t frame) noexcept {
    double* const magnitudes = band.magnitudes + frame;
    __m256d sums[kVectors];
#pragma GCC unroll 8
    for (int i = 0; i < kVectors; ++i) sums[i] = _mm256_loadu_pd(magnitudes + 4 * i);
    const std::int16_t* running = band.running + frame;
    double* row = band.rows + frame;
    for (std::size_t channel = 0; channel < band.channels; ++channel) {
      const double scale = band.channel_scales[channel];
#pragma GCC unroll 8
      for (int i = 0; i < kVectors; ++i) {
        const __m256d scaled = four_scaled(running + 4 * i, scale);
        _mm256_storeu_pd(row + 4 * i, scaled);
        sums[i] = _mm256_add_pd(_mm256_mul_pd(scaled, scaled), sums[i]);
      }
      running += band.frames;
      row += band.row_length;
    }
#pragma GCC unroll 8
    for (int i = 0; i < kVectors; ++i) _mm256_storeu_pd(magnitudes + 4 * i, sums[i]);
  }

  OSTREVAN_AVX2 static void store_rows(const std::int16_t* running, std::size_t count,
                                       OutputCursor& out) noexcept {
    while (count > 0) {
      const Segment segment = next_segment(out, count);
      store_segment(RowStore{running, segment}, segment);
      running += segment.length;
      count -= segment.length;
      advance(out, segment.length);
    }
  }

  // Stores that straddle cache lines cost twice: a segment's values go four at
  // a time where its row is 32-byte aligned, and two or one at a time before
  // and after.
  template <class Store>
  OSTREVAN_AVX2 static void store_segment(const Store& store, const Segment& segment) noexcept {
    const std::size_t lead =
        std::min(segment.length, (-reinterpret_cast<std::uintptr_t>(segment.row) & 31) / sizeof(double));
    std::size_t frame = 0;
    if (lead >= 2) {
      store.two(frame);
      frame += 2;
    }
    if (frame < lead) store.one(frame++);
#pragma GCC unroll 2
    for (; frame + 4 <= segment.length; frame += 4) store.four(frame);
    if (frame + 2 <= segment.length) {
      store.two(frame);
      frame += 2;
    }
    if (frame < segment.length) store.one(frame);
  }

  // Scaled values, widened to double, from the running values at `at`.
  OSTREVAN_AVX2 static __m256d four_scaled(const std::int16_t* at, double scale) noexcept {
    const __m128i values = _mm_cvtepi16_epi32(load_8(at));
    return _mm256_mul_pd(_mm256_cvtepi32_pd(values), _mm256_set1_pd(scale));
  }
  OSTREVAN_AVX2 static __m128d two_scaled(const std::int16_t* at, double scale) noexcept {
    std::int32_t pair;
    std::memcpy(&pair, at, sizeof pair);
    const __m128i values = _mm_cvtepi16_epi32(_mm_cvtsi32_si128(pair));
    return _mm_mul_pd(_mm_cvtepi32_pd(values), _mm_set1_pd(scale));
  }

  struct RowStore {
    const std::int16_t* running;
    const Segment& segment;
    OSTREVAN_AVX2 void four(std::size_t frame) const noexcept {
      _mm256_storeu_pd(segment.row + frame, four_scaled(running + frame, segment.scale));
    }
    OSTREVAN_AVX2 void two(std::size_t frame) const noexcept {
      _mm_storeu_pd(segment.row + frame, two_scaled(running + frame, segment.scale));
    }
    void one(std::size_t frame) const noexcept { segment.row[frame] = running[frame] * segment.scale; }
  };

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

const CodingPath kAvx2Path = coding_path<Avx2>(InstructionSet::avx2, "avx2", kAvx2Kernels, scan_extent_avx2);

}  // namespace ostrevan::detail
