// The steps of the encoder's forms (encoder_forms.h) that only 128-bit lanes
// take, with SSE2 alone: the SSE2 path's first two extension bytes, and the
// code bytes of eight nibbles packed for one store. Everything here is
// inlined into the path that calls it.
#pragma once

#include <emmintrin.h>

#include "codec/instruction_sets.h"
#include "codec/packed_stream.h"
#include "codec/x86/vector_helpers.h"

namespace ostrevan::detail::x86 {
namespace {

// The first two extension bytes of each difference, b0 low: d itself for the
// one-byte form; d >> 7 and the low 7 bits of d for the two-byte form; the
// marker 0x00 and the low byte of d for the three-byte form.
[[gnu::always_inline]] OSTREVAN_SSE2 inline __m128i two_byte_extension(__m128i differences,
                                                                       __m128i shifted) noexcept {
  return _mm_or_si128(_mm_and_si128(_mm_srai_epi16(differences, kTwoByteShift), _mm_set1_epi16(0x00FF)),
                      _mm_and_si128(shifted, _mm_set1_epi16(0x7F00)));
}

[[gnu::always_inline]] OSTREVAN_SSE2 inline __m128i first_two_bytes(__m128i differences,
                                                                    __m128i fits_one_byte,
                                                                    __m128i fits_two_bytes) noexcept {
  const __m128i shifted = _mm_slli_epi16(differences, 8);
  const __m128i wide = select(fits_two_bytes, two_byte_extension(differences, shifted), shifted);
  return select(fits_one_byte, differences, wide);
}

// The four code bytes of eight codes, made by pairs_to_code_bytes, in the low 32 bits,
// the first lowest: what eight nibbles put out.
[[gnu::always_inline]] OSTREVAN_SSE2 inline __m128i packed_code_bytes(__m128i code_bytes) noexcept {
  return _mm_packus_epi16(_mm_packs_epi32(code_bytes, code_bytes), code_bytes);
}

}  // namespace
}  // namespace ostrevan::detail::x86
