#include "packed_stream.h"

namespace ostrevan {
namespace {

constexpr bool fits_nibble(int difference) noexcept {
  return difference >= -kLargestNibbleStep && difference <= kLargestNibbleStep;
}

// Writes the extension of an escaped difference at `out` and returns the
// position after it. The ladder tries the forms in the order the reader can
// tell them apart.
std::uint8_t* write_extension(std::uint8_t* out, int difference) noexcept {
  if (difference >= -kLargestOneByteStep && difference <= kLargestOneByteStep) {
    *out++ = static_cast<std::uint8_t>(difference);
  } else if (difference >= kSmallestTwoByteStep && difference <= kLargestTwoByteStep) {
    *out++ = static_cast<std::uint8_t>(difference >> kTwoByteShift);
    *out++ = static_cast<std::uint8_t>(difference & 0x7F);
  } else {
    const auto bits = static_cast<std::uint16_t>(difference);
    *out++ = kThreeByteMarker;
    *out++ = static_cast<std::uint8_t>(bits);
    *out++ = static_cast<std::uint8_t>(bits >> 8);
  }
  return out;
}

int nibble_of(int difference) noexcept {
  return fits_nibble(difference) ? difference + kNibbleBias : kEscape;
}

}  // namespace

std::size_t compress(std::int16_t channel_count, std::int16_t frame_count,
                     const std::int16_t* channel_offsets, const std::int16_t* samples,
                     std::uint8_t* packed) noexcept {
  const std::size_t codes = code_count(channel_count, frame_count);
  const auto stride = static_cast<std::size_t>(channel_count > 0 ? channel_count : 0);
  std::uint8_t* out = packed;
  std::uint8_t* code_byte = nullptr;
  std::int16_t running_value = 0;
  bool high_nibble = true;
  for (std::size_t channel = 0; channel < stride && codes != 0; ++channel) {
    const std::int16_t offset = channel_offsets[channel];
    for (std::size_t index = channel; index < codes; index += stride) {
      const std::int16_t value = wrapping_sub(samples[index], offset);
      const int difference = wrapping_sub(value, running_value);
      running_value = value;
      const int nibble = nibble_of(difference);
      if (high_nibble) {
        code_byte = out++;
        *code_byte = static_cast<std::uint8_t>(nibble << 4);
      } else {
        *code_byte = static_cast<std::uint8_t>(*code_byte | nibble);
      }
      if (nibble == kEscape) out = write_extension(out, difference);
      high_nibble = !high_nibble;
    }
  }
  // The reported length counts one byte beyond the stream; hosts rely on it.
  return static_cast<std::size_t>(out - packed) + 1;
}

}  // namespace ostrevan
