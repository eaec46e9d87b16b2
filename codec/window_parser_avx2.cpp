// The AVX2 decoder's window parser for streams of every form.
//
// A window of the stream is examined at every byte position at once, as if a
// code byte started there: pass one finds, for each position, the length and
// difference of an extension starting there; pass two, for each position, the
// two differences of a code byte there and where the next code byte starts;
// pass three, where the code byte after next starts. Following the chain of
// code bytes is then one load per two code bytes, and the running values are
// a prefix sum of the differences.
#if defined(__x86_64__) || defined(__i386__)

#include <immintrin.h>

#include "double_steps_avx2.h"
#include "window_parsers_avx2.h"

#define OSTREVAN_AVX2 __attribute__((target("avx2")))

namespace ostrevan::detail {
namespace {

// Pass one covers 16 positions beyond pass two, which covers 32 beyond the
// window: the chain's last step starts in the window and passes four code
// bytes of up to seven bytes each.
constexpr std::size_t kExtensionPositions = kParseWindow + 48;
constexpr std::size_t kGroupPositions = kParseWindow + 32;

struct WindowScratch {
  alignas(32) std::int16_t extension_length[kExtensionPositions];
  alignas(32) std::int16_t extension_difference[kExtensionPositions];
  alignas(32) std::uint8_t step[kGroupPositions];          // to the next code byte
  alignas(32) std::uint8_t double_step[kParseWindow + 16];  // to the code byte after next
  alignas(32) std::uint8_t quadruple_step[kParseWindow];    // over four code bytes
  alignas(32) std::uint32_t differences[kGroupPositions];  // first | second << 16
};

// Pass one: extensions at every position j < count (a multiple of 16).
// Reads in[0 .. count + 17].
OSTREVAN_AVX2 void find_extensions(const std::uint8_t* in, std::size_t count, WindowScratch& scratch) noexcept {
  const __m256i one = _mm256_set1_epi16(1);
  const __m256i beyond_two_byte_first = _mm256_set1_epi16(kLargestNibbleStep + 1);
  const __m256i marker = _mm256_set1_epi16(kThreeByteMarker);
  for (std::size_t j = 0; j < count; j += 16) {
    const __m128i here = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + j));
    const __m128i next = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + j + 1));
    const __m128i after = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + j + 2));
    const __m256i first = _mm256_cvtepi8_epi16(here);
    const __m256i second = _mm256_cvtepi8_epi16(next);
    const __m256i little_endian =
        _mm256_set_m128i(_mm_unpackhi_epi8(next, after), _mm_unpacklo_epi8(next, after));
    const __m256i three_byte = _mm256_cmpeq_epi16(first, marker);
    const __m256i not_one_byte = _mm256_cmpgt_epi16(beyond_two_byte_first, _mm256_abs_epi16(first));
    const __m256i two_byte_difference = _mm256_add_epi16(_mm256_slli_epi16(first, kTwoByteShift), second);
    const __m256i difference = _mm256_blendv_epi8(_mm256_blendv_epi8(first, two_byte_difference, not_one_byte),
                                                  little_endian, three_byte);
    const __m256i length = _mm256_sub_epi16(_mm256_sub_epi16(one, not_one_byte), three_byte);
    _mm256_store_si256(reinterpret_cast<__m256i*>(scratch.extension_length + j), length);
    _mm256_store_si256(reinterpret_cast<__m256i*>(scratch.extension_difference + j), difference);
  }
}

OSTREVAN_AVX2 __m256i load16(const std::int16_t* at) noexcept {
  return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at));
}

