// The encoder's AVX2 path: the SSSE3 path sixteen codes at a time.
#include <immintrin.h>

#include "../encoder_kernels.h"
#include "encoder_x86.h"

namespace ostrevan::detail {
namespace {

// The shuffles of two quads, one per 128-bit half.
[[gnu::target("avx2")]] inline __m256i shuffle_pair(unsigned low_key, unsigned high_key) noexcept {
  return _mm256_loadu2_m128i(reinterpret_cast<const __m128i*>(x86::kQuadShuffles[high_key].source_of),
                             reinterpret_cast<const __m128i*>(x86::kQuadShuffles[low_key].source_of));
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
    const __m256i lengths =
        _mm256_add_epi16(_mm256_set1_epi16(kLongestExtension),
                         _mm256_add_epi16(fits_nibble, _mm256_add_epi16(fits_one_byte, fits_two_bytes)));
    const __m256i shifted = _mm256_slli_epi16(batch, 8);
    const __m256i two_byte_form =
        _mm256_or_si256(_mm256_and_si256(_mm256_srai_epi16(batch, kTwoByteShift), _mm256_set1_epi16(0x00FF)),
                        _mm256_and_si256(shifted, _mm256_set1_epi16(0x7F00)));
    const __m256i first_two =
        _mm256_blendv_epi8(_mm256_blendv_epi8(shifted, two_byte_form, fits_two_bytes), batch, fits_one_byte);
    const __m256i code_bytes =
        _mm256_madd_epi16(nibbles, _mm256_set_epi16(1, 16, 1, 16, 1, 16, 1, 16, 1, 16, 1, 16, 1, 16, 1, 16));
    const __m256i tails = _mm256_shuffle_epi8(
        _mm256_packus_epi16(_mm256_srli_epi16(batch, 8), _mm256_packs_epi32(code_bytes, code_bytes)),
        gather_tails);
    // Each quad of four codes is one 64-bit lane; its key, the lengths two
    // bits apiece, is the sum of the lengths shifted into place.
    const __m256i placed = _mm256_mullo_epi16(lengths, _mm256_set1_epi64x(0x0040001000040001));
    const __m256i keys = _mm256_sad_epu8(placed, _mm256_setzero_si256());
    const __m128i packed_keys = _mm_packus_epi32(
        _mm256_castsi256_si128(_mm256_permutevar8x32_epi32(keys, _mm256_setr_epi32(0, 2, 4, 6, 0, 2, 4, 6))),
        _mm_setzero_si128());
    const auto low_keys = static_cast<std::uint32_t>(_mm_cvtsi128_si32(packed_keys));
    const auto high_keys = static_cast<std::uint32_t>(_mm_cvtsi128_si32(_mm_srli_si128(packed_keys, 4)));
    const std::uint32_t key[4] = {low_keys & 0xFF, low_keys >> 16, high_keys & 0xFF, high_keys >> 16};
    // Each 128-bit half holds eight codes, laid out as in the SSSE3 path:
    // quads 0 and 2 in the first vector, 1 and 3 in the second.
    const __m256i even_quads =
        _mm256_shuffle_epi8(_mm256_unpacklo_epi64(first_two, tails), shuffle_pair(key[0], key[2]));
    const __m256i odd_quads =
        _mm256_shuffle_epi8(_mm256_unpackhi_epi64(first_two, tails), shuffle_pair(key[1], key[3]));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm256_castsi256_si128(even_quads));
    out += x86::kQuadLengths[key[0]];
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm256_castsi256_si128(odd_quads));
    out += x86::kQuadLengths[key[1]];
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm256_extracti128_si256(even_quads, 1));
    out += x86::kQuadLengths[key[2]];
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm256_extracti128_si256(odd_quads, 1));
    out += x86::kQuadLengths[key[3]];
  }
  return out;
}

}  // namespace

EncoderKernels avx2_kernels() noexcept {
  return {16, 2 * x86::kQuadOverrun, difference_rows_sse2, code_batches_avx2};
}

}  // namespace ostrevan::detail
