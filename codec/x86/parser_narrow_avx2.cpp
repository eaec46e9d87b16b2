// The AVX2 decoder's parser for runs where every code is a nibble or
// takes a one-byte extension, as nearly all of a real recording's are.
//
// There a code byte's group is one byte and one per escaped nibble, so the
// step to the next code byte is 1, 2 or 3 and set by the code byte alone. The
// window is first examined at every byte position at once, 32 positions to a
// vector, as if a code byte started there:
//   - its step, or kWide when its group would hold a longer extension;
//   - its two differences as bytes (a nibble less the bias, or the extension);
//   - by byte shuffles, the steps over four and over eight code bytes, and
//     the layout of the four code bytes from there (the offsets of the last
//     three);
// all in one pass, each vector's steps held in a register until the next
// vector's are known. Then a unit of four code bytes is one shuffle of each
// difference array by its layout, two units to a vector, each in its own
// 128-bit half, and the chain goes from two units to the next two with one
// load (the step over eight). A unit with a longer extension is left to the
// scalar reader, and the chain goes on after it.
#include <immintrin.h>

#include <algorithm>
#include <array>

#include "codec/instruction_sets.h"
#include "codec/x86/parser_narrow_plan.h"
#include "codec/x86/parsers_avx2.h"
#include "codec/x86/target_region.h"
#include "codec/x86/vector_helpers.h"
#include "codec/x86/vector_int16.h"

OSTREVAN_BEGIN_TARGET("avx2")
#include "codec/x86/parser_narrow_unit_chain.h"
OSTREVAN_END_TARGET

