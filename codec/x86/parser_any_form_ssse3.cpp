// The SSSE3 decoder's parser for every form: the AVX2 path's
// (parser_any_form_avx2.cpp) in 16-byte vectors, byte shuffles doing
// what SSE2 must do by compares.
//
// Passes over a window, 16 positions to a vector: the length of an
// extension at every position; the layout of a group at every position and
// its step to the next code byte, the low code's extension found by the
// lookahead; then the step over two code bytes and the two groups' layout
// key. The chain is followed two code bytes per load, and four groups are
// taken per round, two to a shuffle.
#include <immintrin.h>

#include "codec/decoder_blocks.h"
#include "codec/instruction_sets.h"
#include "codec/x86/parser_two_group_layouts.h"
#include "codec/x86/parsers_ssse3.h"
#include "codec/x86/target_region.h"
#include "codec/x86/vector_helpers.h"
#include "codec/x86/vector_int16.h"

OSTREVAN_BEGIN_TARGET("ssse3")
#include "codec/x86/running_values.h"
OSTREVAN_END_TARGET

namespace ostrevan::detail {
namespace {

// Groups are found 16 positions past the window, since a round that starts
// inside it takes code bytes up to 14 positions on and the lookahead looks 16
// further; extension lengths 16 more, for the lookahead of the last groups.
constexpr std::size_t kTwoGroupPositions = kAnyFormWindow + 16;
constexpr std::size_t kGroupPositions = kAnyFormWindow + 32;
constexpr std::size_t kExtensionPositions = kAnyFormWindow + 48;

struct WindowScratch {
  alignas(16) std::uint8_t extension_length[kExtensionPositions];
  alignas(16) std::uint8_t layout[kGroupPositions];
  alignas(16) std::uint8_t step[kGroupPositions];                 // to the next code byte
  alignas(16) std::uint8_t two_group_layout[kTwoGroupPositions];  // key into the two-group layouts
  alignas(16) std::uint8_t double_step[kTwoGroupPositions];       // to the code byte after next
};

// The length of an extension starting at each byte: 1, 2 when the byte,
// signed, is in -7..7 (not 0), 3 when it is 0. Biased by 7 those bytes are
// 0..14, 7 for 0; every other byte, biased and held to 15, is 15.
OSTREVAN_SSSE3 inline __m128i extension_lengths(__m128i first) noexcept {
  const __m128i lengths = _mm_setr_epi8(2, 2, 2, 2, 2, 2, 2, 3, 2, 2, 2, 2, 2, 2, 2, 1);
  const __m128i biased = _mm_add_epi8(first, _mm_set1_epi8(kLargestNibbleStep));
  return _mm_shuffle_epi8(lengths, _mm_min_epu8(biased, _mm_set1_epi8(2 * kLargestNibbleStep + 1)));
}

// The three passes. Reads in[0 .. window + 47].
OSTREVAN_SSSE3 void find_groups(const std::uint8_t* in, std::size_t window, WindowScratch& scratch) noexcept {
  for (std::size_t i = 0; i < window + 48; i += 16)
    store_16_aligned(scratch.extension_length + i, extension_lengths(load_16_unaligned(in + i)));
  const __m128i high_escape = _mm_set1_epi8(static_cast<char>(kEscape << 4));
  const __m128i low_escape = _mm_set1_epi8(kEscape);
  const __m128i one = _mm_set1_epi8(1);
  for (std::size_t i = 0; i < window + 32; i += 16) {
    const __m128i code_byte = load_16_unaligned(in + i);
    const __m128i high_escaped = _mm_cmpeq_epi8(_mm_max_epu8(code_byte, high_escape), code_byte);
    const __m128i low_escaped = _mm_cmpeq_epi8(_mm_and_si128(code_byte, low_escape), low_escape);
    const std::uint8_t* lengths = scratch.extension_length + i;
    const __m128i first_length = _mm_and_si128(high_escaped, load_16_unaligned(lengths + 1));
    // The low code's extension starts 1 + first_length positions on.
    const __m128i second_length =
        _mm_and_si128(low_escaped, look_up(load_16_aligned(lengths), load_16_aligned(lengths + 16),
                                           lookahead(_mm_add_epi8(first_length, one))));
    store_16_aligned(scratch.step + i, _mm_add_epi8(_mm_add_epi8(one, first_length), second_length));
    // Lengths are below 4: the 16-bit shift moves no bits across bytes.
    store_16_aligned(scratch.layout + i, _mm_or_si128(_mm_slli_epi16(first_length, 2), second_length));
  }
  for (std::size_t i = 0; i < window + 16; i += 16) {
    const __m128i step = load_16_aligned(scratch.step + i);
    const Lookahead16 next_group = lookahead(step);
    store_16_aligned(scratch.double_step + i,
                     _mm_add_epi8(step, look_up(step, load_16_aligned(scratch.step + i + 16), next_group)));
    const __m128i layout = load_16_aligned(scratch.layout + i);
    // Layouts are below 16: the 16-bit shift moves no bits across bytes.
    store_16_aligned(scratch.two_group_layout + i,
                     _mm_or_si128(_mm_slli_epi16(layout, 4),
                                  look_up(layout, load_16_aligned(scratch.layout + i + 16), next_group)));
  }
}

}  // namespace

OSTREVAN_SSSE3 ParsedWindow parse_window_ssse3(const std::uint8_t* in, std::size_t window,
                                               std::int16_t& running_value, std::int16_t* running) noexcept {
  WindowScratch scratch;
  find_groups(in, window, scratch);
  __m128i carried = _mm_set1_epi16(running_value);
  std::size_t position = 0;
  std::size_t codes = 0;
  while (position < window) {
    const std::size_t first = position;
    const std::size_t third = first + scratch.double_step[first];
    const TwoGroupLayout& low = kLowTwoGroupLayouts[scratch.two_group_layout[first]];
    const TwoGroupLayout& high = kHighTwoGroupLayouts[scratch.two_group_layout[third]];
    const __m128i byte_pairs = _mm_or_si128(
        _mm_shuffle_epi8(load_two_groups_with_nibbles(in + first, in + first + scratch.step[first]),
                         load_16_aligned(low.shuffle)),
        _mm_shuffle_epi8(load_two_groups_with_nibbles(in + third, in + third + scratch.step[third]),
                         load_16_aligned(high.shuffle)));
    const __m128i weights = _mm_or_si128(load_16_aligned(low.weights), load_16_aligned(high.weights));
    store_16_unaligned(running + codes,
                       running_values_carried_by_total<Int16x8>(differences(byte_pairs, weights), carried));
    codes += 8;
    position = third + scratch.double_step[third];
  }
  running_value = running[codes - 1];
  return {codes, position};
}

}  // namespace ostrevan::detail
