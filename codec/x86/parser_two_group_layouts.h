// How two groups, loaded eight bytes each into one 16-byte lane, become the
// differences of their four codes by one byte shuffle and one multiply-add:
// the tables of the AVX2 and SSSE3 parsers for every form. Internal to the
// codec.
#pragma once

#include <immintrin.h>

#include <array>
#include <cstddef>
#include <cstdint>

#include "codec/instruction_sets.h"
#include "codec/packed_stream.h"

namespace ostrevan::detail {

// How the codes of two groups are laid out for the multiply-add, keyed by
// (layout of the first << 4) | layout of the second, a layout being
// (length of the first extension << 2) | length of the second.
//
// The groups sit in one 16-byte lane, the first in bytes 0-7 and the second
// in bytes 8-15, each as its code byte's low nibble less the bias, the bytes
// that follow the code byte, and in the eighth byte (never part of a group)
// the high nibble less the bias. `shuffle` puts each code in a pair of bytes,
// `weights` says how a byte pair becomes a difference:
//   nibble code or one-byte form:  (v, -)     weights (1, 0):   v, signed
//   two-byte form:                 (b0, b1)   weights (128, 1): 128 b0 + b1
//   three-byte form:               (lo, hi)   weights (0, 0):   taken as it is
// One table puts the codes in the first eight bytes of the lane, the other
// in the last eight; the rest give zeros.
struct TwoGroupLayout {
  alignas(16) std::uint8_t shuffle[16];
  alignas(16) std::uint8_t weights[16];
};

inline constexpr std::uint8_t kZeroByte = 0x80;  // a shuffle index that gives 0
inline constexpr int kLowNibbleByte = 0;         // where a group keeps its nibble codes
inline constexpr int kHighNibbleByte = 7;
inline constexpr int kGroupBytes = 8;  // one group's share of a lane

constexpr void lay_out_code(TwoGroupLayout& layout, int at, int extension_length, int extension_start,
                            int nibble_byte) {
  std::uint8_t first = static_cast<std::uint8_t>(nibble_byte);
  std::uint8_t second = kZeroByte;
  std::uint8_t first_weight = 1;
  std::uint8_t second_weight = 0;
  switch (extension_length) {
    case 1:
      first = static_cast<std::uint8_t>(extension_start);
      break;
    case 2:
      first = static_cast<std::uint8_t>(extension_start);
      second = static_cast<std::uint8_t>(extension_start + 1);
      first_weight = 1 << kTwoByteShift;
      second_weight = 1;
      break;
    case 3:
      first = static_cast<std::uint8_t>(extension_start + 1);
      second = static_cast<std::uint8_t>(extension_start + 2);
      first_weight = 0;
      break;
    default:
      break;
  }
  layout.shuffle[at] = first;
  layout.shuffle[at + 1] = second;
  layout.weights[at] = first_weight;
  layout.weights[at + 1] = second_weight;
}

constexpr std::array<TwoGroupLayout, 256> make_two_group_layouts(int output_half) {
  std::array<TwoGroupLayout, 256> layouts{};
  for (int key = 0; key < 256; ++key) {
    TwoGroupLayout& layout = layouts[key];
    for (int byte = 0; byte < 16; ++byte) {
      layout.shuffle[byte] = kZeroByte;
      layout.weights[byte] = 0;
    }
    for (int group = 0; group < 2; ++group) {
      const int group_layout = group == 0 ? key >> 4 : key & 15;
      const int first_length = group_layout >> 2;
      const int second_length = group_layout & 3;
      const int base = kGroupBytes * group;
      const int at = kGroupBytes * output_half + 4 * group;
      lay_out_code(layout, at, first_length, base + 1, base + kHighNibbleByte);
      lay_out_code(layout, at + 2, second_length, base + 1 + first_length, base + kLowNibbleByte);
    }
  }
  return layouts;
}

inline constexpr std::array<TwoGroupLayout, 256> kLowTwoGroupLayouts = make_two_group_layouts(0);
inline constexpr std::array<TwoGroupLayout, 256> kHighTwoGroupLayouts = make_two_group_layouts(1);

// Two groups in a 16-byte lane, eight bytes from each code byte, with their
// nibble codes put in place: in each group's eight bytes the code byte
// becomes its low nibble less the bias, and the eighth byte its high nibble
// less the bias.
OSTREVAN_SSE2 inline __m128i load_two_groups_with_nibbles(const std::uint8_t* first,
                                                          const std::uint8_t* second) noexcept {
  const __m128i keep_extensions = _mm_set1_epi64x(0x00FFFFFFFFFFFF0F);
  const __m128i high_nibble = _mm_set1_epi64x(0x0F00000000000000);
  const __m128i nibble_bias = _mm_set1_epi64x(0x0700000000000007);
  const __m128i loaded = _mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(first)),
                                            _mm_loadl_epi64(reinterpret_cast<const __m128i*>(second)));
  return _mm_sub_epi8(_mm_or_si128(_mm_and_si128(loaded, keep_extensions),
                                   _mm_and_si128(_mm_slli_epi64(loaded, 56 - 4), high_nibble)),
                      nibble_bias);
}

// The differences of the codes that a two-group layout's shuffle put in byte
// pairs, by its weights; in the AVX2 form, of two such lanes.
OSTREVAN_SSSE3 inline __m128i differences(__m128i byte_pairs, __m128i weights) noexcept {
  const __m128i taken_as_is = _mm_cmpeq_epi16(weights, _mm_setzero_si128());
  return _mm_add_epi16(_mm_maddubs_epi16(weights, byte_pairs), _mm_and_si128(byte_pairs, taken_as_is));
}
OSTREVAN_AVX2 inline __m256i differences(__m256i byte_pairs, __m256i weights) noexcept {
  const __m256i taken_as_is = _mm256_cmpeq_epi16(weights, _mm256_setzero_si256());
  return _mm256_add_epi16(_mm256_maddubs_epi16(weights, byte_pairs),
                          _mm256_and_si256(byte_pairs, taken_as_is));
}

}  // namespace ostrevan::detail
