// The samples output's writes on every x86 path: staged channels turned into
// frames a tile at a time, a tile being 8 channels of as many frames as a
// vector holds 16-bit lanes, transposed in registers by unpacks within each
// 128-bit half (the upper half of a 256-bit vector taking the tile's later 8
// frames, so that each unpack does the work of two), the offsets added a
// vector at a time. Written once over a vector of 16-bit lanes
// (vector_int16.h); what a tile cannot cover goes to a narrower writer, in
// the end to tiles of 4 or 2 channels of 8 frames, or the scalar way.
// Included by a path's file inside its target region (target_region.h),
// after decoder_samples.h, vector_helpers.h and vector_int16.h. Internal to
// the codec.
#pragma once

namespace ostrevan::detail {
namespace {

// Tiles cover the channels and frames, the last in each direction
// overlapping the one before it, which writes the same samples again. A tile
// takes the output's stride into a local first: a vector store may alias
// anything, and the stride read through `rows` would be read again after
// every store.

// Fewer than 8 staged channels, in tiles of 8 frames of 4 or 2 channels; a
// single channel, or fewer than 8 frames, the scalar way.
struct FewChannelTiles {
  static constexpr std::size_t kTileFrames = 8;

  static void interleave(const StagedChannels& staged, const InterleavedRows& rows) noexcept {
    const std::size_t channels = staged.channel_count;
    const std::size_t frames = staged.frame_count;
    if (frames < kTileFrames || channels < 2) {
      interleave_scalar(staged, rows);
      return;
    }
    for (std::size_t frame = 0; frame < frames; frame += kTileFrames) {
      const std::size_t tile_frame = std::min(frame, frames - kTileFrames);
      if (channels >= 4) {
        four_channel_tile(staged, rows, 0, tile_frame);
        four_channel_tile(staged, rows, channels - 4, tile_frame);
      } else {
        two_channel_tile(staged, rows, 0, tile_frame);
        two_channel_tile(staged, rows, channels - 2, tile_frame);
      }
    }
  }

  // Frames `frame` .. + 7 of channels `channel` .. + 3.
  [[gnu::always_inline]] static void four_channel_tile(const StagedChannels& staged,
                                                       const InterleavedRows& rows, std::size_t channel,
                                                       std::size_t frame) noexcept {
    const std::size_t stride = staged.frame_count;
    const std::int16_t* in = staged.running + channel * stride + frame;
    const __m128i first = load_16_unaligned(in);
    const __m128i second = load_16_unaligned(in + stride);
    const __m128i third = load_16_unaligned(in + 2 * stride);
    const __m128i fourth = load_16_unaligned(in + 3 * stride);
    const __m128i pairs[4] = {_mm_unpacklo_epi16(first, second), _mm_unpackhi_epi16(first, second),
                              _mm_unpacklo_epi16(third, fourth), _mm_unpackhi_epi16(third, fourth)};
    const __m128i offsets =
        _mm_unpacklo_epi64(load_8(staged.offsets + channel), load_8(staged.offsets + channel));
    const std::size_t frame_stride = rows.frame_stride;
    std::int16_t* out = rows.first + frame * frame_stride + channel;
    for (std::size_t p = 0; p < 2; ++p) {
      // Frames 4p .. + 3, two to a vector.
      const __m128i earlier = _mm_add_epi16(_mm_unpacklo_epi32(pairs[p], pairs[2 + p]), offsets);
      const __m128i later = _mm_add_epi16(_mm_unpackhi_epi32(pairs[p], pairs[2 + p]), offsets);
      store_8(out, earlier);
      store_8(out + frame_stride, _mm_unpackhi_epi64(earlier, earlier));
      store_8(out + 2 * frame_stride, later);
      store_8(out + 3 * frame_stride, _mm_unpackhi_epi64(later, later));
      out += 4 * frame_stride;
    }
  }

