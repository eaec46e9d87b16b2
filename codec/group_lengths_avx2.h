// The lengths of the extensions in a group (a code byte and the extensions
// of its escaped codes) at each of 32 byte positions, for the AVX2 window
// parser and the AVX2 length scan. Internal to the codec.
#pragma once
#if defined(__x86_64__) || defined(__i386__)

#include <immintrin.h>

#include <cstdint>

#include "packed_stream.h"

namespace ostrevan::detail {

// The length of an extension starting at each byte: 1, 2 when the byte,
// signed, is in -7..7 (not 0), 3 when it is 0. Biased by 7 those bytes are
// 0..14, 7 for 0; every other byte, biased and held to 15, is 15.
__attribute__((target("avx2"))) inline __m256i extension_lengths(__m256i first) noexcept {
  const __m256i lengths = _mm256_setr_epi8(2, 2, 2, 2, 2, 2, 2, 3, 2, 2, 2, 2, 2, 2, 2, 1,  //
                                           2, 2, 2, 2, 2, 2, 2, 3, 2, 2, 2, 2, 2, 2, 2, 1);
  const __m256i biased = _mm256_add_epi8(first, _mm256_set1_epi8(kLargestNibbleStep));
  return _mm256_shuffle_epi8(lengths, _mm256_min_epu8(biased, _mm256_set1_epi8(2 * kLargestNibbleStep + 1)));
}

struct GroupLengths {
  __m256i first;   // of the high code's extension, 0 for a nibble
  __m256i second;  // of the low code's
};

__attribute__((target("avx2"))) inline __m256i load_32_bytes(const std::uint8_t* at) noexcept {
  return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at));
}

// For a group at each of the 32 positions from `in`. Reads in[0 .. 35].
__attribute__((target("avx2"))) inline GroupLengths group_lengths(const std::uint8_t* in) noexcept {
  const __m256i high_escape = _mm256_set1_epi8(static_cast<char>(kEscape << 4));
  const __m256i low_escape = _mm256_set1_epi8(kEscape);
  const __m256i code_byte = load_32_bytes(in);
  const __m256i high_escaped = _mm256_cmpeq_epi8(_mm256_max_epu8(code_byte, high_escape), code_byte);
  const __m256i low_escaped = _mm256_cmpeq_epi8(_mm256_and_si256(code_byte, low_escape), low_escape);
  const __m256i byte_1 = load_32_bytes(in + 1);
  const __m256i first_length = _mm256_and_si256(high_escaped, extension_lengths(byte_1));
  // The second extension starts at byte 1 + first_length: picked by the
  // two bits of first_length, moved to the top of each byte for the blends
  // (16-bit shifts, but each byte's top bit comes from its own bits).
  const __m256i odd_length = _mm256_slli_epi16(first_length, 7);
  const __m256i long_length = _mm256_slli_epi16(first_length, 6);
  const __m256i within_two = _mm256_blendv_epi8(byte_1, load_32_bytes(in + 2), odd_length);
  const __m256i beyond_two = _mm256_blendv_epi8(load_32_bytes(in + 3), load_32_bytes(in + 4), odd_length);
  const __m256i second_first_byte = _mm256_blendv_epi8(within_two, beyond_two, long_length);
  return {first_length, _mm256_and_si256(low_escaped, extension_lengths(second_first_byte))};
}

}  // namespace ostrevan::detail

#endif
