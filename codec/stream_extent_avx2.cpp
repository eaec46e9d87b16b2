// Where the code bytes of a stream lie, 32 positions at a time with AVX2.
//
// As the decoder's parser for every form does (see window_parser_avx2.cpp),
// every byte position of a window is taken as a possible code byte and given
// the step to the next one; two byte shuffles turn steps into steps over two
// and then four code bytes, so that following the chain is one load per four
// code bytes.
#if defined(__x86_64__) || defined(__i386__)

#include <immintrin.h>

#include <algorithm>

#include "double_steps_avx2.h"
#include "group_lengths_avx2.h"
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

// For a code byte at each of `count` positions (a multiple of 32), the step
// to the next one.
OSTREVAN_AVX2 void find_steps(const std::uint8_t* in, std::size_t count, std::uint8_t* steps) noexcept {
  for (std::size_t i = 0; i < count; i += 32) {
    const GroupLengths lengths = group_lengths(in + i);
    _mm256_store_si256(reinterpret_cast<__m256i*>(steps + i),
                       _mm256_add_epi8(_mm256_add_epi8(_mm256_set1_epi8(1), lengths.first), lengths.second));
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
    const std::size_t window =
        std::min({kWindow, bytes_left - kOverread, (codes_left - 8) / 2}) & ~std::size_t{31};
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
