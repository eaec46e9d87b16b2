// The decoder in plain C++, for any processor: the scalar reader throughout.
#include <cmath>

#include "codec/coding_paths.h"
#include "codec/decoder_blocks.h"

namespace ostrevan::detail {
namespace {

struct Portable {
  static constexpr std::size_t kMostReadCodes = kScalarPiece;
  struct Reader {
    ParsedWindow read(const std::uint8_t* in, const ReadLimit& limit, std::int16_t& running_value,
                      std::int16_t* running) noexcept {
      return read_scalar_piece(in, limit, running_value, running);
    }
  };

  template <bool kWithMagnitudes>
  static void store(const std::int16_t* running, std::size_t count, OutputCursor& out) noexcept {
    while (count > 0) {
      const Segment segment = next_segment(out, count);
      for (std::size_t frame = 0; frame < segment.length; ++frame) {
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
  static void store_values(const std::int16_t* running, std::size_t count, OutputCursor& out) noexcept {
    store<true>(running, count, out);
  }
  static void store_rows(const std::int16_t* running, std::size_t count, OutputCursor& out) noexcept {
    store<false>(running, count, out);
  }

  static void take_square_roots(double* magnitudes, std::size_t frames) noexcept {
    for (std::size_t frame = 0; frame < frames; ++frame) magnitudes[frame] = std::sqrt(magnitudes[frame]);
  }

  static void interleave(const StagedChannels& staged, const InterleavedRows& rows) noexcept {
    interleave_scalar(staged, rows);
  }
};

}  // namespace

void decompress_portable(const std::uint8_t* packed, std::int16_t frame_count, std::int16_t channel_count,
                         double* values, const float* channel_scales) noexcept {
  PathDecoder<Portable>::decompress(packed, frame_count, channel_count, values, channel_scales);
}

Status decode_values_portable(std::span<const std::uint8_t> packed, std::size_t channel_count,
                              std::size_t frame_count, const float* channel_scales, double* values,
                              MagnitudeRow magnitude_row) noexcept {
  return PathDecoder<Portable>::values(packed, channel_count, frame_count, channel_scales, values,
                                       magnitude_row);
}

Status decode_samples_portable(std::span<const std::uint8_t> packed, std::size_t channel_count,
                               std::size_t frame_count, const std::int16_t* channel_offsets,
                               std::int16_t* samples) noexcept {
  return PathDecoder<Portable>::samples(packed, channel_count, frame_count, channel_offsets, samples);
}

}  // namespace ostrevan::detail
