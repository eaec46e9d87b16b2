// What the x86 paths of the encoder share: the SSE2 tile transposition, and
// the table of byte shuffles that put out four codes at a time.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "codec/packed_stream.h"

namespace ostrevan::detail {

struct ChannelBand;

// The SSE2 tile transposition that every x86 path uses to turn frames into
// channels (see EncoderKernels::difference_rows).
void difference_rows_sse2(const ChannelBand& band, const std::int16_t* first_differences,
                          std::int16_t* rows) noexcept;

namespace x86 {

// Four codes (two code bytes) at a time are gathered into one 16-byte source
// and compacted with one byte shuffle, chosen by the four codes' forms. The
// source holds, for codes i = 0..3 of the four:
//
//     bytes 2i, 2i + 1   code i's extension word, low byte first: d itself for
//                        the one- and three-byte forms; for the two-byte form
//                        its second byte low and its first byte high, which
//                        is d + (d & ~0x7F)
//     bytes 8 and 12     the two code bytes
//
// The shuffle puts out code byte 0, the extensions of codes 0 and 1, code
// byte 1, the extensions of codes 2 and 3: a one-byte form's low byte, a
// two-byte form's high byte then its low one, and for a three-byte form a
// zero (an index with its top bit set), then d's low and high bytes. At most
// 14 bytes of the 16 stored.
inline constexpr std::size_t kQuadSourceCodeBytes[2] = {8, 12};
inline constexpr std::uint8_t kZeroByte = 0x80;
inline constexpr std::size_t kQuadOverrun = 16 - 2;

// A code's form in a key: two bits, code 0 lowest, the low bit set for the
// one- and three-byte forms (escaped ^ two-byte form), the high bit for a
// nibble and the one-byte form (fits_one_byte); the two bits with the high
// one flipped are the extension's length.
constexpr std::size_t extension_length(std::size_t key, std::size_t code) noexcept {
  return ((key >> (2 * code)) & 3) ^ 2;
}

// The keys of sixteen codes that are all nibbles (the low half for eight),
// which put out their code bytes and nothing else.
inline constexpr std::uint32_t kEveryCodeANibble = 0xAAAAAAAA;

// One 16-byte entry per key. Byte 15 of an entry, which only ever lands in the
// overrun, holds the number of bytes the four codes occupy.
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
      if (code % 2 == 0) entry[at++] = static_cast<std::uint8_t>(kQuadSourceCodeBytes[code / 2]);
      const auto low = static_cast<std::uint8_t>(2 * code);
      const auto high = static_cast<std::uint8_t>(2 * code + 1);
      switch (extension_length(key, code)) {
        case 1:
          entry[at++] = low;
          break;
        case 2:
          entry[at++] = high;
          entry[at++] = low;
          break;
        case 3:
          entry[at++] = kZeroByte;
          entry[at++] = low;
          entry[at++] = high;
          break;
      }
    }
    entry[kQuadLengthByte] = static_cast<std::uint8_t>(at);
    // The bytes between are overwritten by later output.
    while (at < kQuadLengthByte) entry[at++] = kZeroByte;
  }
  return table;
}

inline constexpr QuadShuffles kQuadShuffles = make_quad_shuffles();

constexpr std::size_t entry_of_quad(std::uint32_t keys, int quad) noexcept {
  return (keys >> (8 * quad) & 0xFF) * kQuadEntry;
}

}  // namespace x86
}  // namespace ostrevan::detail
