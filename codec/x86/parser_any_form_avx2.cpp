// The AVX2 decoder's window parser for streams of every form.
//
// A group is a code byte and the extensions of its escaped codes: 1 to 7
// bytes, laid out in one of 16 ways by the lengths of its two extensions
// (0 for a nibble code). The parser works in two stages.
//
// First every byte position of the window is examined at once, in byte lanes,
// as if a group started there: its layout and the step to the next code byte.
// Byte shuffles then give, at every position, the step over two code bytes
// and the layouts of the group there and of the next, and from those the
// step over four code bytes.
//
// Then the chain of code bytes is followed four at a time, and eight groups
// are taken per round, at two dependent loads a round (the steps over two
// code bytes to the third and seventh code bytes hang off them): loaded
// eight bytes each into two vectors, they meet one byte shuffle each, looked
// up by the layouts of each two groups, that puts every code's bytes side by
// side in 16-bit lanes, where a multiply-add makes them differences. The
// running values are a prefix sum of those. Only the steps of the chain
// depend on one another; all else hangs off it. Noisy streams, whose groups
// are mostly a code byte and two two- or three-byte extensions, cost the same
// per group as the nibble codes of a quiet one.
#include <immintrin.h>

#include "codec/instruction_sets.h"
#include "codec/x86/groups_avx2.h"
#include "codec/x86/parser_any_form_chain.h"
#include "codec/x86/parser_two_group_layouts.h"
#include "codec/x86/parsers_avx2.h"
#include "codec/x86/target_region.h"
#include "codec/x86/vector_helpers.h"
#include "codec/x86/vector_int16.h"

OSTREVAN_BEGIN_TARGET("avx2")
#include "codec/x86/running_values.h"
OSTREVAN_END_TARGET

