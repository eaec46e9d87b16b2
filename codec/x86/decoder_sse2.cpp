// The decoder for processors with SSE2, the least Ostrevan.dll asks for.
//
// The same passes as the AVX2 path (see decoder_avx2.cpp) eight positions at
// a time, except that without a byte shuffle the chain of code bytes is
// followed one code byte per load.
#include <emmintrin.h>

#include <cstring>

#include "codec/coding_paths.h"
#include "codec/decoder_blocks.h"
#include "codec/instruction_sets.h"
#include "codec/x86/vector_helpers.h"

namespace ostrevan::detail {
namespace {

// Turns packed code bytes into running 16-bit values, then into scaled doubles and a sum of
// squares per frame. The parser is speculative: it decodes every byte position of a window as if
// an extension began there, then as if a code byte did, and only the final walk along the steps
// finds which positions were real. Each pass reads what the one before left in WindowScratch, so
// their order is fixed. The running value carries the sum from window to window. Square roots must
// wait until every channel's squares are in the magnitudes.
constexpr std::size_t kExtensionPositions = kAnyFormWindow + 32;
constexpr std::size_t kGroupPositions = kAnyFormWindow + 16;

// Nothing here is initialised; the passes fill it in order. The first four arrays are indexed by
// byte position, and an entry means something only if an extension or code byte really starts
// there.
struct WindowScratch {
  alignas(16) std::int16_t extension_length[kExtensionPositions];
  alignas(16) std::int16_t extension_difference[kExtensionPositions];
  alignas(16) std::uint8_t step[kGroupPositions];          // to the next code byte
  alignas(16) std::uint32_t differences[kGroupPositions];  // first | second << 16
  // The real differences in stream order, two per code byte walked. The size must leave room for
  // the six zeros that sum_differences writes past the last one.
  alignas(16) std::int16_t chain_differences[kMostAnyFormCodes];
};

// Eight extensions from the bytes at, after and two after each position, each
// widened to 16 bits: signed, and unsigned for the little-endian pair.
OSTREVAN_SSE2 void store_extensions(__m128i first, __m128i second, __m128i little_endian,
                                    std::int16_t* lengths, std::int16_t* differences) noexcept {
  const __m128i one = _mm_set1_epi16(1);
  const __m128i three_byte = _mm_cmpeq_epi16(first, _mm_set1_epi16(kThreeByteMarker));
  // Both comparisons are strict, so the bounds are widened by one to take in plus and minus
  // kLargestNibbleStep. A first byte outside that range is itself the whole difference.
  const __m128i not_one_byte = _mm_and_si128(_mm_cmpgt_epi16(first, _mm_set1_epi16(-kLargestNibbleStep - 1)),
                                             _mm_cmplt_epi16(first, _mm_set1_epi16(kLargestNibbleStep + 1)));
  const __m128i two_byte_difference = _mm_add_epi16(_mm_slli_epi16(first, kTwoByteShift), second);
  const __m128i difference =
      select(three_byte, little_endian, select(not_one_byte, two_byte_difference, first));
  // A true mask is -1, so subtracting it adds one: lengths are 1, 1 + 1 = 2 or 1 + 1 + 1 = 3. The
  // last holds only while the three-byte marker lies inside the not_one_byte range.
  store_16_aligned(lengths, _mm_sub_epi16(_mm_sub_epi16(one, not_one_byte), three_byte));
  store_16_aligned(differences, difference);
}

// Pass one: extensions at every position j < count (a multiple of 16).
// Reads in[0 .. count + 17].
OSTREVAN_SSE2 void find_extensions(const std::uint8_t* in, std::size_t count,
                                   WindowScratch& scratch) noexcept {
  for (std::size_t j = 0; j < count; j += 16) {
    const __m128i here = load_16_unaligned(in + j);
    const __m128i next = load_16_unaligned(in + j + 1);
    const __m128i after = load_16_unaligned(in + j + 2);
    // Pairing a byte with itself and shifting right by 8 leaves it sign-extended; pairing next
    // with after builds the unsigned little-endian word.
    store_extensions(_mm_srai_epi16(_mm_unpacklo_epi8(here, here), 8),
                     _mm_srai_epi16(_mm_unpacklo_epi8(next, next), 8), _mm_unpacklo_epi8(next, after),
                     scratch.extension_length + j, scratch.extension_difference + j);
    store_extensions(_mm_srai_epi16(_mm_unpackhi_epi8(here, here), 8),
                     _mm_srai_epi16(_mm_unpackhi_epi8(next, next), 8), _mm_unpackhi_epi8(next, after),
                     scratch.extension_length + j + 8, scratch.extension_difference + j + 8);
  }
}

// Pass two: for a code byte at every position i < count (a multiple of 8),
// its two differences and the step to the next code byte.
OSTREVAN_SSE2 void find_groups(const std::uint8_t* in, std::size_t count, WindowScratch& scratch) noexcept {
  const __m128i one = _mm_set1_epi16(1);
  const __m128i two = _mm_set1_epi16(2);
  const __m128i three = _mm_set1_epi16(3);
  const __m128i escape = _mm_set1_epi16(kEscape);
  const __m128i bias = _mm_set1_epi16(kNibbleBias);
  const __m128i zero = _mm_setzero_si128();
  for (std::size_t i = 0; i < count; i += 8) {
    const __m128i code_byte = _mm_unpacklo_epi8(load_8(in + i), zero);
    const __m128i high = _mm_srli_epi16(code_byte, 4);
    // The escape value doubles as the mask for the low nibble, which needs all four of its bits
    // set.
    const __m128i low = _mm_and_si128(code_byte, escape);
    const __m128i high_escaped = _mm_cmpeq_epi16(high, escape);
    const __m128i low_escaped = _mm_cmpeq_epi16(low, escape);
    const std::int16_t* lengths = scratch.extension_length + i;
    const std::int16_t* differences = scratch.extension_difference + i;
    const __m128i length_1 = load_16_unaligned(lengths + 1);
    const __m128i difference_1 = load_16_unaligned(differences + 1);
    const __m128i first_length = _mm_and_si128(high_escaped, length_1);
    const __m128i first = select(high_escaped, difference_1, _mm_sub_epi16(high, bias));
    // The second extension starts 1 + first_length positions on.
    const __m128i after_1 = _mm_cmpeq_epi16(first_length, one);
    const __m128i after_2 = _mm_cmpeq_epi16(first_length, two);
    const __m128i after_3 = _mm_cmpeq_epi16(first_length, three);
    // With no first extension its length is 0 and the second starts right after the code byte, so
    // length_1 is the default. If the first took 2 bytes, the second is read at i + 3.
    __m128i second_length = select(after_1, load_16_unaligned(lengths + 2), length_1);
    second_length = select(after_2, load_16_unaligned(lengths + 3), second_length);
    second_length = select(after_3, load_16_unaligned(lengths + 4), second_length);
    second_length = _mm_and_si128(low_escaped, second_length);
    __m128i second = select(after_1, load_16_unaligned(differences + 2), difference_1);
    second = select(after_2, load_16_unaligned(differences + 3), second);
    second = select(after_3, load_16_unaligned(differences + 4), second);
    second = select(low_escaped, second, _mm_sub_epi16(low, bias));
    // A code byte without escapes steps by 1; extensions of 2 and 3 bytes give 1 + 2 + 3 = 6. The
    // largest step is 7, so packing to bytes loses nothing.
    const __m128i step = _mm_add_epi16(_mm_add_epi16(one, first_length), second_length);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(scratch.step + i), _mm_packus_epi16(step, step));
    store_16_aligned(scratch.differences + i, _mm_unpacklo_epi16(first, second));
    store_16_aligned(scratch.differences + i + 4, _mm_unpackhi_epi16(first, second));
  }
}

// Running values from differences: a prefix sum eight at a time, carrying
// the running value on. `count` is even.
OSTREVAN_SSE2 void sum_differences(std::int16_t* differences, std::size_t count, std::int16_t& running_value,
                                   std::int16_t* running) noexcept {
  // The last batch of eight may hold as few as two differences. With count 10 it has two and these
  // six zeros, so running[10 .. 15] repeat the final value; running needs room for that rounded-up
  // write.
  std::memset(differences + count, 0, 6 * sizeof(std::int16_t));
  __m128i carried = _mm_set1_epi16(running_value);
  for (std::size_t code = 0; code < count; code += 8) {
    const __m128i sums = _mm_add_epi16(prefix_sums(load_16_aligned(differences + code)), carried);
    store_16_aligned(running + code, sums);
    // Spreads the top lane, the sum so far, over all eight lanes for the next batch.
    carried = _mm_shuffle_epi32(_mm_shufflehi_epi16(sums, 0xFF), 0xFF);
  }
  // Needs count to be at least 2, which a non-empty window guarantees.
  running_value = running[count - 1];
}

OSTREVAN_SSE2 ParsedWindow parse_window_sse2(const std::uint8_t* in, std::size_t window,
                                             std::int16_t& running_value, std::int16_t* running) noexcept {
  WindowScratch scratch;
  // Groups near the window's end look at extensions up to window + 3, hence the extra 16
  // positions. The loads reach in[window + 17], which must be readable.
  find_extensions(in, window + 16, scratch);
  find_groups(in, window, scratch);
  std::size_t position = 0;
  std::size_t codes = 0;
  while (position < window) {
    // Copies both differences at once; the first sits in the low half, so it lands first in
    // memory.
    std::memcpy(scratch.chain_differences + codes, &scratch.differences[position], 4);
    codes += 2;
    // Each step is at least 1, so the walk ends. It can overshoot: a code byte at window - 1 with
    // two three-byte extensions ends at window + 6, and the returned position tells where the next
    // code byte starts.
    position += scratch.step[position];
  }
  sum_differences(scratch.chain_differences, codes, running_value, running);
  return {codes, position};
}

// The set of operations handed to decode_block as a template argument, so its calls are bound at
// compile time.
struct Sse2 {
  using Reader = WindowReader<parse_window_sse2>;
  static constexpr std::size_t kMostReadCodes = std::max(kMostAnyFormCodes, kScalarPiece);

