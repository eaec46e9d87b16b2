// Eight differences at a time sorted into their code forms, with SSE2 only,
// for the encoder's SSE2 and SSSE3 paths. Everything here is inlined into the
// path that calls it.
#pragma once

#include <emmintrin.h>

#include "codec/instruction_sets.h"
#include "codec/packed_stream.h"
#include "codec/x86/vector_helpers.h"

namespace ostrevan::detail::x86 {
namespace {

struct Forms {
  __m128i nibbles;         // the nibble code of each difference
  __m128i lengths;         // extension bytes: 0 (nibble), 1, 2 or 3
  __m128i fits_one_byte;   // all ones where the one-byte form (or a nibble) fits
  __m128i fits_two_bytes;  // all ones where the two-byte form (or shorter) fits
};

// All ones where `value` lies in low..high: value - low, read unsigned, is at
// most high - low; the subtraction wraps like the running value.
[[gnu::always_inline]] OSTREVAN_SSE2 inline __m128i within(__m128i value, int low, int high) noexcept {
  const __m128i above = _mm_subs_epu16(_mm_sub_epi16(value, _mm_set1_epi16(static_cast<short>(low))),
                                       _mm_set1_epi16(static_cast<short>(high - low)));
  return _mm_cmpeq_epi16(above, _mm_setzero_si128());
}

[[gnu::always_inline]] OSTREVAN_SSE2 inline Forms classify(__m128i differences) noexcept {
  const __m128i biased = _mm_add_epi16(differences, _mm_set1_epi16(kNibbleBias));
  const __m128i escape = _mm_set1_epi16(kEscape);
  // min(biased, 15) unsigned: a nibble's code, or the escape.
  const __m128i nibbles = _mm_sub_epi16(biased, _mm_subs_epu16(biased, escape));
  const __m128i fits_nibble = _mm_cmplt_epi16(nibbles, escape);
  const __m128i fits_one_byte = within(differences, -kLargestOneByteStep, kLargestOneByteStep);
  const __m128i fits_two_bytes = within(differences, kSmallestTwoByteStep, kLargestTwoByteStep);
  // The forms nest, so the length is 3 less one for each form that fits.
  const __m128i fitting = _mm_add_epi16(fits_nibble, _mm_add_epi16(fits_one_byte, fits_two_bytes));
  return {nibbles, _mm_add_epi16(_mm_set1_epi16(kLongestExtension), fitting), fits_one_byte, fits_two_bytes};
}

// The first two extension bytes of each difference, b0 low: d itself for the
// one-byte form; d >> 7 and the low 7 bits of d for the two-byte form; the
// marker 0x00 and the low byte of d for the three-byte form.
[[gnu::always_inline]] OSTREVAN_SSE2 inline __m128i two_byte_form(__m128i differences,
                                                                  __m128i shifted) noexcept {
  return _mm_or_si128(_mm_and_si128(_mm_srai_epi16(differences, kTwoByteShift), _mm_set1_epi16(0x00FF)),
                      _mm_and_si128(shifted, _mm_set1_epi16(0x7F00)));
}

[[gnu::always_inline]] OSTREVAN_SSE2 inline __m128i first_two_bytes(const Forms& forms,
                                                                    __m128i differences) noexcept {
  const __m128i shifted = _mm_slli_epi16(differences, 8);
  const __m128i wide = select(forms.fits_two_bytes, two_byte_form(differences, shifted), shifted);
  return select(forms.fits_one_byte, differences, wide);
}

// Each difference's extension word for the quad shuffles: d, or for the
// two-byte form d + (d & ~0x7F), which is d & 0x7F in the low byte and d >> 7
// in the high one.
[[gnu::always_inline]] OSTREVAN_SSE2 inline __m128i extension_words(__m128i differences,
                                                                    __m128i two_byte_form) noexcept {
  const __m128i high_bits = _mm_and_si128(differences, _mm_set1_epi16(~0x7F));
  return _mm_add_epi16(differences, _mm_and_si128(two_byte_form, high_bits));
}

// Two nibble codes to a code byte, the earlier one high: one 32-bit lane per pair.
[[gnu::always_inline]] OSTREVAN_SSE2 inline __m128i code_bytes(__m128i nibbles) noexcept {
  return _mm_madd_epi16(nibbles, _mm_set_epi16(1, 16, 1, 16, 1, 16, 1, 16));
}

// The four code bytes of eight codes, made by code_bytes, in the low 32 bits,
// the first lowest: what eight nibbles put out.
[[gnu::always_inline]] OSTREVAN_SSE2 inline __m128i packed_code_bytes(__m128i code_bytes) noexcept {
  return _mm_packus_epi16(_mm_packs_epi32(code_bytes, code_bytes), code_bytes);
}

}  // namespace
}  // namespace ostrevan::detail::x86
