// The encoder's AVX2 path: the SSSE3 path sixteen codes at a time.
#include <immintrin.h>

#include "../encoder_kernels.h"
#include "encoder_x86.h"

namespace ostrevan::detail {
namespace {

[[gnu::target("avx2")]] std::uint8_t* store_quad(std::uint8_t* out, __m128i source, unsigned key) noexcept {
  const __m128i order = _mm_load_si128(reinterpret_cast<const __m128i*>(x86::kQuadShuffles[key].source_of));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_shuffle_epi8(source, order));
  return out + x86::kQuadLengths[key];
}

[[gnu::target("avx2")]] inline __m256i within(__m256i value, int low, int high) noexcept {
  const __m256i above = _mm256_subs_epu16(_mm256_sub_epi16(value, _mm256_set1_epi16(static_cast<short>(low))),
                                          _mm256_set1_epi16(static_cast<short>(high - low)));
  return _mm256_cmpeq_epi16(above, _mm256_setzero_si256());
}

[[gnu::target("avx2")]] std::uint8_t* code_batches_avx2(const std::int16_t* differences, std::size_t count,
                                                       std::uint8_t* out) noexcept {
  const __m256i escape = _mm256_set1_epi16(kEscape);
  const __m256i gather_tails = _mm256_setr_epi8(0, 1, 2, 3, 8, 9, -1, -1, 4, 5, 6, 7, 10, 11, -1, -1,  //
                                                0, 1, 2, 3, 8, 9, -1, -1, 4, 5, 6, 7, 10, 11, -1, -1);
  for (std::size_t i = 0; i < count; i += 16) {
    const __m256i batch = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(differences + i));
    // As x86::classify and x86::first_two_bytes, sixteen lanes wide.
    const __m256i biased = _mm256_add_epi16(batch, _mm256_set1_epi16(kNibbleBias));
    const __m256i nibbles = _mm256_min_epu16(biased, escape);
    const __m256i fits_nibble = _mm256_cmpgt_epi16(escape, nibbles);
    const __m256i fits_one_byte = within(batch, -kLargestOneByteStep, kLargestOneByteStep);
    const __m256i fits_two_bytes = within(batch, kSmallestTwoByteStep, kLargestTwoByteStep);
    const __m256i lengths = _mm256_add_epi16(
        _mm256_set1_epi16(kLongestExtension),
        _mm256_add_epi16(fits_nibble, _mm256_add_epi16(fits_one_byte, fits_two_bytes)));
    const __m256i shifted = _mm256_slli_epi16(batch, 8);
    const __m256i two_byte_form =
        _mm256_or_si256(_mm256_and_si256(_mm256_srai_epi16(batch, kTwoByteShift), _mm256_set1_epi16(0x00FF)),
                        _mm256_and_si256(shifted, _mm256_set1_epi16(0x7F00)));
    const __m256i first_two = _mm256_blendv_epi8(_mm256_blendv_epi8(shifted, two_byte_form, fits_two_bytes),
                                                 batch, fits_one_byte);
    const __m256i code_bytes =
        _mm256_madd_epi16(nibbles, _mm256_set_epi16(1, 16, 1, 16, 1, 16, 1, 16, 1, 16, 1, 16, 1, 16, 1, 16));
    const __m256i tails = _mm256_shuffle_epi8(
        _mm256_packus_epi16(_mm256_srli_epi16(batch, 8), _mm256_packs_epi32(code_bytes, code_bytes)),
        gather_tails);
    const __m256i pair_keys =
        _mm256_madd_epi16(lengths, _mm256_set_epi16(4, 1, 4, 1, 4, 1, 4, 1, 4, 1, 4, 1, 4, 1, 4, 1));
    const __m256i keys = _mm256_add_epi32(pair_keys, _mm256_srli_epi64(pair_keys, 28));
    // Each 128-bit half holds eight codes, laid out as in the SSSE3 path.
    const __m256i first_quads = _mm256_unpacklo_epi64(first_two, tails);
    const __m256i second_quads = _mm256_unpackhi_epi64(first_two, tails);
    const __m128i low_keys = _mm256_castsi256_si128(keys);
    const __m128i high_keys = _mm256_extracti128_si256(keys, 1);
    out = store_quad(out, _mm256_castsi256_si128(first_quads), static_cast<unsigned>(_mm_cvtsi128_si32(low_keys)));
    out = store_quad(out, _mm256_castsi256_si128(second_quads), static_cast<unsigned>(_mm_extract_epi16(low_keys, 4)));
    out = store_quad(out, _mm256_extracti128_si256(first_quads, 1),
                     static_cast<unsigned>(_mm_cvtsi128_si32(high_keys)));
    out = store_quad(out, _mm256_extracti128_si256(second_quads, 1),
                     static_cast<unsigned>(_mm_extract_epi16(high_keys, 4)));
  }
  return out;
}

}  // namespace

EncoderKernels avx2_kernels() noexcept {
  return {16, 2 * x86::kQuadOverrun, difference_rows_sse2, code_batches_avx2};
}

}  // namespace ostrevan::detail
