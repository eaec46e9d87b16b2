// The SSE2 path's row of the dispatch table, the least Ostrevan.dll asks for:
// its decoder, and here its parser for every form.
//
// Without a byte shuffle, positions are examined in byte lanes only for what
// the chain of code bytes needs, and the chain's differences are picked out
// one code byte at a time. Each window takes three passes:
//   - at every position, the length of an extension starting there, in
//     bytes, and its difference, in 16-bit lanes;
//   - at every position, the step to the next code byte and the length of
//     the high code's extension, in bytes: 16 positions to a vector;
//   - along the chain, a load per code byte for the step and the two
//     differences, chosen by masks (which codes escape is as random as the
//     signal, so branches would be mispredicted), then a prefix sum.
// Runs of nibble codes are read ahead of this (reader_nibble_runs.h), and the
// stores go a band at a time (decoder_stores.h, two doubles to a vector).
#include <immintrin.h>

#include "codec/coding_path_template.h"
#include "codec/decoder_blocks.h"
#include "codec/decoder_samples.h"
#include "codec/instruction_sets.h"
#include "codec/x86/target_region.h"
#include "codec/x86/vector_doubles.h"
#include "codec/x86/vector_helpers.h"
#include "codec/x86/vector_int16.h"

OSTREVAN_BEGIN_TARGET("sse2")
#include "codec/x86/decoder_samples_tiles.h"
#include "codec/x86/decoder_stores.h"
#include "codec/x86/reader_nibble_runs.h"
OSTREVAN_END_TARGET