// Pass two: for a code byte at every position i < count (a multiple of 16),
// its two differences and the step to the next code byte.
OSTREVAN_AVX2 void find_groups(const std::uint8_t* in, std::size_t count, WindowScratch& scratch) noexcept {
  const __m256i one = _mm256_set1_epi16(1);
  const __m256i two = _mm256_set1_epi16(2);
  const __m256i three = _mm256_set1_epi16(3);
  const __m256i escape = _mm256_set1_epi16(kEscape);
  const __m256i bias = _mm256_set1_epi16(kNibbleBias);
  for (std::size_t i = 0; i < count; i += 16) {
    const __m256i code_byte = _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i)));
    const __m256i high = _mm256_srli_epi16(code_byte, 4);
    const __m256i low = _mm256_and_si256(code_byte, escape);
    const __m256i high_escaped = _mm256_cmpeq_epi16(high, escape);
    const __m256i low_escaped = _mm256_cmpeq_epi16(low, escape);
    const std::int16_t* lengths = scratch.extension_length + i;
    const std::int16_t* differences = scratch.extension_difference + i;
    const __m256i length_1 = load16(lengths + 1);
    const __m256i difference_1 = load16(differences + 1);
    const __m256i first_length = _mm256_and_si256(high_escaped, length_1);
    const __m256i first = _mm256_blendv_epi8(_mm256_sub_epi16(high, bias), difference_1, high_escaped);
    // The second extension starts 1 + first_length positions on.
    const __m256i after_1 = _mm256_cmpeq_epi16(first_length, one);
    const __m256i after_2 = _mm256_cmpeq_epi16(first_length, two);
    const __m256i after_3 = _mm256_cmpeq_epi16(first_length, three);
    __m256i second_length = _mm256_blendv_epi8(length_1, load16(lengths + 2), after_1);
    second_length = _mm256_blendv_epi8(second_length, load16(lengths + 3), after_2);
    second_length = _mm256_blendv_epi8(second_length, load16(lengths + 4), after_3);
    second_length = _mm256_and_si256(low_escaped, second_length);
    __m256i second = _mm256_blendv_epi8(difference_1, load16(differences + 2), after_1);
    second = _mm256_blendv_epi8(second, load16(differences + 3), after_2);
    second = _mm256_blendv_epi8(second, load16(differences + 4), after_3);
    second = _mm256_blendv_epi8(_mm256_sub_epi16(low, bias), second, low_escaped);
    const __m256i step = _mm256_add_epi16(_mm256_add_epi16(one, first_length), second_length);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(scratch.step + i),
                     _mm_packus_epi16(_mm256_castsi256_si128(step), _mm256_extracti128_si256(step, 1)));
    const __m256i pairs_low = _mm256_unpacklo_epi16(first, second);  // positions 0-3, 8-11
    const __m256i pairs_high = _mm256_unpackhi_epi16(first, second);  // positions 4-7, 12-15
    _mm256_store_si256(reinterpret_cast<__m256i*>(scratch.differences + i),
                       _mm256_permute2x128_si256(pairs_low, pairs_high, 0x20));
    _mm256_store_si256(reinterpret_cast<__m256i*>(scratch.differences + i + 8),
                       _mm256_permute2x128_si256(pairs_low, pairs_high, 0x31));
  }
}

// Eight running values from the differences of four code bytes: a prefix
// sum on from the running value carried in every lane of `carried`.
OSTREVAN_AVX2 __m128i running_values(__m128i differences, __m128i carried) noexcept {
  differences = _mm_add_epi16(differences, _mm_slli_si128(differences, 2));
  differences = _mm_add_epi16(differences, _mm_slli_si128(differences, 4));
  differences = _mm_add_epi16(differences, _mm_slli_si128(differences, 8));
  return _mm_add_epi16(differences, carried);
}

}  // namespace

OSTREVAN_AVX2 ParsedWindow parse_window_avx2(const std::uint8_t* in, std::size_t window, std::int16_t& running_value,
                             std::int16_t* running) noexcept {
  WindowScratch scratch;
  find_extensions(in, window + 48, scratch);
  find_groups(in, window + 32, scratch);
  // Pass three: steps over two and then four code bytes.
  double_steps(scratch.step, window + 16, scratch.double_step);
  double_steps(scratch.double_step, window, scratch.quadruple_step);
  const __m128i last_lane = _mm_set1_epi16(0x0F0E);
  __m128i carried = _mm_set1_epi16(running_value);
  std::size_t position = 0;
  std::size_t codes = 0;
  while (position < window) {
    const std::size_t second = position + scratch.step[position];
    const std::size_t third = position + scratch.double_step[position];
    const std::size_t fourth = third + scratch.step[third];
    __m128i differences = _mm_cvtsi32_si128(static_cast<int>(scratch.differences[position]));
    differences = _mm_insert_epi32(differences, static_cast<int>(scratch.differences[second]), 1);
    differences = _mm_insert_epi32(differences, static_cast<int>(scratch.differences[third]), 2);
    differences = _mm_insert_epi32(differences, static_cast<int>(scratch.differences[fourth]), 3);
    const __m128i sums = running_values(differences, carried);
    _mm_store_si128(reinterpret_cast<__m128i*>(running + codes), sums);
    carried = _mm_shuffle_epi8(sums, last_lane);
    codes += 8;
    position += scratch.quadruple_step[position];
  }
  running_value = running[codes - 1];
  return {codes, position};
}

}  // namespace ostrevan::detail

#endif