  OSTREVAN_SSE2 static void store_values(const std::int16_t* running, std::size_t count,
                                         OutputCursor& out) noexcept {
    while (count > 0) {
      // The values may run across segments with different scales, so they are cut at each boundary
      // and the cursor moves on only after a segment is stored.
      const Segment segment = next_segment(out, count);
      const __m128d scale = _mm_set1_pd(segment.scale);
      std::size_t frame = 0;
      for (; frame + 4 <= segment.length; frame += 4) {
        const __m128i values = load_8(running + frame);
        // Doubling each value into a 32-bit lane and shifting down by 16 keeps its sign.
        const __m128i widened = _mm_srai_epi32(_mm_unpacklo_epi16(values, values), 16);
        const __m128d scaled_low = _mm_mul_pd(_mm_cvtepi32_pd(widened), scale);
        const __m128d scaled_high = _mm_mul_pd(_mm_cvtepi32_pd(_mm_unpackhi_epi64(widened, widened)), scale);
        _mm_storeu_pd(segment.row + frame, scaled_low);
        _mm_storeu_pd(segment.row + frame + 2, scaled_high);
        double* magnitudes = segment.magnitudes + frame;
        // Adds to what earlier channels left: a running value of 3 at scale 0.5 stores 1.5 and
        // adds 2.25.
        _mm_storeu_pd(magnitudes, _mm_add_pd(_mm_mul_pd(scaled_low, scaled_low), _mm_loadu_pd(magnitudes)));
        _mm_storeu_pd(magnitudes + 2,
                      _mm_add_pd(_mm_mul_pd(scaled_high, scaled_high), _mm_loadu_pd(magnitudes + 2)));
      }
      for (; frame < segment.length; ++frame) store_value(running[frame], segment, frame);
      running += segment.length;
      count -= segment.length;
      advance(out, segment.length);
    }
  }

  // Works in place, so it must run exactly once per row of finished sums.
  OSTREVAN_SSE2 static void take_square_roots(double* magnitudes, std::size_t frames) noexcept {
    std::size_t frame = 0;
    for (; frame + 2 <= frames; frame += 2)
      _mm_storeu_pd(magnitudes + frame, _mm_sqrt_pd(_mm_loadu_pd(magnitudes + frame)));
    // At most one frame is left, for an odd count; the single-lane load and store keep clear of
    // the double after it.
    for (; frame < frames; ++frame) {
      const __m128d value = _mm_load_sd(magnitudes + frame);
      _mm_store_sd(magnitudes + frame, _mm_sqrt_sd(value, value));
    }
  }
};

}  // namespace

void decompress_sse2(const std::uint8_t* packed, std::int16_t frame_count, std::int16_t channel_count,
                     double* values, const float* channel_scales) noexcept {
  decode_block<Sse2>(packed, frame_count, channel_count, values, channel_scales);
}

}  // namespace ostrevan::detail
