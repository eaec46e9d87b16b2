// Where the code bytes of a stream lie, 32 positions at a time with AVX2.
//
// As the decoder does (see decoder_avx2.cpp), every byte position of a window
// is taken as a possible code byte and given the step to the next one, in
// byte lanes since only lengths matter here; two byte shuffles turn steps
// into steps over two and then four code bytes, so that following the chain
// is one load per four code bytes.
#if defined(__x86_64__) || defined(__i386__)

#include <immintrin.h>

#include <algorithm>

#include "double_steps_avx2.h"
#include "packed_stream.h"
#include "stream_extent.h"

#define OSTREVAN_AVX2 __attribute__((target("avx2")))

namespace ostrevan::detail {
namespace {

constexpr std::size_t kWindow = 512;
// Bytes a window of w positions reads beyond them: steps are found for 32
// positions beyond it, which the steps over two and four code bytes look
// into, and finding the last 32 reads 4 + 31 bytes on.
constexpr std::size_t kOverread = 36;

// The length of an extension starting at each byte: 1, 2 when the byte,
// signed, is in -7..7 (not 0), 3 when it is 0.
OSTREVAN_AVX2 __m256i extension_lengths(__m256i first) noexcept {
  const __m256i biased = _mm256_add_epi8(first, _mm256_set1_epi8(kLargestNibbleStep));
  const __m256i not_one_byte =
      _mm256_cmpeq_epi8(_mm256_min_epu8(biased, _mm256_set1_epi8(2 * kLargestNibbleStep)), biased);
  const __m256i three_byte = _mm256_cmpeq_epi8(first, _mm256_set1_epi8(kThreeByteMarker));
  return _mm256_sub_epi8(_mm256_sub_epi8(_mm256_set1_epi8(1), not_one_byte), three_byte);
}

OSTREVAN_AVX2 __m256i load32(const std::uint8_t* at) noexcept {
  return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at));
}

// For a code byte at each of `count` positions (a multiple of 32), the step
// to the next one.
OSTREVAN_AVX2 void find_steps(const std::uint8_t* in, std::size_t count, std::uint8_t* steps) noexcept {
  const __m256i one = _mm256_set1_epi8(1);
  const __m256i two = _mm256_set1_epi8(2);
  const __m256i three = _mm256_set1_epi8(3);
  const __m256i escapes = _mm256_set1_epi8(static_cast<char>(kEscape << 4));
  const __m256i low_escape = _mm256_set1_epi8(kEscape);
  for (std::size_t i = 0; i < count; i += 32) {
    const __m256i code_byte = load32(in + i);
    const __m256i high_escaped = _mm256_cmpeq_epi8(_mm256_max_epu8(code_byte, escapes), code_byte);
    const __m256i low_escaped = _mm256_cmpeq_epi8(_mm256_and_si256(code_byte, low_escape), low_escape);
    const __m256i length_1 = extension_lengths(load32(in + i + 1));
    const __m256i first_length = _mm256_and_si256(high_escaped, length_1);
    __m256i second_length = _mm256_blendv_epi8(length_1, extension_lengths(load32(in + i + 2)),
                                               _mm256_cmpeq_epi8(first_length, one));
    second_length = _mm256_blendv_epi8(second_length, extension_lengths(load32(in + i + 3)),
                                       _mm256_cmpeq_epi8(first_length, two));
    second_length = _mm256_blendv_epi8(second_length, extension_lengths(load32(in + i + 4)),
                                       _mm256_cmpeq_epi8(first_length, three));
    second_length = _mm256_and_si256(low_escaped, second_length);
    _mm256_store_si256(reinterpret_cast<__m256i*>(steps + i),
                       _mm256_add_epi8(_mm256_add_epi8(one, first_length), second_length));
  }
}

}  // namespace

SkippedCodes skip_codes_avx2(const std::uint8_t* in, std::size_t size, std::size_t codes) noexcept {
  alignas(32) std::uint8_t steps[kWindow + 32];
  alignas(32) std::uint8_t two_steps[kWindow + 16 + 16];
  alignas(32) std::uint8_t four_steps[kWindow];
  SkippedCodes skipped{0, 0};
  for (;;) {
    // A window's last step of four code bytes starts before its end, so the
    // window passes at most 2 x w + 8 codes: no more than are left.
    const std::size_t bytes_left = size - skipped.bytes;
    const std::size_t codes_left = codes - skipped.codes;
    if (bytes_left < kOverread + 32 || codes_left < 2 * 32 + 8) break;
    const std::size_t window = std::min({kWindow, bytes_left - kOverread, (codes_left - 8) / 2}) & ~std::size_t{31};
    if (window == 0) break;
    const std::uint8_t* at = in + skipped.bytes;
    find_steps(at, window + 32, steps);
    double_steps(steps, window + 16, two_steps);
    double_steps(two_steps, window, four_steps);
    std::size_t position = 0;
    std::size_t hops = 0;
    while (position < window) {
      position += four_steps[position];
      ++hops;
    }
    skipped.bytes += position;
    skipped.codes += 8 * hops;
  }
  return skipped;
}

}  // namespace ostrevan::detail

#endif
