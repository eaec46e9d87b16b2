// Groups at every position, 32 at a time, for the AVX2 decoder's parser for
// every form and the AVX2 extent scan: the lengths of a group's extensions,
// and steps doubled from code byte to code byte. Internal to the codec.
#pragma once

#include <immintrin.h>

#include <cstddef>
#include <cstdint>

#include "codec/instruction_sets.h"
#include "codec/packed_stream.h"
#include "codec/x86/vector_helpers.h"

namespace ostrevan::detail {

// The length of an extension starting at each byte: 1, 2 when the byte,
// signed, is in -7..7 (not 0), 3 when it is 0. Biased by 7 those bytes are
// 0..14, 7 for 0; every other byte, biased and held to 15, is 15.
OSTREVAN_AVX2 inline __m256i extension_lengths(__m256i first) noexcept {
  const __m256i lengths = _mm256_setr_epi8(2, 2, 2, 2, 2, 2, 2, 3, 2, 2, 2, 2, 2, 2, 2, 1,  //
                                           2, 2, 2, 2, 2, 2, 2, 3, 2, 2, 2, 2, 2, 2, 2, 1);
  const __m256i biased = _mm256_add_epi8(first, _mm256_set1_epi8(kLargestNibbleStep));
  return _mm256_shuffle_epi8(lengths, _mm256_min_epu8(biased, _mm256_set1_epi8(2 * kLargestNibbleStep + 1)));
}

struct GroupLengths {
  __m256i first;   // of the high code's extension, 0 for a nibble
  __m256i second;  // of the low code's
};

// For a group at each of the 32 positions from `in`. Reads in[0 .. 35].
OSTREVAN_AVX2 inline GroupLengths group_lengths(const std::uint8_t* in) noexcept {
  const __m256i high_escape = _mm256_set1_epi8(static_cast<char>(kEscape << 4));
  const __m256i low_escape = _mm256_set1_epi8(kEscape);
  const __m256i code_byte = load_32_unaligned(in);
  const __m256i high_escaped = _mm256_cmpeq_epi8(_mm256_max_epu8(code_byte, high_escape), code_byte);
  const __m256i low_escaped = _mm256_cmpeq_epi8(_mm256_and_si256(code_byte, low_escape), low_escape);
  const __m256i byte_1 = load_32_unaligned(in + 1);
  const __m256i first_length = _mm256_and_si256(high_escaped, extension_lengths(byte_1));
  // The second extension starts at byte 1 + first_length: picked by the
  // two bits of first_length, moved to the top of each byte for the blends
  // (16-bit shifts, but each byte's top bit comes from its own bits).
  const __m256i odd_length = _mm256_slli_epi16(first_length, 7);
  const __m256i long_length = _mm256_slli_epi16(first_length, 6);
  const __m256i within_two = _mm256_blendv_epi8(byte_1, load_32_unaligned(in + 2), odd_length);
  const __m256i beyond_two =
      _mm256_blendv_epi8(load_32_unaligned(in + 3), load_32_unaligned(in + 4), odd_length);
  const __m256i second_first_byte = _mm256_blendv_epi8(within_two, beyond_two, long_length);
  return {first_length, _mm256_and_si256(low_escaped, extension_lengths(second_first_byte))};
}

// The step from a group at each of the 32 positions to the next code byte.
OSTREVAN_AVX2 inline __m256i group_steps(const GroupLengths& lengths) noexcept {
  return _mm256_add_epi8(_mm256_add_epi8(_mm256_set1_epi8(1), lengths.first), lengths.second);
}

// Steps over twice as many code bytes, steps[i] + steps[i + steps[i]], by the
// lookahead (steps here are below 16). `count` is a multiple of 16; reads
// steps[0 .. count + 15]; `steps` and `doubled` are 32-byte aligned.
OSTREVAN_AVX2 inline void double_steps(const std::uint8_t* steps, std::size_t count,
                                       std::uint8_t* doubled) noexcept {
  std::size_t i = 0;
  for (; i + 32 <= count; i += 32) {
    const __m256i here = load_32_aligned(steps + i);
    const __m256i next = load_32_unaligned(steps + i + 16);
    store_32_aligned(doubled + i, _mm256_add_epi8(here, look_up(here, next, lookahead(here))));
  }
  if (i < count) {
    const __m128i here = load_16_aligned(steps + i);
    const __m128i next = load_16_aligned(steps + i + 16);
    store_16_aligned(doubled + i, _mm_add_epi8(here, look_up(here, next, lookahead(here))));
  }
}

}  // namespace ostrevan::detail