namespace ostrevan::detail {
namespace {

constexpr std::size_t kMostPositions = kNarrowWindow + kNarrowPositionsBeyond;

struct WindowScratch {
  alignas(32) std::int8_t first[kMostPositions];   // the high code's difference
  alignas(32) std::int8_t second[kMostPositions];  // the low code's difference
  alignas(32) std::uint8_t layout[kNarrowWindow];
  alignas(32) std::uint8_t four_steps[kNarrowWindow];
  alignas(32) std::uint8_t eight_steps[kNarrowWindow];
};

// The shuffle that takes a unit's four code bytes from a difference array:
// offsets 0, a, a + b, a + b + c for the steps a, b, c of its first three
// code bytes, indexed by a + 4b + 16c. Entries are 8 bytes, so that the
// index scales in the load's address; a unit's shuffle reads 16 bytes from
// its entry, the next entry's 8 unused, hence one more entry.
struct UnitLayouts {
  alignas(16) std::array<std::array<std::uint8_t, 8>, 65> offsets{};
  constexpr UnitLayouts() {
    for (int a = 1; a <= 3; ++a)
      for (int b = 1; b <= 3; ++b)
        for (int c = 1; c <= 3; ++c) {
          auto& entry = offsets[static_cast<std::size_t>(a + 4 * b + 16 * c)];
          entry[1] = static_cast<std::uint8_t>(a);
          entry[2] = static_cast<std::uint8_t>(a + b);
          entry[3] = static_cast<std::uint8_t>(a + b + c);
        }
  }
};
constexpr UnitLayouts kUnitLayouts;
constexpr std::size_t kLastLayout = 63;

// Bytes that, signed, lie in -7..7: as an extension's first byte they open a
// two-byte form, or a three-byte one when 0. Adding 0x87 moves -7..7 to
// -128..-114, the lowest signed bytes, and nothing else there.
OSTREVAN_AVX2 __m256i opens_longer_extension(__m256i first_byte) noexcept {
  const __m256i moved =
      _mm256_add_epi8(first_byte, _mm256_set1_epi8(static_cast<char>(0x80 + kLargestNibbleStep)));
  return _mm256_cmpgt_epi8(_mm256_set1_epi8(-128 + 2 * kLargestNibbleStep + 1), moved);
}

// The 32 positions from `in` as code bytes: stores their two differences at
// `at` in the scratch and returns their steps. Reads in[0 .. 33].
OSTREVAN_AVX2 __m256i examine_positions(const std::uint8_t* in, std::size_t at,
                                        WindowScratch& scratch) noexcept {
  const __m256i one = _mm256_set1_epi8(1);
  const __m256i bias = _mm256_set1_epi8(kNibbleBias);
  const __m256i low_nibble = _mm256_set1_epi8(0x0F);
  const __m256i high_escape = _mm256_set1_epi8(static_cast<char>(kEscape << 4));
  const __m256i wide = _mm256_set1_epi8(kWide);
  const __m256i code_byte = load_32_unaligned(in);
  const __m256i next = load_32_unaligned(in + 1);
  const __m256i after = load_32_unaligned(in + 2);
  const __m256i high_escaped = _mm256_cmpeq_epi8(_mm256_max_epu8(code_byte, high_escape), code_byte);
  const __m256i low = _mm256_and_si256(code_byte, low_nibble);
  const __m256i low_escaped = _mm256_cmpeq_epi8(low, low_nibble);
  const __m256i high = _mm256_and_si256(_mm256_srli_epi16(code_byte, 4), low_nibble);
  // The low code's extension follows the high code's, if there is one.
  const __m256i low_extension = _mm256_blendv_epi8(next, after, high_escaped);
  store_32_aligned(scratch.first + at, _mm256_blendv_epi8(_mm256_sub_epi8(high, bias), next, high_escaped));
  store_32_aligned(scratch.second + at,
                   _mm256_blendv_epi8(_mm256_sub_epi8(low, bias), low_extension, low_escaped));
  const __m256i longer =
      _mm256_or_si256(_mm256_and_si256(high_escaped, opens_longer_extension(next)),
                      _mm256_and_si256(low_escaped, opens_longer_extension(low_extension)));
  const __m256i step = _mm256_sub_epi8(_mm256_sub_epi8(one, high_escaped), low_escaped);
  return _mm256_or_si256(step, _mm256_and_si256(longer, wide));
}

// For each of 16 positions in each half, the step `offsets` positions on,
// from the steps there (`here`) and at the 16 after them (`next`): one
// shuffle of each, and bit 4 of the target picks between them. Exact where
// the target is below 32; a lane beyond holds what no unit uses.
OSTREVAN_AVX2 __m256i step_after(__m256i here, __m256i next, __m256i offsets) noexcept {
  const __m256i positions = _mm256_setr_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15,  //
                                             0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
  const __m256i target = _mm256_add_epi8(positions, offsets);
  // Shifting each 16-bit lane left by 3 puts each byte's bit 4 in its bit 7.
  return _mm256_blendv_epi8(_mm256_shuffle_epi8(here, target), _mm256_shuffle_epi8(next, target),
                            _mm256_slli_epi16(target, 3));
}

// The steps over four code bytes and the layouts of the units at 32
// positions, from their steps (`here`) and the 16 after each half's (`next`):
// offsets below kWide are at most 9 here, and a lane whose offset is kWide or
// more is never used.
struct Units {
  __m256i four_steps;
  __m256i layout;
};

OSTREVAN_AVX2 Units follow_steps(__m256i here, __m256i next) noexcept {
  const __m256i first_step = here;
  const __m256i second_step = step_after(here, next, first_step);
  const __m256i two_steps = _mm256_adds_epu8(first_step, second_step);
  const __m256i third_step = step_after(here, next, two_steps);
  const __m256i three_steps = _mm256_adds_epu8(two_steps, third_step);
  // a + 4b + 16c for the steps a, b, c; a lane with a wide step keeps its
  // index in range and is never used.
  const __m256i two_b = _mm256_add_epi8(second_step, second_step);
  const __m256i sixteen_c = _mm256_slli_epi16(_mm256_and_si256(third_step, _mm256_set1_epi8(0x0F)), 4);
  return {
      _mm256_adds_epu8(three_steps, step_after(here, next, three_steps)),
      _mm256_and_si256(_mm256_add_epi8(_mm256_add_epi8(first_step, _mm256_add_epi8(two_b, two_b)), sixteen_c),
                       _mm256_set1_epi8(kLastLayout))};
}

// The steps over eight code bytes, two units, from the steps over four at the
// same 32 positions and the 16 after each half's: those are at most 12.
OSTREVAN_AVX2 __m256i eight_steps(__m256i here, __m256i next) noexcept {
  return _mm256_adds_epu8(here, step_after(here, next, here));
}

// The differences of the positions of a window of `count` positions (a
// multiple of 32, at least 32) and 32 more, and the steps over four and eight
// code bytes and the layouts of the window's, in one pass: each 32 positions'
// steps stay in registers until the next 32's are known. Reads
// in[0 .. count + 33].
OSTREVAN_AVX2 void examine_window(const std::uint8_t* in, std::size_t count,
                                  WindowScratch& scratch) noexcept {
  __m256i steps = examine_positions(in, 0, scratch);
  __m256i following = examine_positions(in + 32, 32, scratch);
  Units units = follow_steps(steps, _mm256_permute2x128_si256(steps, following, 0x21));
  store_32_aligned(scratch.layout, units.layout);
  for (std::size_t at = 32; at < count; at += 32) {
    steps = following;
    following = examine_positions(in + at + 32, at + 32, scratch);
    const Units next_units = follow_steps(steps, _mm256_permute2x128_si256(steps, following, 0x21));
    store_32_aligned(scratch.layout + at, next_units.layout);
    store_32_aligned(scratch.four_steps + at - 32, units.four_steps);
    store_32_aligned(scratch.eight_steps + at - 32,
                     eight_steps(units.four_steps,
                                 _mm256_permute2x128_si256(units.four_steps, next_units.four_steps, 0x21)));
    units = next_units;
  }
  // The last 32 positions' steps over eight code bytes look at most 12
  // positions beyond the window, whose steps over four need the steps of
  // positions up to 21 beyond: the first half of those examined beyond.
  const __m256i beyond =
      follow_steps(following, _mm256_permute2x128_si256(following, following, 0x01)).four_steps;
  store_32_aligned(scratch.four_steps + count - 32, units.four_steps);
  store_32_aligned(scratch.eight_steps + count - 32,
                   eight_steps(units.four_steps, _mm256_permute2x128_si256(units.four_steps, beyond, 0x21)));
}

// Sixteen running values from sixteen differences, on from the running value
// in every lane of `carried`, which then gains the sixteen's total. The chain
// of carries from round to round is one addition, the total coming from the
// differences alone, and one lane-crossing permute serves both the upper
// half's carry and the total: steps across the 128-bit halves are what the
// rounds wait on.
OSTREVAN_AVX2 __m256i running_values_carried_by_total(__m256i differences, __m256i& carried) noexcept {
  const __m256i last_of_each_half = _mm256_set1_epi16(0x0F0E);
  const __m256i upper_half = _mm256_setr_epi64x(0, 0, -1, -1);
  const __m256i sums = prefix_sums_per_half(differences);
  const __m256i half_totals = _mm256_shuffle_epi8(sums, last_of_each_half);
  const __m256i swapped_totals = _mm256_permute2x128_si256(half_totals, half_totals, 0x01);
  const __m256i running =
      _mm256_add_epi16(_mm256_add_epi16(sums, _mm256_and_si256(swapped_totals, upper_half)), carried);
  carried = _mm256_add_epi16(carried, _mm256_add_epi16(half_totals, swapped_totals));
  return running;
}

class UnitChain : public UnitChainBase<Int16x16> {
 public:
  OSTREVAN_AVX2 UnitChain(const WindowScratch& scratch, std::int16_t running_value,
                          std::int16_t* running) noexcept
      : UnitChainBase(running_value, running), scratch_(scratch) {}

