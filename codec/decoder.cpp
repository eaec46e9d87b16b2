#include <cmath>

#include "packed_stream.h"

namespace ostrevan {
namespace {

struct Extension {
  int difference;
  int length;
};

// The reader's rule: the first byte alone picks the form.
Extension read_extension(const std::uint8_t* in) noexcept {
  const auto b0 = static_cast<std::int8_t>(in[0]);
  if (in[0] == kThreeByteMarker) {
    const auto bits = static_cast<std::uint16_t>(in[1] | (in[2] << 8));
    return {static_cast<std::int16_t>(bits), 3};
  }
  if (b0 >= -kLargestNibbleStep && b0 <= kLargestNibbleStep) {
    return {b0 * (1 << kTwoByteShift) + static_cast<std::int8_t>(in[1]), 2};
  }
  return {b0, 1};
}

}  // namespace

void decompress(const std::uint8_t* packed, std::int16_t frame_count, std::int16_t channel_count,
                double* values, const float* channel_scales) noexcept {
  if (frame_count <= 0 || channel_count < 0) return;
  const auto frames = static_cast<std::size_t>(frame_count);
  const auto channels = static_cast<std::size_t>(channel_count);
  double* magnitudes = values + channels * frames;
  const std::uint8_t* in = packed;
  std::int16_t running_value = 0;
  int held_nibble = 0;
  bool high_nibble = true;
  for (std::size_t channel = 0; channel < channels; ++channel) {
    const double scale = channel_scales[channel];
    double* row = values + channel * frames;
    for (std::size_t frame = 0; frame < frames; ++frame) {
      int nibble;
      if (high_nibble) {
        const std::uint8_t code_byte = *in++;
        nibble = code_byte >> 4;
        held_nibble = code_byte & 0x0F;
      } else {
        nibble = held_nibble;
      }
      high_nibble = !high_nibble;
      if (nibble == kEscape) {
        const Extension extension = read_extension(in);
        in += extension.length;
        running_value = wrapping_add(running_value, extension.difference);
      } else {
        running_value = wrapping_add(running_value, nibble - kNibbleBias);
      }
      const double scaled = running_value * scale;
      row[frame] = scaled;
      magnitudes[frame] = scaled * scaled + magnitudes[frame];
    }
  }
  for (std::size_t frame = 0; frame < frames; ++frame) magnitudes[frame] = std::sqrt(magnitudes[frame]);
}

}  // namespace ostrevan