  // Frames `frame` .. + 7 of channels `channel` and + 1.
  [[gnu::always_inline]] static void two_channel_tile(const StagedChannels& staged,
                                                      const InterleavedRows& rows, std::size_t channel,
                                                      std::size_t frame) noexcept {
    const std::size_t stride = staged.frame_count;
    const std::int16_t* in = staged.running + channel * stride + frame;
    const __m128i first = load_16_unaligned(in);
    const __m128i second = load_16_unaligned(in + stride);
    std::int32_t pair;
    std::memcpy(&pair, staged.offsets + channel, sizeof pair);
    const __m128i offsets = _mm_set1_epi32(pair);
    const __m128i pairs[2] = {_mm_add_epi16(_mm_unpacklo_epi16(first, second), offsets),
                              _mm_add_epi16(_mm_unpackhi_epi16(first, second), offsets)};
    const std::size_t frame_stride = rows.frame_stride;
    std::int16_t* out = rows.first + frame * frame_stride + channel;
    for (const __m128i four_frames : pairs) {
      store_4(out, four_frames);
      store_4(out + frame_stride, _mm_shuffle_epi32(four_frames, 1));
      store_4(out + 2 * frame_stride, _mm_shuffle_epi32(four_frames, 2));
      store_4(out + 3 * frame_stride, _mm_shuffle_epi32(four_frames, 3));
      out += 4 * frame_stride;
    }
  }
};

// Tiles of 8 channels of Lanes::kLanes frames; fewer channels or frames go to
// `Narrower`.
template <class Lanes, class Narrower>
struct SampleTiles {
  using Vector = typename Lanes::Vector;
  static constexpr std::size_t kTileFrames = Lanes::kLanes;
  static constexpr int kHalves = static_cast<int>(Lanes::kLanes / 8);

  static void interleave(const StagedChannels& staged, const InterleavedRows& rows) noexcept {
    const std::size_t channels = staged.channel_count;
    const std::size_t frames = staged.frame_count;
    if (frames < kTileFrames || channels < 8) {
      Narrower::interleave(staged, rows);
      return;
    }
    for (std::size_t frame = 0; frame < frames; frame += kTileFrames) {
      const std::size_t tile_frame = std::min(frame, frames - kTileFrames);
      for (std::size_t channel = 0; channel < channels; channel += 8)
        eight_channel_tile(staged, rows, std::min(channel, channels - 8), tile_frame);
    }
  }

  // Frames `frame` .. + kTileFrames - 1 of channels `channel` .. + 7.
  [[gnu::always_inline]] static void eight_channel_tile(const StagedChannels& staged,
                                                        const InterleavedRows& rows, std::size_t channel,
                                                        std::size_t frame) noexcept {
    const std::size_t stride = staged.frame_count;
    const std::int16_t* in = staged.running + channel * stride + frame;
    // Pairs of channels, then quads, then all eight, side by side.
    Vector pairs[8], quads[8];
    for (std::size_t c = 0; c < 8; c += 2) {
      const Vector first = Lanes::load(in + c * stride);
      const Vector second = Lanes::load(in + (c + 1) * stride);
      pairs[c] = Lanes::unpack_low_16(first, second);       // frames 0..3 of each half
      pairs[c + 1] = Lanes::unpack_high_16(first, second);  // frames 4..7
    }
    for (std::size_t half = 0; half < 2; ++half)
      for (std::size_t p = 0; p < 2; ++p) {
        // Channels 4 x half .. + 3, frames 4 x p .. + 3, two frames to each half.
        const Vector low = pairs[4 * half + p];
        const Vector high = pairs[4 * half + 2 + p];
        quads[4 * half + 2 * p] = Lanes::unpack_low_32(low, high);
        quads[4 * half + 2 * p + 1] = Lanes::unpack_high_32(low, high);
      }
    const Vector offsets = Lanes::eight_in_each_half(staged.offsets + channel);
    const std::size_t frame_stride = rows.frame_stride;
    std::int16_t* out = rows.first + frame * frame_stride + channel;
    for (std::size_t q = 0; q < 4; ++q) {
      // Frames 2q and 2q + 1 of each half's eight.
      const Vector even = Lanes::add(Lanes::unpack_low_64(quads[q], quads[4 + q]), offsets);
      const Vector odd = Lanes::add(Lanes::unpack_high_64(quads[q], quads[4 + q]), offsets);
      store_halves(out + 2 * q * frame_stride, frame_stride, even, odd);
    }
  }

  // Each half's two frames, the halves 8 frames apart.
  template <int half = 0>
  [[gnu::always_inline]] static void store_halves(std::int16_t* out, std::size_t frame_stride, Vector even,
                                                  Vector odd) noexcept {
    store_16_unaligned(out + 8 * half * frame_stride, Lanes::template half_of<half>(even));
    store_16_unaligned(out + (8 * half + 1) * frame_stride, Lanes::template half_of<half>(odd));
    if constexpr (half + 1 < kHalves) store_halves<half + 1>(out, frame_stride, even, odd);
  }
};

}  // namespace
}  // namespace ostrevan::detail
