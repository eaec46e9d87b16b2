// The AVX2 decoder's window parser for streams of every form.
//
// A group is a code byte and the extensions of its escaped codes: 1 to 7
// bytes, laid out in one of 16 ways by the lengths of its two extensions
// (0 for a nibble code). The parser works in two stages.
//
// First every byte position of the window is examined at once, in byte lanes,
// as if a group started there: its layout and the step to the next code byte.
// Byte shuffles then give, at every position, the step over two code bytes
// and the layouts of the group there and of the next.
//
// Then the chain of code bytes is followed two at a time, and eight groups
// are taken per round: loaded eight bytes each into two vectors, they meet
// one byte shuffle each, looked up by the layouts of each pair of groups,
// that puts every code's bytes side by side in 16-bit lanes, where a
// multiply-add makes them differences. The running values are a prefix sum
// of those. Only the steps of the chain depend on one another; all else
// hangs off it. Noisy streams, whose groups are mostly a code byte and two
// two- or three-byte extensions, cost the same per group as the nibble codes
// of a quiet one.
#if defined(__x86_64__) || defined(__i386__)

#include <immintrin.h>

#include <array>

#include "group_lengths_avx2.h"
#include "window_parsers_avx2.h"

#define OSTREVAN_AVX2 __attribute__((target("avx2")))

