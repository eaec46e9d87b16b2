// The SSSE3 decoder's parser for runs where every code is a nibble or takes a
// one-byte extension, as nearly all of a real recording's are: the AVX2
// narrow parser's design, 16 positions to a vector.
//
// There a code byte's group is one byte and one per escaped nibble, so the
// step to the next code byte is 1, 2 or 3 and set by the code byte alone. The
// window is examined at every byte position, as if a code byte started there,
// a slice of positions at a time as the chain reaches it:
//   - its step, or kWide when its group would hold a longer extension;
//   - its two differences as bytes (a nibble less the bias, or the extension);
//   - by byte shuffles, the step over four code bytes, and the layout of the
//     four code bytes from there (the offsets of the last three).
// Then a unit of four code bytes is one shuffle of each difference array by
// its layout, which puts each difference beside the one before it, so that a
// multiply-add widens the eight and takes the first step of their prefix sum
// at once; the chain is followed from unit to unit a load at a time, two units
// to a round. A unit with a longer extension is left to the scalar reader, and
// the chain goes on after it, or the window is given up.
#include <immintrin.h>

#include <array>

#include "codec/instruction_sets.h"
#include "codec/x86/parser_narrow_plan.h"
#include "codec/x86/parser_two_group_layouts.h"
#include "codec/x86/parsers_ssse3.h"
#include "codec/x86/target_region.h"
#include "codec/x86/vector_helpers.h"
#include "codec/x86/vector_int16.h"

OSTREVAN_BEGIN_TARGET("ssse3")
#include "codec/x86/parser_narrow_unit_chain.h"
OSTREVAN_END_TARGET

