// The encoder's plain C++ path, for any processor: branch-free extension
// words, two codes per step.
#include "codec/coding_paths.h"
#include "codec/encoder_kernels.h"

namespace ostrevan::detail {

void difference_row(const std::int16_t* channel, std::size_t frame_stride, std::size_t first_frame,
                    std::size_t end_frame, std::int16_t* row) noexcept {
  if (frame_stride == 1) {
    // Adjacent samples let each index name its own neighbour. The subtraction wraps modulo 65536,
    // so a step from 32767 to -32768 is stored as 1.
    for (std::size_t frame = first_frame; frame < end_frame; ++frame)
      row[frame - first_frame] = wrapping_sub(channel[frame], channel[frame - 1]);
    return;
  }
  for (std::size_t frame = first_frame; frame < end_frame; ++frame)
    row[frame - first_frame] =
        wrapping_sub(channel[frame * frame_stride], channel[(frame - 1) * frame_stride]);
}

void difference_rows_one_by_one(const ChannelBand& band, const std::int16_t* first_differences,
                                std::int16_t* rows) noexcept {
  const std::size_t frames = band.frame_count;
  const std::int16_t* first_channel = band.samples + band.first_row * band.channel_stride;
  // Row r counts from first_row, not from the band's first channel; its first element has no
  // earlier frame to subtract.
  for (std::size_t r = 0; r < band.row_count; ++r) rows[r * frames] = first_differences[r];
  // Channel after channel where each one's samples are adjacent; otherwise
  // frame after frame, which reads interleaved samples in the order they lie.
  if (band.frame_stride == 1) {
    // The + 1 skips the first difference stored above, because difference_row puts frame 1 at
    // index 0 of the row it is given.
    for (std::size_t r = 0; r < band.row_count; ++r)
      difference_row(first_channel + r * band.channel_stride, 1, 1, frames, rows + r * frames + 1);
    return;
  }
  for (std::size_t frame = 1; frame < frames; ++frame) {
    const std::int16_t* now = first_channel + frame * band.frame_stride;
    const std::int16_t* before = now - band.frame_stride;
    for (std::size_t r = 0; r < band.row_count; ++r)
      rows[r * frames + frame] = wrapping_sub(now[r * band.channel_stride], before[r * band.channel_stride]);
  }
}

std::uint8_t* code_pairs(const std::int16_t* differences, std::size_t count, std::uint8_t* out) noexcept {
  for (std::size_t i = 0; i < count; i += 2) {
    const int first = differences[i];
    const int second = differences[i + 1];
    // Differences 3 and -200 give nibbles 10 and 15, so code byte 0xAF; the first word has length
    // 0, the second adds 0xFE 0x38, and out moves on by 3.
    out = store_pair(out, nibble_code(first) << 4 | nibble_code(second), extension_word(first),
                     extension_word(second));
  }
  return out;
}

// Eight codes must follow each two-code batch: they produce at least four code bytes, enough to
// overwrite the four that store_pair may write too far.
const EncoderKernels kPortableKernels{2, 2 * kPairOverrun, difference_rows_one_by_one, code_pairs};

}  // namespace ostrevan::detail