namespace ostrevan::detail {
namespace {

// How the codes of two groups are laid out for the multiply-add, keyed by
// (layout of the first << 4) | layout of the second, a layout being
// (length of the first extension << 2) | length of the second.
//
// The groups sit in one 16-byte lane, the first in bytes 0-7 and the second
// in bytes 8-15, each as its code byte's low nibble less the bias, the bytes
// that follow the code byte, and in the eighth byte (never part of a group)
// the high nibble less the bias. `shuffle` puts each code in a pair of bytes,
// `weights` says how a pair becomes a difference:
//   nibble code or one-byte form:  (v, -)     weights (1, 0):   v, signed
//   two-byte form:                 (b0, b1)   weights (128, 1): 128 b0 + b1
//   three-byte form:               (lo, hi)   weights (0, 0):   taken as it is
// One table puts the codes in the first eight bytes of the lane, the other
// in the last eight; the rest give zeros.
struct PairLayout {
  alignas(16) std::uint8_t shuffle[16];
  alignas(16) std::uint8_t weights[16];
};

constexpr std::uint8_t kZeroByte = 0x80;  // a shuffle index that gives 0
constexpr int kLowNibbleByte = 0;         // where a group keeps its nibble codes
constexpr int kHighNibbleByte = 7;
constexpr int kGroupBytes = 8;  // one group's share of a lane

constexpr void lay_out_code(PairLayout& layout, int at, int extension_length, int extension_start,
                            int nibble_byte) {
  std::uint8_t first = static_cast<std::uint8_t>(nibble_byte);
  std::uint8_t second = kZeroByte;
  std::uint8_t first_weight = 1;
  std::uint8_t second_weight = 0;
  switch (extension_length) {
    case 1:
      first = static_cast<std::uint8_t>(extension_start);
      break;
    case 2:
      first = static_cast<std::uint8_t>(extension_start);
      second = static_cast<std::uint8_t>(extension_start + 1);
      first_weight = 1 << kTwoByteShift;
      second_weight = 1;
      break;
    case 3:
      first = static_cast<std::uint8_t>(extension_start + 1);
      second = static_cast<std::uint8_t>(extension_start + 2);
      first_weight = 0;
      break;
    default:
      break;
  }
  layout.shuffle[at] = first;
  layout.shuffle[at + 1] = second;
  layout.weights[at] = first_weight;
  layout.weights[at + 1] = second_weight;
}

constexpr std::array<PairLayout, 256> make_pair_layouts(int output_half) {
  std::array<PairLayout, 256> layouts{};
  for (int key = 0; key < 256; ++key) {
    PairLayout& layout = layouts[key];
    for (int byte = 0; byte < 16; ++byte) {
      layout.shuffle[byte] = kZeroByte;
      layout.weights[byte] = 0;
    }
    for (int group = 0; group < 2; ++group) {
      const int group_layout = group == 0 ? key >> 4 : key & 15;
      const int first_length = group_layout >> 2;
      const int second_length = group_layout & 3;
      const int base = kGroupBytes * group;
      const int at = kGroupBytes * output_half + 4 * group;
      lay_out_code(layout, at, first_length, base + 1, base + kHighNibbleByte);
      lay_out_code(layout, at + 2, second_length, base + 1 + first_length, base + kLowNibbleByte);
    }
  }
  return layouts;
}

constexpr std::array<PairLayout, 256> kLowPairLayouts = make_pair_layouts(0);
constexpr std::array<PairLayout, 256> kHighPairLayouts = make_pair_layouts(1);

// Beyond the window: steps over two code bytes and paired layouts for 16
// positions, as the chain's last round starts before the window's end and
// steps on from less than 14 positions past it, and layouts and steps for 16
// more, which the pairing looks into.
constexpr std::size_t kGroupPositions = kParseWindow + 32;
constexpr std::size_t kPairPositions = kParseWindow + 16;

struct WindowScratch {
  alignas(32) std::uint8_t layout[kGroupPositions];
  alignas(32) std::uint8_t step[kGroupPositions];        // to the next code byte
  alignas(32) std::uint8_t pair_layout[kPairPositions];  // key into the pair layouts
  alignas(32) std::uint8_t double_step[kPairPositions];  // to the code byte after next
};

OSTREVAN_AVX2 void store32(std::uint8_t* at, __m256i bytes) noexcept {
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(at), bytes);
}

// For a group at each of the 32 positions from i: its layout and the step
// to the next code byte. Reads in[i .. i + 35].
OSTREVAN_AVX2 inline void find_groups_at(const std::uint8_t* in, std::size_t i,
                                         WindowScratch& scratch) noexcept {
  const GroupLengths lengths = group_lengths(in + i);
  store32(scratch.step + i,
          _mm256_add_epi8(_mm256_add_epi8(_mm256_set1_epi8(1), lengths.first), lengths.second));
  // Lengths are below 4: the 16-bit shift moves no bits across bytes.
  store32(scratch.layout + i, _mm256_or_si256(_mm256_slli_epi16(lengths.first, 2), lengths.second));
}

// For each of the 32 positions from i, from the 32 layouts and steps from
// there on (steps are below 16): layout[i] << 4 | layout[i + step[i]], the
// layouts of a group there and of the next, and step[i] + step[i + step[i]],
// the step over two code bytes. Reads layouts and steps up to i + 47.
OSTREVAN_AVX2 inline void pair_groups_at(std::size_t i, WindowScratch& scratch) noexcept {
  // As in double_steps: in each half of a vector, 16 positions, the values
  // from there (`here`) and the 16 after them (`next`).
  const __m256i positions = _mm256_setr_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 0, 1, 2, 3,
                                             4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
  const __m256i zero_from_16 = _mm256_set1_epi8(0x70);  // pushes 16 and up to 0x80 and above: zero
  const __m256i sixteen = _mm256_set1_epi8(16);
  const __m256i step = load_32_bytes(scratch.step + i);
  const __m256i target = _mm256_add_epi8(positions, step);
  const __m256i in_here = _mm256_adds_epu8(target, zero_from_16);
  const __m256i in_next = _mm256_sub_epi8(target, sixteen);
  const __m256i next_step = _mm256_or_si256(
      _mm256_shuffle_epi8(step, in_here), _mm256_shuffle_epi8(load_32_bytes(scratch.step + i + 16), in_next));
  store32(scratch.double_step + i, _mm256_add_epi8(step, next_step));
  const __m256i layout = load_32_bytes(scratch.layout + i);
  const __m256i next_layout =
      _mm256_or_si256(_mm256_shuffle_epi8(layout, in_here),
                      _mm256_shuffle_epi8(load_32_bytes(scratch.layout + i + 16), in_next));
  // Layouts are below 16: the 16-bit shift moves no bits across bytes.
  store32(scratch.pair_layout + i, _mm256_or_si256(_mm256_slli_epi16(layout, 4), next_layout));
}

// Both passes over `count` positions, a multiple of 16 and at least 32: a
// last 16 are done as the 32 positions that end at `count`, computing 16 of
// them again.
OSTREVAN_AVX2 void find_groups(const std::uint8_t* in, std::size_t count, WindowScratch& scratch) noexcept {
  std::size_t i = 0;
  for (; i + 32 <= count; i += 32) find_groups_at(in, i, scratch);
  if (i < count) find_groups_at(in, count - 32, scratch);
}

OSTREVAN_AVX2 void pair_groups(std::size_t count, WindowScratch& scratch) noexcept {
  std::size_t i = 0;
  for (; i + 32 <= count; i += 32) pair_groups_at(i, scratch);
  if (i < count) pair_groups_at(count - 32, scratch);
}

// Two groups in a 16-byte lane, eight bytes from each code byte.
OSTREVAN_AVX2 __m128i load_two_groups(const std::uint8_t* first, const std::uint8_t* second) noexcept {
  const __m128i low = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(first));
  return _mm_castps_si128(_mm_loadh_pi(_mm_castsi128_ps(low), reinterpret_cast<const __m64*>(second)));
}