namespace ostrevan::detail {
namespace {

constexpr std::size_t kMostPositions = kNarrowWindow + kSsse3NarrowPositionsBeyond;
// Windows and slices end on whole vectors of positions.
static_assert(kNarrowWindow % 16 == 0 && kSsse3NarrowSlice % 16 == 0);

struct WindowScratch {
  alignas(16) std::uint8_t step[kMostPositions];
  alignas(16) std::int8_t first[kMostPositions];   // the high code's difference
  alignas(16) std::int8_t second[kMostPositions];  // the low code's difference
  alignas(16) std::uint8_t layout[kNarrowWindow];
  alignas(16) std::uint8_t four_steps[kNarrowWindow];
};

// The shuffles that take a unit's eight differences d0..d7 from the two
// difference arrays, code byte j's at offset 0, a, a + b, a + b + c for the
// steps a, b, c of its first three code bytes, indexed by a + 4b + 16c. They
// lay out byte pairs (d[k - 1], d[k]) for k = 0..7, d[-1] being 0: the high
// codes' differences come from `firsts`, the low codes' from `seconds`, and
// each shuffle gives zeros where the other fills in.
struct UnitShuffle {
  alignas(16) std::array<std::uint8_t, 16> firsts;
  alignas(16) std::array<std::uint8_t, 16> seconds;
};

constexpr std::array<UnitShuffle, 64> make_unit_shuffles() {
  std::array<UnitShuffle, 64> shuffles{};
  for (UnitShuffle& shuffle : shuffles) {
    shuffle.firsts.fill(kZeroByte);
    shuffle.seconds.fill(kZeroByte);
  }
  for (int a = 1; a <= 3; ++a)
    for (int b = 1; b <= 3; ++b)
      for (int c = 1; c <= 3; ++c) {
        UnitShuffle& shuffle = shuffles[static_cast<std::size_t>(a + 4 * b + 16 * c)];
        const int offsets[4] = {0, a, a + b, a + b + c};
        for (int j = 0; j < 4; ++j) {
          const auto offset = static_cast<std::uint8_t>(offsets[j]);
          // d[2j] ends pair 2j and starts pair 2j + 1; d[2j + 1] likewise.
          shuffle.firsts[static_cast<std::size_t>(4 * j + 1)] = offset;
          shuffle.firsts[static_cast<std::size_t>(4 * j + 2)] = offset;
          shuffle.seconds[static_cast<std::size_t>(4 * j + 3)] = offset;
          if (4 * j + 4 < 16) shuffle.seconds[static_cast<std::size_t>(4 * j + 4)] = offset;
        }
      }
  return shuffles;
}
constexpr std::array<UnitShuffle, 64> kUnitShuffles = make_unit_shuffles();

// Positions `from` to `to` (multiples of 16) as code bytes: their steps and
// their two differences. Reads in[from .. to + 1]. The two passes are not inlined,
// so that the chain's loop, which calls them, keeps its carry and its
// positions in registers.
[[gnu::noinline]] OSTREVAN_SSSE3 void examine_positions(const std::uint8_t* in, std::size_t from,
                                                        std::size_t to, WindowScratch& scratch) noexcept {
  const __m128i bias = _mm_set1_epi8(kNibbleBias);
  const __m128i low_nibble = _mm_set1_epi8(0x0F);
  const __m128i below_high_escape = _mm_set1_epi8(static_cast<char>((kEscape << 4) - 1));
  const __m128i largest_step = _mm_set1_epi8(kLargestNibbleStep);
  for (std::size_t i = from; i < to; i += 16) {
    const __m128i code_byte = load_16_unaligned(in + i);
    const __m128i next = load_16_unaligned(in + i + 1);
    const __m128i after = load_16_unaligned(in + i + 2);
    // All ones where a nibble is a code of its own, not the escape: there
    // the nibble less the bias takes the place of the extension.
    const __m128i high_kept = _mm_cmpeq_epi8(_mm_min_epu8(code_byte, below_high_escape), code_byte);
    const __m128i low = _mm_and_si128(code_byte, low_nibble);
    const __m128i low_kept = _mm_cmpgt_epi8(low_nibble, low);
    const __m128i high = _mm_and_si128(_mm_srli_epi16(code_byte, 4), low_nibble);
    // The low code's extension follows the high code's, if there is one.
    const __m128i low_extension = _mm_add_epi8(after, _mm_and_si128(high_kept, _mm_sub_epi8(next, after)));
    store_16_aligned(
        scratch.first + i,
        _mm_add_epi8(next, _mm_and_si128(high_kept, _mm_sub_epi8(_mm_sub_epi8(high, bias), next))));
    store_16_aligned(scratch.second + i,
                     _mm_add_epi8(low_extension, _mm_and_si128(low_kept, _mm_sub_epi8(_mm_sub_epi8(low, bias),
                                                                                      low_extension))));
    // An extension opens a longer form when its first byte, signed, is in
    // -7..7: its magnitude less 7, held at 0, is 0 (0x80 keeps its 0x80, a
    // one-byte form). Nibbles that are codes of their own count for nothing.
    const __m128i high_narrow = _mm_or_si128(high_kept, _mm_subs_epu8(_mm_abs_epi8(next), largest_step));
    const __m128i low_narrow =
        _mm_or_si128(low_kept, _mm_subs_epu8(_mm_abs_epi8(low_extension), largest_step));
    const __m128i longer = _mm_cmpeq_epi8(_mm_min_epu8(high_narrow, low_narrow), _mm_setzero_si128());
    // 1 and one more for each escape.
    const __m128i step = _mm_add_epi8(_mm_add_epi8(_mm_set1_epi8(3), high_kept), low_kept);
    store_16_aligned(scratch.step + i, _mm_or_si128(step, _mm_and_si128(longer, _mm_set1_epi8(kWide))));
  }
}

// Steps over four code bytes and the layouts of units at positions `from` to
// `to` (multiples of 16), from the steps up to to + 16, by the lookahead:
// offsets below kWide are at most 9 here, and a lane whose offset is kWide or
// more is never used.
[[gnu::noinline]] OSTREVAN_SSSE3 void follow_steps(std::size_t from, std::size_t to,
                                                   WindowScratch& scratch) noexcept {
  for (std::size_t i = from; i < to; i += 16) {
    const __m128i here = load_16_aligned(scratch.step + i);
    const __m128i next = load_16_aligned(scratch.step + i + 16);
    const __m128i first_step = here;
    const __m128i second_step = look_up(here, next, lookahead(first_step));
    const __m128i two_steps = _mm_adds_epu8(first_step, second_step);
    const __m128i third_step = look_up(here, next, lookahead(two_steps));
    const __m128i three_steps = _mm_adds_epu8(two_steps, third_step);
    store_16_aligned(scratch.four_steps + i,
                     _mm_adds_epu8(three_steps, look_up(here, next, lookahead(three_steps))));
    // a + 4b + 16c for the steps a, b, c: below 64 where all three are
    // narrow, and of no use elsewhere.
    const __m128i four_c =
        _mm_add_epi8(_mm_add_epi8(third_step, third_step), _mm_add_epi8(third_step, third_step));
    const __m128i b_and_four_c = _mm_add_epi8(second_step, four_c);
    const __m128i twice = _mm_add_epi8(b_and_four_c, b_and_four_c);
    store_16_aligned(scratch.layout + i, _mm_add_epi8(first_step, _mm_add_epi8(twice, twice)));
  }
}

class UnitChain : public UnitChainBase<Int16x8> {
 public:
  OSTREVAN_SSSE3 UnitChain(const WindowScratch& scratch, std::int16_t running_value,
                           std::int16_t* running) noexcept
      : UnitChainBase(running_value, running), scratch_(scratch) {}

  // Two units, the second's running values on from the first's last: its
  // sums do not wait for the first's carry, and the carry gains the two
  // units' total, worked out from their sums alone, in one addition.
  OSTREVAN_SSSE3 void take_two_units(std::size_t first, std::size_t second) noexcept {
    const __m128i first_sums = unit_sums(first);
    const __m128i second_sums = unit_sums(second);
    const __m128i first_total = last_in_every_lane(first_sums);
    const __m128i both_totals = _mm_add_epi16(first_total, last_in_every_lane(second_sums));
    store_16_unaligned(running_ + codes_, _mm_add_epi16(first_sums, carried_));
    store_16_unaligned(running_ + codes_ + kUnitCodes,
                       _mm_add_epi16(_mm_add_epi16(second_sums, first_total), carried_));
    carried_ = _mm_add_epi16(carried_, both_totals);
    codes_ += 2 * kUnitCodes;
  }

