// The encoder's plain C++ path, for any processor: branch-free extension
// words, two codes per step.
#include "codec/coding_paths.h"
#include "codec/encoder_kernels.h"

namespace ostrevan::detail {

// Row c starts at rows[c * row_length] with first_frame's difference. first_frame must be at least
// 1, as each frame reads the one a stride earlier.
void difference_rows_scalar(const std::int16_t* samples, std::size_t stride, std::size_t first_frame,
                            std::size_t end_frame, std::size_t row_length, std::size_t channel_count,
                            std::int16_t* rows) noexcept {
  for (std::size_t frame = first_frame; frame < end_frame; ++frame) {
    const std::int16_t* now = samples + frame * stride;
    const std::int16_t* before = now - stride;
    for (std::size_t c = 0; c < channel_count; ++c)
      rows[c * row_length + frame - first_frame] = wrapping_sub(now[c], before[c]);
  }
}

void difference_rows_one_by_one(const ChannelBand& band, const std::int16_t* first_differences,
                                std::int16_t* rows) noexcept {
  const std::size_t frames = band.frame_count;
  // Frame 0 has no earlier frame to subtract, so the caller supplies its differences.
  for (std::size_t r = 0; r < band.row_count; ++r) rows[r * frames] = first_differences[r];
  // With 4 frames, row 1 holds frame 0 at index 4, so rows + 1 puts frame 1 at 5.
  difference_rows_scalar(band.samples + band.first_row, band.stride, 1, frames, frames, band.row_count,
                         rows + 1);
}

std::uint8_t* code_pairs(const std::int16_t* differences, std::size_t count, std::uint8_t* out) noexcept {
  // An odd count still takes a whole pair, so differences[count] must then be readable.
  for (std::size_t i = 0; i < count; i += 2) {
    const int first = differences[i];
    const int second = differences[i + 1];
    // The earlier code takes the high nibble: 3 and -2 give codes 10 and 5, byte 0xA5.
    out = store_pair(out, nibble_code(first) << 4 | nibble_code(second), extension_word(first),
                     extension_word(second));
  }
  return out;
}

const EncoderKernels kPortableKernels{2, 2 * kPairOverrun, difference_rows_one_by_one, code_pairs};

}  // namespace ostrevan::detail
