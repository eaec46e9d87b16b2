// Runs of nibble codes, 32 codes from 16 code bytes at a time, ahead of a
// path's parser: a smooth signal is almost all nibbles, and there every byte
// is a code byte, so no position need be examined. Internal to the codec.
#pragma once

#include <immintrin.h>

#include <cstddef>
#include <cstdint>

#include "codec/decoder_blocks.h"
#include "codec/instruction_sets.h"
#include "codec/x86/vector_helpers.h"

namespace ostrevan::detail {

// The most codes one call of the run reader gives.
inline constexpr std::size_t kMostRunCodes = kScalarPiece;
// A run shorter than this is left to the path's parser, which then takes a
// whole window: a stream of mixed forms has short runs everywhere.
inline constexpr std::size_t kShortestRun = 32;

// Eight running values from eight nibble codes (0..14, one to a 16-bit lane).
OSTREVAN_SSE2 inline __m128i nibble_running_values(__m128i codes, __m128i& carried) noexcept {
  return running_values(_mm_sub_epi16(codes, _mm_set1_epi16(kNibbleBias)), carried);
}

// The running values of the codes from `in` while its code bytes hold no
// escape, 16 code bytes at a time; the number of codes. Reads 16 bytes at a
// time only while at least 32 codes are left, so that all are code bytes of
// those codes, and the limit's bytes hold them. Writes at most kMostRunCodes values, up to 32 of them past
// the codes it counts.
OSTREVAN_SSE2 inline std::size_t read_nibble_run(const std::uint8_t* in, const ReadLimit& limit,
                                                 std::int16_t running_value, std::int16_t* running) noexcept {
  const __m128i high_escape = _mm_set1_epi8(static_cast<char>(kEscape << 4));
  const __m128i low_nibble = _mm_set1_epi8(kEscape);
  const __m128i zero = _mm_setzero_si128();
  __m128i carried = _mm_set1_epi16(running_value);
  std::size_t codes = 0;
  while (codes + 32 <= kMostRunCodes && limit.codes_left - codes >= 32 &&
         limit.bytes_left - codes / 2 >= 16) {
    const __m128i code_bytes = load_16_unaligned(in + codes / 2);
    const __m128i low = _mm_and_si128(code_bytes, low_nibble);
    const __m128i high = _mm_and_si128(_mm_srli_epi16(code_bytes, 4), low_nibble);
    const __m128i escaped = _mm_or_si128(_mm_cmpeq_epi8(_mm_max_epu8(code_bytes, high_escape), code_bytes),
                                         _mm_cmpeq_epi8(low, low_nibble));
    // Codes in stream order, high nibble first, widened to 16 bits.
    const __m128i first_codes = _mm_unpacklo_epi8(high, low);
    const __m128i last_codes = _mm_unpackhi_epi8(high, low);
    store_16_unaligned(running + codes, nibble_running_values(_mm_unpacklo_epi8(first_codes, zero), carried));
    store_16_unaligned(running + codes + 8,
                       nibble_running_values(_mm_unpackhi_epi8(first_codes, zero), carried));
    store_16_unaligned(running + codes + 16,
                       nibble_running_values(_mm_unpacklo_epi8(last_codes, zero), carried));
    store_16_unaligned(running + codes + 24,
                       nibble_running_values(_mm_unpackhi_epi8(last_codes, zero), carried));
    // The code bytes before the first escape are a run; the values after
    // them are not counted.
    if (const int escapes = _mm_movemask_epi8(escaped))
      return codes + 2 * static_cast<std::size_t>(__builtin_ctz(escapes));
    codes += 32;
  }
  return codes;
}

// A reader that takes runs of nibble codes itself and gives the rest to
// `Parser`, a reader of every form.
template <class Parser>
class NibbleRunsFirst {
 public:
  ParsedWindow read(const std::uint8_t* in, const ReadLimit& limit, std::int16_t& running_value,
                    std::int16_t* running) noexcept {
    const std::size_t run = read_nibble_run(in, limit, running_value, running);
    if (run < kShortestRun) return parser_.read(in, limit, running_value, running);
    running_value = running[run - 1];
    return {run, run / 2};
  }

 private:
  Parser parser_;
};

}  // namespace ostrevan::detail