  OSTREVAN_SSSE3 void take_unit(std::size_t at) noexcept {
    const __m128i sums = unit_sums(at);
    store_16_unaligned(running_ + codes_, _mm_add_epi16(sums, carried_));
    carried_ = _mm_add_epi16(carried_, last_in_every_lane(sums));
    codes_ += kUnitCodes;
  }

 private:
  // The sums of the unit's differences up to each of its codes.
  OSTREVAN_SSSE3 __m128i unit_sums(std::size_t at) const noexcept {
    const UnitShuffle& shuffle = kUnitShuffles[scratch_.layout[at]];
    const __m128i pairs = _mm_or_si128(
        _mm_shuffle_epi8(load_16_unaligned(scratch_.first + at), load_16_aligned(&shuffle.firsts)),
        _mm_shuffle_epi8(load_16_unaligned(scratch_.second + at), load_16_aligned(&shuffle.seconds)));
    // d[k - 1] + d[k] in lane k, widened; two more steps sum lanes 0..k.
    __m128i sums = _mm_maddubs_epi16(_mm_set1_epi8(1), pairs);
    sums = _mm_add_epi16(sums, _mm_slli_si128(sums, 4));
    return _mm_add_epi16(sums, _mm_slli_si128(sums, 8));
  }

  OSTREVAN_SSSE3 static __m128i last_in_every_lane(__m128i lanes) noexcept {
    return _mm_shuffle_epi32(_mm_shufflehi_epi16(lanes, 0xFF), 0xFF);
  }

  const WindowScratch& scratch_;
};

}  // namespace

OSTREVAN_SSSE3 NarrowWindow parse_narrow_window_ssse3(const std::uint8_t* in, const ReadLimit& limit,
                                                      std::int16_t& running_value,
                                                      std::int16_t* running) noexcept {
  if (const auto refused = refuse_narrow_window(in, limit)) return *refused;
  // The limit makes certain_bytes(limit) readable (parser_narrow_plan.h says which are examined).
  alignas(16) std::uint8_t padded[2 * kSsse3NarrowPositionsBeyond + kSsse3NarrowOverread];
  const NarrowWindowPlan plan =
      plan_narrow_window<kSsse3NarrowPositionsBeyond, kSsse3NarrowOverread>(in, certain_bytes(limit), padded);
  const std::uint8_t* examined = plan.examined;
  const std::size_t unit_end = plan.unit_end;
  const std::size_t window = plan.window;
  WindowScratch scratch;

  // Every unit takes at least four bytes and starts before unit_end, so the
  // chain gives at most 2 x unit_end + 8 codes: fewer than are left.
  static_assert(2 * kNarrowWindow + kUnitCodes <= kMostNarrowCodes);
  UnitChain chain(scratch, running_value, running);
  std::size_t position = 0;
  std::size_t wide_units = 0;
  // The window is examined a slice at a time, as the chain reaches it: where
  // the parser gives up early, as on a stream of mixed forms, it has examined
  // little. Positions before `followed` have their four steps and layouts,
  // and those 16 further their steps and differences.
  std::size_t followed = 0;
  while (position < unit_end) {
    while (position >= followed) {
      const std::size_t end = std::min(window, followed + kSsse3NarrowSlice);
      examine_positions(examined, followed == 0 ? 0 : followed + kSsse3NarrowPositionsBeyond,
                        end + kSsse3NarrowPositionsBeyond, scratch);
      follow_steps(followed, end, scratch);
      followed = end;
    }
    const std::size_t bound = std::min(unit_end, followed);
    while (position < bound) {
      const std::size_t four_steps = scratch.four_steps[position];
      const std::size_t second = position + four_steps;
      // kWide is a power of two: both are narrow when neither has its bit or a higher one.
      if (second < bound && (four_steps | scratch.four_steps[second]) < kWide) {
        chain.take_two_units(position, second);
        position = second + scratch.four_steps[second];
      } else if (four_steps < kWide) {
        chain.take_unit(position);
        position = second;
      } else if (wide_units < std::min(kMostWideUnits, 1 + chain.codes() / kSsse3CodesPerWideUnit)) {
        // position < unit_end <= certain <= bytes_left. A unit that runs past
        // the limit ends the window; the scalar reader finds where.
        const std::size_t length = chain.read_unit(in + position, limit.bytes_left - position);
        if (length == 0) return chain.result(running_value, position, false);
        position += length;
        ++wide_units;
      } else {
        return chain.result(running_value, position, true);
      }
    }
  }
  return chain.result(running_value, position, false);
}
}  // namespace ostrevan::detail
