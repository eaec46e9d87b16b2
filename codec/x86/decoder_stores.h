// The vector decoders' stores, written once over a vector of doubles
// (vector_doubles.h): running values widened, scaled and squared a vector at
// a time, a band's a tile at a time; the rows alone; the magnitude row's
// square roots. Included by a path's file inside its target region
// (target_region.h), after decoder_blocks.h and vector_doubles.h. Internal to
// the codec.
#pragma once

namespace ostrevan::detail {
namespace {

template <class Doubles>
struct BandStores {
  using Vector = typename Doubles::Vector;
  static constexpr std::size_t kLanes = Doubles::kLanes;
  // Frames widened at once, and the vectors they fill.
  static constexpr std::size_t kGroupFrames = Doubles::kWidenedValues;
  static constexpr std::size_t kGroupVectors = kGroupFrames / kLanes;
  // Tiles of 8 vectors: the tile's magnitudes stay in registers across the
  // band, loaded and stored once for every band instead of once for each
  // channel. A 32-bit build has eight vector registers in all, and its tiles
  // are 4 vectors.
  static constexpr std::size_t kTileVectors = sizeof(void*) == 8 ? 8 : 4;
  static constexpr std::size_t kTileFrames = kLanes * kTileVectors;
  static_assert(kTileVectors % kGroupVectors == 0);
  // Stores that straddle cache lines cost twice: the tiles, and the rows'
  // vectors, start where a row is aligned to a whole vector.
  static constexpr std::uintptr_t kVectorBytes = sizeof(Vector);

  static std::size_t frames_to_alignment(const double* row, std::size_t frames) noexcept {
    return std::min(frames, (-reinterpret_cast<std::uintptr_t>(row) & (kVectorBytes - 1)) / sizeof(double));
  }

  static void store_band(const Band& band) noexcept {
    const std::size_t lead = frames_to_alignment(band.rows, band.frames);
    store_frames(band, 0, lead);
    std::size_t frame = lead;
    for (; frame + kTileFrames <= band.frames; frame += kTileFrames) store_tile<kTileVectors>(band, frame);
    for (; frame + kGroupFrames <= band.frames; frame += kGroupFrames) store_tile<kGroupVectors>(band, frame);
    store_frames(band, frame, band.frames);
  }

  template <std::size_t kVectors>
  static void store_tile(const Band& band, std::size_t frame) noexcept {
    double* const magnitudes = band.magnitudes + frame;
    Vector sums[kVectors];
#pragma GCC unroll 8
    for (std::size_t i = 0; i < kVectors; ++i) sums[i] = Doubles::load(magnitudes + kLanes * i);
    const std::int16_t* running = band.running + frame;
    double* row = band.rows + frame;
    for (std::size_t channel = 0; channel < band.channels; ++channel) {
      const Vector scale = Doubles::broadcast(static_cast<double>(band.channel_scales[channel]));
#pragma GCC unroll 8
      for (std::size_t group = 0; group < kVectors / kGroupVectors; ++group) {
        Vector scaled[kGroupVectors];
        Doubles::scaled(running + kGroupFrames * group, scale, scaled);
#pragma GCC unroll 8
        for (std::size_t i = 0; i < kGroupVectors; ++i) {
          const std::size_t vector = kGroupVectors * group + i;
          Doubles::store(row + kLanes * vector, scaled[i]);
          sums[vector] = Doubles::add(Doubles::multiply(scaled[i], scaled[i]), sums[vector]);
        }
      }
      running += band.frames;
      row += band.row_length;
    }
#pragma GCC unroll 8
    for (std::size_t i = 0; i < kVectors; ++i) Doubles::store(magnitudes + kLanes * i, sums[i]);
  }

  // The rows alone, segment by segment.
  static void store_rows(const std::int16_t* running, std::size_t count, OutputCursor& out) noexcept {
    while (count > 0) {
      const Segment segment = next_segment(out, count);
      store_segment(running, segment);
      running += segment.length;
      count -= segment.length;
      advance(out, segment.length);
    }
  }

  static void store_segment(const std::int16_t* running, const Segment& segment) noexcept {
    const Vector scale = Doubles::broadcast(segment.scale);
    const std::size_t lead = frames_to_alignment(segment.row, segment.length);
    std::size_t frame = 0;
    for (; frame < lead; ++frame) segment.row[frame] = running[frame] * segment.scale;
#pragma GCC unroll 2
    for (; frame + kGroupFrames <= segment.length; frame += kGroupFrames) {
      Vector scaled[kGroupVectors];
      Doubles::scaled(running + frame, scale, scaled);
#pragma GCC unroll 8
      for (std::size_t i = 0; i < kGroupVectors; ++i)
        Doubles::store(segment.row + frame + kLanes * i, scaled[i]);
    }
    for (; frame < segment.length; ++frame) segment.row[frame] = running[frame] * segment.scale;
  }

  static void take_square_roots(double* magnitudes, std::size_t frames) noexcept {
    std::size_t frame = 0;
    for (; frame + kLanes <= frames; frame += kLanes)
      Doubles::store(magnitudes + frame, Doubles::square_root(Doubles::load(magnitudes + frame)));
    for (; frame < frames; ++frame) {
      const __m128d value = _mm_load_sd(magnitudes + frame);
      _mm_store_sd(magnitudes + frame, _mm_sqrt_sd(value, value));
    }
  }
};

}  // namespace
}  // namespace ostrevan::detail