namespace ostrevan::detail {
namespace {

using WindowScratch = AnyFormGroups;

// For a group at each of the 32 positions from i: its layout and the step
// to the next code byte. Reads in[i .. i + 35].
OSTREVAN_AVX2 inline void find_groups_at(const std::uint8_t* in, std::size_t i,
                                         WindowScratch& scratch) noexcept {
  const GroupLengths lengths = group_lengths(in + i);
  store_32_unaligned(scratch.step + i, group_steps(lengths));
  // Lengths are below 4: the 16-bit shift moves no bits across bytes.
  store_32_unaligned(scratch.layout + i,
                     _mm256_or_si256(_mm256_slli_epi16(lengths.first, 2), lengths.second));
}

// For each of the 32 positions from i, from the 32 layouts and steps from
// there on (steps are below 16): layout[i] << 4 | layout[i + step[i]], the
// layouts of a group there and of the next, and step[i] + step[i + step[i]],
// the step over two code bytes. Reads layouts and steps up to i + 47.
OSTREVAN_AVX2 inline void join_groups_at(std::size_t i, WindowScratch& scratch) noexcept {
  const __m256i step = load_32_unaligned(scratch.step + i);
  const Lookahead next_group = lookahead(step);
  const __m256i next_step = look_up(step, load_32_unaligned(scratch.step + i + 16), next_group);
  store_32_unaligned(scratch.double_step + i, _mm256_add_epi8(step, next_step));
  const __m256i layout = load_32_unaligned(scratch.layout + i);
  const __m256i next_layout = look_up(layout, load_32_unaligned(scratch.layout + i + 16), next_group);
  // Layouts are below 16: the 16-bit shift moves no bits across bytes.
  store_32_unaligned(scratch.two_group_layout + i,
                     _mm256_or_si256(_mm256_slli_epi16(layout, 4), next_layout));
}

// For each of the 32 positions from i, the step over four code bytes:
// double_step[i] + double_step[i + double_step[i]] (steps over two code bytes
// are below 16). Reads steps over two code bytes up to i + 47.
OSTREVAN_AVX2 inline void join_pairs_at(std::size_t i, WindowScratch& scratch) noexcept {
  const __m256i double_step = load_32_unaligned(scratch.double_step + i);
  const __m256i next =
      look_up(double_step, load_32_unaligned(scratch.double_step + i + 16), lookahead(double_step));
  store_32_unaligned(scratch.quad_step + i, _mm256_add_epi8(double_step, next));
}

// Both passes over `count` positions, a multiple of 16 and at least 32: a
// last 16 are done as the 32 positions that end at `count`, computing 16 of
// them again.
OSTREVAN_AVX2 void find_groups(const std::uint8_t* in, std::size_t count, WindowScratch& scratch) noexcept {
  std::size_t i = 0;
  for (; i + 32 <= count; i += 32) find_groups_at(in, i, scratch);
  if (i < count) find_groups_at(in, count - 32, scratch);
}

OSTREVAN_AVX2 void join_groups(std::size_t count, WindowScratch& scratch) noexcept {
  std::size_t i = 0;
  for (; i + 32 <= count; i += 32) join_groups_at(i, scratch);
  if (i < count) join_groups_at(count - 32, scratch);
}

OSTREVAN_AVX2 void join_pairs(std::size_t count, WindowScratch& scratch) noexcept {
  std::size_t i = 0;
  for (; i + 32 <= count; i += 32) join_pairs_at(i, scratch);
  if (i < count) join_pairs_at(count - 32, scratch);
}

// Two groups in a 16-byte lane, eight bytes from each code byte.
OSTREVAN_AVX2 __m128i load_two_groups(const std::uint8_t* first, const std::uint8_t* second) noexcept {
  return _mm_castps_si128(
      _mm_loadh_pi(_mm_castsi128_ps(load_8(first)), reinterpret_cast<const __m64*>(second)));
}

OSTREVAN_AVX2 __m256i load_halves(const std::uint8_t* first, const std::uint8_t* second) noexcept {
  return _mm256_inserti128_si256(_mm256_castsi128_si256(load_16_aligned(first)), load_16_aligned(second), 1);
}

// Four groups, from code bytes `a` and `b` in the low lane and `c` and `d`
// in the high one, each with its nibble codes put in place.
OSTREVAN_AVX2 __m256i load_groups(const std::uint8_t* in, std::size_t a, std::size_t b, std::size_t c,
                                  std::size_t d) noexcept {
  // In each group's eight bytes, the code byte becomes its low nibble less
  // the bias, and the eighth byte its high nibble less the bias.
  const __m256i keep_extensions = _mm256_set1_epi64x(0x00FFFFFFFFFFFF0F);
  const __m256i high_nibble = _mm256_set1_epi64x(0x0F00000000000000);
  const __m256i nibble_bias = _mm256_set1_epi64x(0x0700000000000007);
  const __m256i loaded = _mm256_inserti128_si256(_mm256_castsi128_si256(load_two_groups(in + a, in + b)),
                                                 load_two_groups(in + c, in + d), 1);
  return _mm256_sub_epi8(_mm256_or_si256(_mm256_and_si256(loaded, keep_extensions),
                                         _mm256_and_si256(_mm256_slli_epi64(loaded, 56 - 4), high_nibble)),
                         nibble_bias);
}

}  // namespace

OSTREVAN_AVX2 ParsedWindow parse_window_avx2(const std::uint8_t* in, std::size_t window,
                                             std::int16_t& running_value, std::int16_t* running) noexcept {
  WindowScratch scratch;
  find_groups(in, window + 32, scratch);
  join_groups(window + 16, scratch);
  // At least one vector's worth: a window of 16 positions takes 32, whose
  // last 16 are never used.
  join_pairs(std::max<std::size_t>(window, 32), scratch);
  return follow_any_form_chain(in, window, scratch, running_value, running);
}

OSTREVAN_AVX2 ParsedWindow follow_any_form_chain(const std::uint8_t* in, std::size_t window,
                                                 const AnyFormGroups& scratch, std::int16_t& running_value,
                                                 std::int16_t* running) noexcept {
  // Eight code bytes at a time while both fours start within the window,
  // then, when only the first does, those four alone.
  __m256i carried = _mm256_set1_epi16(running_value);
  std::size_t position = 0;
  std::size_t codes = 0;
  while (position < window) {
    const std::size_t first = position;
    const std::size_t third = first + scratch.double_step[first];
    const std::size_t fifth = first + scratch.quad_step[first];
    if (fifth >= window) {
      const __m256i groups =
          load_groups(in, first, first + scratch.step[first], third, third + scratch.step[third]);
      const TwoGroupLayout& low = kLowTwoGroupLayouts[scratch.two_group_layout[first]];
      const TwoGroupLayout& high = kLowTwoGroupLayouts[scratch.two_group_layout[third]];
      const __m256i byte_pairs = _mm256_shuffle_epi8(groups, load_halves(low.shuffle, high.shuffle));
      const __m256i eight =
          _mm256_permute4x64_epi64(differences(byte_pairs, load_halves(low.weights, high.weights)), 0x08);
      // Eight running values from the differences of four code bytes.
      store_16_unaligned(running + codes, _mm_add_epi16(prefix_sums(_mm256_castsi256_si128(eight)),
                                                        _mm256_castsi256_si128(carried)));
      codes += 8;
      position = fifth;
      break;
    }
    const std::size_t seventh = fifth + scratch.double_step[fifth];
    const std::size_t next = fifth + scratch.quad_step[fifth];
    // Code bytes 1, 2, 5 and 6 give codes 0-3 and 8-11 in the first eight
    // bytes of each lane, 3, 4, 7 and 8 codes 4-7 and 12-15 in the last.
    const __m256i outer =
        load_groups(in, first, first + scratch.step[first], fifth, fifth + scratch.step[fifth]);
    const __m256i inner =
        load_groups(in, third, third + scratch.step[third], seventh, seventh + scratch.step[seventh]);
    const TwoGroupLayout& layouts_1 = kLowTwoGroupLayouts[scratch.two_group_layout[first]];
    const TwoGroupLayout& layouts_2 = kHighTwoGroupLayouts[scratch.two_group_layout[third]];
    const TwoGroupLayout& layouts_3 = kLowTwoGroupLayouts[scratch.two_group_layout[fifth]];
    const TwoGroupLayout& layouts_4 = kHighTwoGroupLayouts[scratch.two_group_layout[seventh]];
    const __m256i byte_pairs =
        _mm256_or_si256(_mm256_shuffle_epi8(outer, load_halves(layouts_1.shuffle, layouts_3.shuffle)),
                        _mm256_shuffle_epi8(inner, load_halves(layouts_2.shuffle, layouts_4.shuffle)));
    const __m256i weights = _mm256_or_si256(load_halves(layouts_1.weights, layouts_3.weights),
                                            load_halves(layouts_2.weights, layouts_4.weights));
    store_32_unaligned(running + codes,
                       running_values_carried_by_total<Int16x16>(differences(byte_pairs, weights), carried));
    codes += 16;
    position = next;
  }
  running_value = running[codes - 1];
  return {codes, position};
}

}  // namespace ostrevan::detail