namespace ostrevan::detail {
namespace {

// The steps cover the window; the extensions 16 positions more, since a
// group's second extension starts up to four positions on and the passes go
// 16 positions at a time.
constexpr std::size_t kExtensionPositions = kAnyFormWindow + 16;

struct WindowScratch {
  alignas(16) std::int16_t extension_difference[kExtensionPositions];
  alignas(16) std::uint8_t extension_length[kExtensionPositions];
  alignas(16) std::uint8_t step[kAnyFormWindow];          // to the next code byte
  alignas(16) std::uint8_t first_length[kAnyFormWindow];  // of the high code's extension
  alignas(16) std::int16_t chain_differences[kMostAnyFormCodes + 8];
};

// The differences of eight extensions from their first and second bytes and
// the masks of their forms, in the low eight bytes of each: a signed byte
// widens by unpacking it with itself and shifting arithmetically; the
// little-endian pair (in 16-bit lanes already) is the second and third bytes
// side by side.
OSTREVAN_SSE2 inline __m128i extension_differences(__m128i first_byte, __m128i second_byte,
                                                   __m128i little_endian, __m128i longer,
                                                   __m128i three_byte) noexcept {
  const __m128i first_signed = _mm_srai_epi16(_mm_unpacklo_epi8(first_byte, first_byte), 8);
  const __m128i second_signed = _mm_srai_epi16(_mm_unpacklo_epi8(second_byte, second_byte), 8);
  const __m128i two_byte = _mm_add_epi16(_mm_slli_epi16(first_signed, kTwoByteShift), second_signed);
  return select(_mm_unpacklo_epi8(three_byte, three_byte), little_endian,
                select(_mm_unpacklo_epi8(longer, longer), two_byte, first_signed));
}

// Pass one: the extension at each of `count` positions (a multiple of 16).
// Reads in[0 .. count + 17].
OSTREVAN_SSE2 void find_extensions(const std::uint8_t* in, std::size_t count,
                                   WindowScratch& scratch) noexcept {
  const __m128i one = _mm_set1_epi8(1);
  const __m128i bias = _mm_set1_epi8(kLargestNibbleStep);
  const __m128i longest_biased = _mm_set1_epi8(2 * kLargestNibbleStep);
  for (std::size_t i = 0; i < count; i += 16) {
    const __m128i first = load_16_unaligned(in + i);
    const __m128i second = load_16_unaligned(in + i + 1);
    const __m128i third = load_16_unaligned(in + i + 2);
    // A first byte in -7..7 opens a two-byte form, or a three-byte one when 0.
    const __m128i biased = _mm_add_epi8(first, bias);
    const __m128i longer = _mm_cmpeq_epi8(_mm_min_epu8(biased, longest_biased), biased);
    const __m128i three_byte = _mm_cmpeq_epi8(first, _mm_set1_epi8(static_cast<char>(kThreeByteMarker)));
    store_16_aligned(scratch.extension_length + i, _mm_sub_epi8(_mm_sub_epi8(one, longer), three_byte));
    store_16_aligned(
        scratch.extension_difference + i,
        extension_differences(first, second, _mm_unpacklo_epi8(second, third), longer, three_byte));
    store_16_aligned(
        scratch.extension_difference + i + 8,
        extension_differences(_mm_unpackhi_epi64(first, first), _mm_unpackhi_epi64(second, second),
                              _mm_unpackhi_epi8(second, third), _mm_unpackhi_epi64(longer, longer),
                              _mm_unpackhi_epi64(three_byte, three_byte)));
  }
}

// Pass two: for a code byte at each of `count` positions (a multiple of 16),
// the step to the next and the length of its high code's extension.
OSTREVAN_SSE2 void find_steps(const std::uint8_t* in, std::size_t count, WindowScratch& scratch) noexcept {
  const __m128i high_escape = _mm_set1_epi8(static_cast<char>(kEscape << 4));
  const __m128i low_escape = _mm_set1_epi8(kEscape);
  const __m128i zero = _mm_setzero_si128();
  const __m128i one = _mm_set1_epi8(1);
  const __m128i two = _mm_set1_epi8(2);
  const __m128i three = _mm_set1_epi8(3);
  for (std::size_t i = 0; i < count; i += 16) {
    const __m128i code_byte = load_16_unaligned(in + i);
    const __m128i high_escaped = _mm_cmpeq_epi8(_mm_max_epu8(code_byte, high_escape), code_byte);
    const __m128i low_escaped = _mm_cmpeq_epi8(_mm_and_si128(code_byte, low_escape), low_escape);
    const std::uint8_t* lengths = scratch.extension_length + i;
    const __m128i length_after_1 = load_16_unaligned(lengths + 1);
    const __m128i first_length = _mm_and_si128(high_escaped, length_after_1);
    // The low code's extension starts 1 + first_length positions on.
    __m128i second_length = _mm_and_si128(_mm_cmpeq_epi8(first_length, zero), length_after_1);
    second_length = _mm_or_si128(
        second_length, _mm_and_si128(_mm_cmpeq_epi8(first_length, one), load_16_unaligned(lengths + 2)));
    second_length = _mm_or_si128(
        second_length, _mm_and_si128(_mm_cmpeq_epi8(first_length, two), load_16_unaligned(lengths + 3)));
    second_length = _mm_or_si128(
        second_length, _mm_and_si128(_mm_cmpeq_epi8(first_length, three), load_16_unaligned(lengths + 4)));
    second_length = _mm_and_si128(low_escaped, second_length);
    store_16_aligned(scratch.step + i, _mm_add_epi8(_mm_add_epi8(one, first_length), second_length));
    store_16_aligned(scratch.first_length + i, first_length);
  }
}

// Running values from differences, with the carry off the critical path
// (running_values.h): 32 at a time, then eight. `count` is even; up to six differences
// past it are zeroed for the last vector.
OSTREVAN_SSE2 void sum_differences(std::int16_t* differences, std::size_t count, std::int16_t& running_value,
                                   std::int16_t* running) noexcept {
  store_16_unaligned(differences + count, _mm_setzero_si128());
  __m128i carried = _mm_set1_epi16(running_value);
  std::size_t code = 0;
  for (; code + 32 <= count; code += 32) {
    const __m128i four[4] = {load_16_aligned(differences + code), load_16_aligned(differences + code + 8),
                             load_16_aligned(differences + code + 16),
                             load_16_aligned(differences + code + 24)};
    store_running_values_of_four<Int16x8>(four, carried, running + code);
  }
  for (; code < count; code += 8)
    store_16_unaligned(running + code, running_values_carried_by_total<Int16x8>(
                                           load_16_aligned(differences + code), carried));
  running_value = running[count - 1];
}

OSTREVAN_SSE2 ParsedWindow parse_window_sse2(const std::uint8_t* in, std::size_t window,
                                             std::int16_t& running_value, std::int16_t* running) noexcept {
  WindowScratch scratch;
  find_extensions(in, window + 16, scratch);
  find_steps(in, window, scratch);
  std::size_t position = 0;
  std::size_t codes = 0;
  while (position < window) {
    const int code_byte = in[position];
    const int high = code_byte >> 4;
    const int low = code_byte & kEscape;
    const int first_extension = scratch.extension_difference[position + 1];
    const int second_extension = scratch.extension_difference[position + 1 + scratch.first_length[position]];
    const int high_escaped = -static_cast<int>(high == kEscape);
    const int low_escaped = -static_cast<int>(low == kEscape);
    scratch.chain_differences[codes] =
        static_cast<std::int16_t>((first_extension & high_escaped) | ((high - kNibbleBias) & ~high_escaped));
    scratch.chain_differences[codes + 1] =
        static_cast<std::int16_t>((second_extension & low_escaped) | ((low - kNibbleBias) & ~low_escaped));
    codes += 2;
    position += scratch.step[position];
  }
  sum_differences(scratch.chain_differences, codes, running_value, running);
  return {codes, position};
}

struct Sse2 : BandStores<Doubles128>, SampleTiles<Int16x8, FewChannelTiles> {
  using Reader = NibbleRunsFirst<Int16x8, WindowReader<parse_window_sse2>>;
  static constexpr std::size_t kMostReadCodes = std::max({kMostAnyFormCodes, kScalarPiece, kMostRunCodes});
};

}  // namespace

// The extent scan is the portable one: its vector steps over code bytes are
// byte shuffles, which SSE2 lacks.
const CodingPath kSse2Path =
    coding_path<Sse2>(InstructionSet::sse2, "sse2", kSse2Kernels, scan_extent_portable);

}  // namespace ostrevan::detail
