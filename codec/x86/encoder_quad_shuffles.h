// What the x86 paths of the encoder share: the SSE2 tile transposition, and
// the table of byte shuffles that put out four codes at a time.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "codec/packed_stream.h"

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

// One 16-byte entry per key, the four lengths two bits apiece, code 0 lowest.
// Byte 15 of an entry, which only ever lands in the overrun, holds the number
// of bytes the four codes occupy.
inline constexpr std::size_t kQuadEntry = 16;
inline constexpr std::size_t kQuadLengthByte = 15;

struct alignas(64) QuadShuffles {
  std::uint8_t bytes[256 * kQuadEntry];
};

constexpr QuadShuffles make_quad_shuffles() noexcept {
  QuadShuffles table{};
  for (std::size_t key = 0; key < 256; ++key) {
    std::uint8_t* entry = table.bytes + key * kQuadEntry;
    std::size_t at = 0;
    for (std::size_t code = 0; code < 4; ++code) {
      if (code % 2 == 0) entry[at++] = static_cast<std::uint8_t>(kQuadSourceCodeBytes + code / 2);
      const std::size_t length = (key >> (2 * code)) & 3;
      const std::uint8_t bytes[3] = {static_cast<std::uint8_t>(kQuadSourceFirstBytes + 2 * code),
                                     static_cast<std::uint8_t>(kQuadSourceFirstBytes + 2 * code + 1),
                                     static_cast<std::uint8_t>(kQuadSourceThirdBytes + code)};
      for (std::size_t byte = 0; byte < length; ++byte) entry[at++] = bytes[byte];
    }
    entry[kQuadLengthByte] = static_cast<std::uint8_t>(at);
    // The bytes between are overwritten by later output.
    while (at < kQuadLengthByte) entry[at++] = 0x80;
  }
  return table;
}

inline constexpr QuadShuffles kQuadShuffles = make_quad_shuffles();

// The byte offsets of the entries of the quads whose lengths `placed` holds,
// one 16-bit lane per code, each length multiplied by kKeyPlacement: bit 0 of
// a length lands in bit 7 of its lane's low byte, bit 1 in bit 7 of the high
// byte, so that a byte mask of the lanes is the keys of all the quads.
inline constexpr short kKeyPlacement = 0x4080;

constexpr std::size_t entry_of_quad(std::uint32_t keys, int quad) noexcept {
  return (keys >> (8 * quad) & 0xFF) * kQuadEntry;
}

}  // namespace x86
}  // namespace ostrevan::detail
