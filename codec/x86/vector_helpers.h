// The vector steps that more than one path takes, each written once. Internal
// to the codec; every function here is inlined into a path of the same or a
// richer instruction set.
//
// Loads and stores: the number is bytes; an aligned one needs an address that
// is a multiple of it, an unaligned one any address.
#pragma once

#include <immintrin.h>

#include <cstring>

#include "codec/instruction_sets.h"

namespace ostrevan::detail {

OSTREVAN_SSE2 inline __m128i load_8(const void* at) noexcept {
  return _mm_loadl_epi64(static_cast<const __m128i*>(at));
}
OSTREVAN_SSE2 inline void store_4(void* at, __m128i value) noexcept {
  const int low = _mm_cvtsi128_si32(value);
  std::memcpy(at, &low, sizeof low);
}
OSTREVAN_SSE2 inline void store_8(void* at, __m128i value) noexcept {
  _mm_storel_epi64(static_cast<__m128i*>(at), value);
}
OSTREVAN_SSE2 inline __m128i load_16_unaligned(const void* at) noexcept {
  return _mm_loadu_si128(static_cast<const __m128i*>(at));
}
OSTREVAN_SSE2 inline __m128i load_16_aligned(const void* at) noexcept {
  return _mm_load_si128(static_cast<const __m128i*>(at));
}
OSTREVAN_SSE2 inline void store_16_unaligned(void* at, __m128i value) noexcept {
  _mm_storeu_si128(static_cast<__m128i*>(at), value);
}
OSTREVAN_SSE2 inline void store_16_aligned(void* at, __m128i value) noexcept {
  _mm_store_si128(static_cast<__m128i*>(at), value);
}
OSTREVAN_AVX2 inline __m256i load_32_unaligned(const void* at) noexcept {
  return _mm256_loadu_si256(static_cast<const __m256i*>(at));
}
OSTREVAN_AVX2 inline __m256i load_32_aligned(const void* at) noexcept {
  return _mm256_load_si256(static_cast<const __m256i*>(at));
}
OSTREVAN_AVX2 inline void store_32_unaligned(void* at, __m256i value) noexcept {
  _mm256_storeu_si256(static_cast<__m256i*>(at), value);
}
OSTREVAN_AVX2 inline void store_32_aligned(void* at, __m256i value) noexcept {
  _mm256_store_si256(static_cast<__m256i*>(at), value);
}

// Bitwise: `if_set` where `mask` is all ones, `if_clear` where it is zero.
[[gnu::always_inline]] OSTREVAN_SSE2 inline __m128i select(__m128i mask, __m128i if_set,
                                                           __m128i if_clear) noexcept {
  return _mm_or_si128(_mm_and_si128(mask, if_set), _mm_andnot_si128(mask, if_clear));
}

// Prefix sums of 16-bit lanes, wrapping: lane i becomes the sum of lanes
// 0..i. Eight lanes; in the AVX2 form, eight in each 128-bit half on its own.
// Running values carried on from them are in running_values.h.
OSTREVAN_SSE2 inline __m128i prefix_sums(__m128i lanes) noexcept {
  lanes = _mm_add_epi16(lanes, _mm_slli_si128(lanes, 2));
  lanes = _mm_add_epi16(lanes, _mm_slli_si128(lanes, 4));
  return _mm_add_epi16(lanes, _mm_slli_si128(lanes, 8));
}
OSTREVAN_AVX2 inline __m256i prefix_sums_per_half(__m256i lanes) noexcept {
  lanes = _mm256_add_epi16(lanes, _mm256_bslli_epi128(lanes, 2));
  lanes = _mm256_add_epi16(lanes, _mm256_bslli_epi128(lanes, 4));
  return _mm256_add_epi16(lanes, _mm256_bslli_epi128(lanes, 8));
}

// The lookahead: for each of 16 byte positions (in each 128-bit half of an
// AVX2 vector), the entry `offsets` positions further on, from the entries at
// those positions (`here`) and at the 16 after them (`next`). Offsets are
// below 16 wherever the result is used. The indices are made once and serve
// every array the same offsets point into.
struct Lookahead {
  __m256i into_here;  // shuffle indices into `here`; 0x80 and up give 0
  __m256i into_next;  // and into `next`
};

OSTREVAN_AVX2 inline Lookahead lookahead(__m256i offsets) noexcept {
  const __m256i positions = _mm256_setr_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15,  //
                                             0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
  const __m256i target = _mm256_add_epi8(positions, offsets);
  // 16 and on index nothing in `here` (pushed to 0x80 and above), below 16
  // nothing in `next` (wrapped to 0xF0 and above).
  return {_mm256_adds_epu8(target, _mm256_set1_epi8(0x70)), _mm256_sub_epi8(target, _mm256_set1_epi8(16))};
}

OSTREVAN_AVX2 inline __m256i look_up(__m256i here, __m256i next, const Lookahead& ahead) noexcept {
  return _mm256_or_si256(_mm256_shuffle_epi8(here, ahead.into_here),
                         _mm256_shuffle_epi8(next, ahead.into_next));
}

// The same for one 16-byte vector, in two instructions fewer: a shuffle
// reads only bit 7 of an index (set: give 0) and its low four bits. Targets
// of offsets below 16 are below 32, so 0x70 more sets bit 7 for exactly
// those that lie in `next`, and flipping it gives the indices into `next`.
// A lane whose offset is 16 or more gets an entry of no use.
struct Lookahead16 {
  __m128i into_here;
  __m128i into_next;
};

OSTREVAN_SSSE3 inline Lookahead16 lookahead(__m128i offsets) noexcept {
  const __m128i positions_and_0x70 = _mm_setr_epi8(0x70, 0x71, 0x72, 0x73, 0x74, 0x75, 0x76, 0x77, 0x78, 0x79,
                                                   0x7A, 0x7B, 0x7C, 0x7D, 0x7E, 0x7F);
  const __m128i into_here = _mm_add_epi8(positions_and_0x70, offsets);
  return {into_here, _mm_xor_si128(into_here, _mm_set1_epi8(static_cast<char>(0x80)))};
}

OSTREVAN_SSSE3 inline __m128i look_up(__m128i here, __m128i next, const Lookahead16& ahead) noexcept {
  return _mm_or_si128(_mm_shuffle_epi8(here, ahead.into_here), _mm_shuffle_epi8(next, ahead.into_next));
}

}  // namespace ostrevan::detail
