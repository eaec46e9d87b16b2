// What the x86 paths of the encoder share.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "../packed_stream.h"

namespace ostrevan::detail {

// The SSE2 tile transposition that every x86 path uses to turn frames into
// channels (see EncoderKernels::difference_rows).
void difference_rows_sse2(const std::int16_t* samples, std::size_t stride, std::size_t frame_count,
                          std::size_t channel_count, const std::int16_t* first_differences,
                          std::int16_t* rows) noexcept;

namespace x86 {

// Four codes (two code bytes) at a time are gathered into one 16-byte source
// and compacted with one byte shuffle, chosen by the four extension lengths.
// The source holds, for codes i = 0..3 of the four:
//
//     bytes  0..7    b0 and b1 of code i at 2i and 2i + 1
//     bytes  8..11   b2 of code i at 8 + i
//     bytes 12..13   the two code bytes
//
// The shuffle puts out: code byte 0, the extensions of codes 0 and 1, code
// byte 1, the extensions of codes 2 and 3; at most 14 bytes of the 16 stored.
inline constexpr std::size_t kQuadSourceFirstBytes = 0;
inline constexpr std::size_t kQuadSourceThirdBytes = 8;
inline constexpr std::size_t kQuadSourceCodeBytes = 12;
inline constexpr std::size_t kQuadOverrun = 16 - 2;

struct alignas(16) QuadShuffle {
  std::uint8_t source_of[16];
};

// Keyed by the four lengths, two bits each, code 0 lowest.
constexpr std::array<QuadShuffle, 256> make_quad_shuffles() noexcept {
  std::array<QuadShuffle, 256> table{};
  for (std::size_t key = 0; key < table.size(); ++key) {
    QuadShuffle& entry = table[key];
    std::size_t at = 0;
    for (std::size_t code = 0; code < 4; ++code) {
      if (code % 2 == 0) entry.source_of[at++] = static_cast<std::uint8_t>(kQuadSourceCodeBytes + code / 2);
      const std::size_t length = (key >> (2 * code)) & 3;
      const std::uint8_t bytes[3] = {static_cast<std::uint8_t>(kQuadSourceFirstBytes + 2 * code),
                                     static_cast<std::uint8_t>(kQuadSourceFirstBytes + 2 * code + 1),
                                     static_cast<std::uint8_t>(kQuadSourceThirdBytes + code)};
      for (std::size_t byte = 0; byte < length; ++byte) entry.source_of[at++] = bytes[byte];
    }
    // The bytes after the four codes are overwritten by later output.
    while (at < 16) entry.source_of[at++] = 0x80;
  }
  return table;
}

// The bytes that four codes occupy, by the same key; a table of its own, so
// that it stays in the first level cache beside the input.
constexpr std::array<std::uint8_t, 256> make_quad_lengths() noexcept {
  std::array<std::uint8_t, 256> table{};
  for (std::size_t key = 0; key < table.size(); ++key)
    table[key] = static_cast<std::uint8_t>(2 + (key & 3) + (key >> 2 & 3) + (key >> 4 & 3) + (key >> 6));
  return table;
}

inline constexpr std::array<QuadShuffle, 256> kQuadShuffles = make_quad_shuffles();
inline constexpr std::array<std::uint8_t, 256> kQuadLengths = make_quad_lengths();

}  // namespace x86
}  // namespace ostrevan::detail