  // The differences of the units at `first` and `second`, in code order.
  OSTREVAN_AVX2 void take_two_units(std::size_t first, std::size_t second) noexcept {
    const __m256i layout =
        _mm256_inserti128_si256(_mm256_castsi128_si256(layout_at(first)), layout_16_at(second), 1);
    const __m256i firsts =
        _mm256_inserti128_si256(_mm256_castsi128_si256(load_16_unaligned(scratch_.first + first)),
                                load_16_unaligned(scratch_.first + second), 1);
    const __m256i seconds =
        _mm256_inserti128_si256(_mm256_castsi128_si256(load_16_unaligned(scratch_.second + first)),
                                load_16_unaligned(scratch_.second + second), 1);
    // Each unit's eight differences in its own half, widened there: each byte
    // doubled into a 16-bit lane and shifted down with its sign.
    const __m256i interleaved =
        _mm256_unpacklo_epi8(_mm256_shuffle_epi8(firsts, layout), _mm256_shuffle_epi8(seconds, layout));
    const __m256i differences = _mm256_srai_epi16(_mm256_unpacklo_epi8(interleaved, interleaved), 8);
    store_32_unaligned(running_ + codes_, running_values_carried_by_total(differences, carried_));
    codes_ += 2 * kUnitCodes;
  }

