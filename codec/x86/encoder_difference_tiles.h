// The encoder's tiles of differences, written once over a vector of 16-bit
// lanes (vector_int16.h): as many frames of a band's channels as a vector
// holds lanes (the upper half of a 256-bit vector taking frames 8 on),
// subtracted from the frames before them and turned from frames into
// channels in registers by unpacks within each 128-bit half, so that row c
// holds the tile's differences of channel c. The walk over a band is
// encoder_tiles.h. Included by a path's file inside its target region
// (target_region.h), after encoder_kernels.h and vector_int16.h. Internal to
// the codec.
#pragma once

namespace ostrevan::detail::x86 {
namespace {

template <class Lanes>
struct DifferenceTiles {
  using Vector = typename Lanes::Vector;
  static constexpr std::size_t kFrames = Lanes::kLanes;

  // Rows of frames of kWidth channels in (8, or 4 in the low 64 bits of each
  // half), rows of frames per channel out.
  template <std::size_t kWidth>
  [[gnu::always_inline]] static void transpose(Vector (&rows)[8]) noexcept {
    Vector pairs[8];
    for (int i = 0; i < 4; ++i) {
      pairs[2 * i] = Lanes::unpack_low_16(rows[2 * i], rows[2 * i + 1]);
      pairs[2 * i + 1] = Lanes::unpack_high_16(rows[2 * i], rows[2 * i + 1]);
    }
    if constexpr (kWidth == 8) {
      Vector quads[8];
      for (int half = 0; half < 2; ++half) {
        for (int i = 0; i < 2; ++i) {
          quads[4 * half + 2 * i] = Lanes::unpack_low_32(pairs[4 * half + i], pairs[4 * half + i + 2]);
          quads[4 * half + 2 * i + 1] = Lanes::unpack_high_32(pairs[4 * half + i], pairs[4 * half + i + 2]);
        }
      }
      for (int i = 0; i < 4; ++i) {
        rows[2 * i] = Lanes::unpack_low_64(quads[i], quads[i + 4]);
        rows[2 * i + 1] = Lanes::unpack_high_64(quads[i], quads[i + 4]);
      }
    } else {
      // Four channels: only the pairs from the rows' low halves hold any.
      const Vector low01 = Lanes::unpack_low_32(pairs[0], pairs[2]);
      const Vector high01 = Lanes::unpack_high_32(pairs[0], pairs[2]);
      const Vector low23 = Lanes::unpack_low_32(pairs[4], pairs[6]);
      const Vector high23 = Lanes::unpack_high_32(pairs[4], pairs[6]);
      rows[0] = Lanes::unpack_low_64(low01, low23);
      rows[1] = Lanes::unpack_high_64(low01, low23);
      rows[2] = Lanes::unpack_low_64(high01, high23);
      rows[3] = Lanes::unpack_high_64(high01, high23);
    }
  }

  // Differences of frames frame .. frame + kFrames - 1 of a band's channels,
  // laid into the rows (see encoder_tiles.h).
  template <std::size_t kWidth, bool kEveryRow>
  static void tile(const ChannelBand& band, std::size_t frame, std::int16_t* rows) noexcept {
    const std::size_t stride = band.frame_stride;
    Vector tile[8];
    Vector before = Lanes::template band_frames<kWidth>(band.samples + (frame - 1) * stride, stride);
    for (std::size_t i = 0; i < 8; ++i) {
      const Vector now = Lanes::template band_frames<kWidth>(band.samples + (frame + i) * stride, stride);
      tile[i] = Lanes::subtract(now, before);
      before = now;
    }
    transpose<kWidth>(tile);
    const std::size_t row_count = kEveryRow ? kWidth : band.row_count;
    const std::size_t first_row = kEveryRow ? 0 : band.first_row;
    for (std::size_t r = 0; r < row_count; ++r)
      Lanes::store(rows + r * band.frame_count + frame, tile[first_row + r]);
  }
};

}  // namespace
}  // namespace ostrevan::detail::x86
