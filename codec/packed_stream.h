// Ostrevan's packed sample stream: the codec's chief header, with the names
// of the format's constants and its arithmetic. The C++ API that it brings
// in is <ostrevan/codec.h>, the installed header.
//
// A block is K channels (channel_count) of F values (frame_count), N = K x F
// codes in all, channel after channel, each the difference from a running
// value that wraps modulo 65536: a 4-bit code for -7..7, two to a code byte,
// or the escape and a one-, two- or three-byte extension after the code byte.
// The stream has no header, count or length; it makes sense only with the
// counts it was written with. docs/FORMAT.md describes it byte by byte, with
// the test vectors every build is held to; the constants below are its names.
#pragma once

#include <cstddef>
#include <cstdint>

#include "ostrevan/codec.h"

namespace ostrevan {

inline constexpr int kNibbleBias = 7;            // nibble code = d + kNibbleBias
inline constexpr int kEscape = 15;               // nibble code announcing an extension
inline constexpr int kLargestNibbleStep = 7;     // |d| <= 7 fits a nibble
inline constexpr int kLargestOneByteStep = 127;  // |d| <= 127: one-byte form
inline constexpr int kSmallestTwoByteStep = -896;
inline constexpr int kLargestTwoByteStep = 1023;
inline constexpr int kTwoByteShift = 7;  // b0 = d >> 7, b1 = d & 0x7F
inline constexpr std::uint8_t kThreeByteMarker = 0x00;
inline constexpr int kLongestExtension = 3;

// The running value's arithmetic: every sum wraps modulo 65536 into the
// signed 16-bit range.
constexpr std::int16_t wrap16(std::int32_t value) noexcept {
  return static_cast<std::int16_t>(static_cast<std::uint16_t>(value));
}
constexpr std::int16_t wrapping_add(std::int16_t a, std::int32_t b) noexcept {
  return wrap16(static_cast<std::int32_t>(a) + b);
}
constexpr std::int16_t wrapping_sub(std::int16_t a, std::int16_t b) noexcept {
  return wrap16(static_cast<std::int32_t>(a) - b);
}

// The reader's rule: the first byte of an extension alone tells its length.
constexpr int extension_length(std::uint8_t first_byte) noexcept {
  if (first_byte == kThreeByteMarker) return 3;
  const auto b0 = static_cast<std::int8_t>(first_byte);
  return (b0 >= -kLargestNibbleStep && b0 <= kLargestNibbleStep) ? 2 : 1;
}

// N = K x F, never narrowed to 16 bits; 0 when either count is not positive.
constexpr std::size_t code_count(std::int16_t channel_count, std::int16_t frame_count) noexcept {
  if (channel_count <= 0 || frame_count <= 0) return 0;
  return static_cast<std::size_t>(channel_count) * static_cast<std::size_t>(frame_count);
}

}  // namespace ostrevan
