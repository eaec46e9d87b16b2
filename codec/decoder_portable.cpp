// The decoder in plain C++, for any processor: the scalar reader throughout.
#include <cmath>

#include "codec/coding_paths.h"
#include "codec/decoder_blocks.h"

namespace ostrevan::detail {
namespace {

struct Portable {
  static constexpr std::size_t kMostReadCodes = kScalarPiece;
  struct Reader {
    ParsedWindow read(const std::uint8_t* in, std::size_t codes_left, std::int16_t& running_value,
                      std::int16_t* running) noexcept {
      return read_scalar_piece(in, codes_left, running_value, running);
    }
  };

  // Channel by channel within each frame, as the plain decoder adds them.
  static constexpr std::size_t kMostBandChannels = 8;
  static void store_band(const Band& band) noexcept { store_frames(band, 0); }

  static void take_square_roots(double* magnitudes, std::size_t frames) noexcept {
    for (std::size_t frame = 0; frame < frames; ++frame) magnitudes[frame] = std::sqrt(magnitudes[frame]);
  }
};

}  // namespace

void decompress_portable(const std::uint8_t* packed, std::int16_t frame_count, std::int16_t channel_count,
                         double* values, const float* channel_scales) noexcept {
  decode_block<Portable>(packed, frame_count, channel_count, values, channel_scales);
}

}  // namespace ostrevan::detail