  OSTREVAN_AVX2 void take_unit(std::size_t at) noexcept {
    const __m128i layout = layout_at(at);
    const __m128i differences =
        _mm_unpacklo_epi8(_mm_shuffle_epi8(load_16_unaligned(scratch_.first + at), layout),
                          _mm_shuffle_epi8(load_16_unaligned(scratch_.second + at), layout));
    // The unit's eight differences are the low eight bytes; the carry gains
    // their total, worked out from their sums alone.
    const __m128i sums = prefix_sums(_mm_cvtepi8_epi16(differences));
    store_16_unaligned(running_ + codes_, _mm_add_epi16(sums, _mm256_castsi256_si128(carried_)));
    carried_ = _mm256_add_epi16(carried_, _mm256_broadcastw_epi16(_mm_srli_si128(sums, 14)));
    codes_ += kUnitCodes;
  }

 private:
  // The shuffle of the unit at `at` in the low 8 bytes, or in 16 bytes whose
  // high 8 no shuffle uses.
  OSTREVAN_AVX2 __m128i layout_at(std::size_t at) const noexcept {
    return load_8(kUnitLayouts.offsets[scratch_.layout[at]].data());
  }
  OSTREVAN_AVX2 __m128i layout_16_at(std::size_t at) const noexcept {
    return load_16_unaligned(kUnitLayouts.offsets[scratch_.layout[at]].data());
  }

  const WindowScratch& scratch_;
};

}  // namespace

OSTREVAN_AVX2 NarrowWindow parse_narrow_window_avx2(const std::uint8_t* in, const ReadLimit& limit,
                                                    std::int16_t& running_value,
                                                    std::int16_t* running) noexcept {
  if (const auto refused = refuse_narrow_window(in, limit)) return *refused;
  // The limit makes certain_bytes(limit) readable (parser_narrow_plan.h says which are examined).
  alignas(32) std::uint8_t padded[2 * kNarrowPositionsBeyond + kNarrowOverread];
  const NarrowWindowPlan plan =
      plan_narrow_window<kNarrowPositionsBeyond, kNarrowOverread>(in, certain_bytes(limit), padded);
  const std::uint8_t* examined = plan.examined;
  const std::size_t unit_end = plan.unit_end;
  const std::size_t window = plan.window;
  WindowScratch scratch;
  examine_window(examined, window, scratch);

  // Every unit takes at least four bytes and starts before unit_end, so the
  // chain gives at most 2 x unit_end + 8 codes: fewer than are left.
  static_assert(2 * kNarrowWindow + kUnitCodes <= kMostNarrowCodes);
  UnitChain chain(scratch, running_value, running);
  std::size_t position = 0;
  std::size_t wide_units = 0;
  while (position < unit_end) {
    // The next round's position comes from one load: this round's second
    // unit is off that path.
    const std::size_t four_steps = scratch.four_steps[position];
    const std::size_t eight_steps = scratch.eight_steps[position];
    const std::size_t second = position + four_steps;
    if (eight_steps < kWide && second < unit_end) [[likely]] {
      chain.take_two_units(position, second);
      position += eight_steps;
    } else if (four_steps < kWide) {
      chain.take_unit(position);
      position = second;
    } else if (wide_units < kMostWideUnits) {
      // position < unit_end <= certain <= bytes_left. A unit that runs past
      // the limit ends the window; the scalar reader finds where.
      const std::size_t length = chain.read_unit(in + position, limit.bytes_left - position);
      if (length == 0) break;
      position += length;
      ++wide_units;
    } else {
      break;
    }
  }
  return chain.result(running_value, position, wide_units == kMostWideUnits);
}

}  // namespace ostrevan::detail
