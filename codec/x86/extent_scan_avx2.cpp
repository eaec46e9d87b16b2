// The extent scan with AVX2: where the code bytes of a stream lie, 32
// positions at a time.
//
// As the decoder's parser for every form does (see
// parser_any_form_avx2.cpp), every position of a window is taken as a
// possible code byte and given the step to the next one; two lookaheads turn
// steps into steps over two and then four code bytes, so that following the
// chain is one load per four code bytes.
#include <immintrin.h>

#include <algorithm>

#include "codec/extent_scan.h"
#include "codec/instruction_sets.h"
#include "codec/x86/groups_avx2.h"
#include "codec/x86/vector_helpers.h"

namespace ostrevan::detail {
namespace {

constexpr std::size_t kExtentWindow = 512;
// Bytes a window of w positions reads beyond them: steps are found for 32
// positions beyond it, which the steps over two and four code bytes look
// into, and finding the last 32 reads 4 + 31 bytes on.
constexpr std::size_t kExtentOverread = 36;

// For a code byte at each of `count` positions (a multiple of 32), the step
// to the next one.
OSTREVAN_AVX2 void find_steps(const std::uint8_t* in, std::size_t count, std::uint8_t* steps) noexcept {
  for (std::size_t i = 0; i < count; i += 32) store_32_aligned(steps + i, group_steps(group_lengths(in + i)));
}

// Whole windows of code bytes, as far as the bytes and the codes allow.
OSTREVAN_AVX2 ScanPosition skip_windows(const std::uint8_t* in, std::size_t size,
                                        std::size_t codes) noexcept {
  alignas(32) std::uint8_t steps[kExtentWindow + 32];
  alignas(32) std::uint8_t two_steps[kExtentWindow + 16 + 16];
  alignas(32) std::uint8_t four_steps[kExtentWindow];
  ScanPosition skipped{0, 0};
  for (;;) {
    // A window's last step of four code bytes starts before its end, so the
    // window passes at most 2 x w + 8 codes: no more than are left.
    const std::size_t bytes_left = size - skipped.bytes;
    const std::size_t codes_left = codes - skipped.codes;
    if (bytes_left < kExtentOverread + 32 || codes_left < 2 * 32 + 8) break;
    const std::size_t window =
        std::min({kExtentWindow, bytes_left - kExtentOverread, (codes_left - 8) / 2}) & ~std::size_t{31};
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

}  // namespace

StreamExtent scan_extent_avx2(const std::uint8_t* in, std::size_t size, std::size_t codes) noexcept {
  return finish_extent_scan(in, size, codes, skip_windows(in, size, codes));
}

}  // namespace ostrevan::detail