OSTREVAN_AVX2 __m256i load_pair_halves(const std::uint8_t* first, const std::uint8_t* second) noexcept {
  return _mm256_inserti128_si256(
      _mm256_castsi128_si256(_mm_load_si128(reinterpret_cast<const __m128i*>(first))),
      _mm_load_si128(reinterpret_cast<const __m128i*>(second)), 1);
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

OSTREVAN_AVX2 __m256i differences(__m256i pairs, __m256i weights) noexcept {
  const __m256i taken_as_is = _mm256_cmpeq_epi16(weights, _mm256_setzero_si256());
  return _mm256_add_epi16(_mm256_maddubs_epi16(weights, pairs), _mm256_and_si256(pairs, taken_as_is));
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

OSTREVAN_AVX2 ParsedWindow parse_window_avx2(const std::uint8_t* in, std::size_t window,
                                             std::int16_t& running_value, std::int16_t* running) noexcept {
  WindowScratch scratch;
  find_groups(in, window + 32, scratch);
  pair_groups(window + 16, scratch);

  // Eight code bytes at a time while both fours start within the window,
  // then, when only the first does, those four alone.
  const __m256i last_word = _mm256_set1_epi16(0x0F0E);
  __m256i carried = _mm256_set1_epi16(running_value);
  std::size_t position = 0;
  std::size_t codes = 0;
  while (position < window) {
    const std::size_t first = position;
    const std::size_t third = first + scratch.double_step[first];
    const std::size_t fifth = third + scratch.double_step[third];
    if (fifth >= window) {
      const __m256i groups =
          load_groups(in, first, first + scratch.step[first], third, third + scratch.step[third]);
      const PairLayout& low = kLowPairLayouts[scratch.pair_layout[first]];
      const PairLayout& high = kLowPairLayouts[scratch.pair_layout[third]];
      const __m256i pairs = _mm256_shuffle_epi8(groups, load_pair_halves(low.shuffle, high.shuffle));
      const __m256i eight =
          _mm256_permute4x64_epi64(differences(pairs, load_pair_halves(low.weights, high.weights)), 0x08);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(running + codes),
                       running_values(_mm256_castsi256_si128(eight), _mm256_castsi256_si128(carried)));
      codes += 8;
      position = fifth;
      break;
    }
    const std::size_t seventh = fifth + scratch.double_step[fifth];
    // Code bytes 1, 2, 5 and 6 give codes 0-3 and 8-11 in the first eight
    // bytes of each lane, 3, 4, 7 and 8 codes 4-7 and 12-15 in the last.
    const __m256i outer =
        load_groups(in, first, first + scratch.step[first], fifth, fifth + scratch.step[fifth]);
    const __m256i inner =
        load_groups(in, third, third + scratch.step[third], seventh, seventh + scratch.step[seventh]);
    const PairLayout& pair_1 = kLowPairLayouts[scratch.pair_layout[first]];
    const PairLayout& pair_2 = kHighPairLayouts[scratch.pair_layout[third]];
    const PairLayout& pair_3 = kLowPairLayouts[scratch.pair_layout[fifth]];
    const PairLayout& pair_4 = kHighPairLayouts[scratch.pair_layout[seventh]];
    const __m256i pairs =
        _mm256_or_si256(_mm256_shuffle_epi8(outer, load_pair_halves(pair_1.shuffle, pair_3.shuffle)),
                        _mm256_shuffle_epi8(inner, load_pair_halves(pair_2.shuffle, pair_4.shuffle)));
    const __m256i weights = _mm256_or_si256(load_pair_halves(pair_1.weights, pair_3.weights),
                                            load_pair_halves(pair_2.weights, pair_4.weights));
    // Sixteen running values: a prefix sum in each lane, the first lane's
    // total added to the second, and the running value carried in.
    __m256i sums = differences(pairs, weights);
    sums = _mm256_add_epi16(sums, _mm256_bslli_epi128(sums, 2));
    sums = _mm256_add_epi16(sums, _mm256_bslli_epi128(sums, 4));
    sums = _mm256_add_epi16(sums, _mm256_bslli_epi128(sums, 8));
    const __m256i lane_totals = _mm256_shuffle_epi8(sums, last_word);
    sums = _mm256_add_epi16(_mm256_add_epi16(sums, carried),
                            _mm256_permute2x128_si256(lane_totals, lane_totals, 0x08));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(running + codes), sums);
    carried = _mm256_add_epi16(_mm256_add_epi16(carried, lane_totals),
                               _mm256_permute2x128_si256(lane_totals, lane_totals, 0x01));
    codes += 16;
    position = seventh + scratch.double_step[seventh];
  }
  running_value = running[codes - 1];
  return {codes, position};
}

}  // namespace ostrevan::detail

#endif
