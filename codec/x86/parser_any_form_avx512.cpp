// The AVX-512 decoder's parser for every form, for processors with VBMI's
// byte permutes across a whole 512-bit vector (vpermb, vpermi2b): the AVX2
// parser's chain (parser_any_form_avx2.cpp) through groups found 64
// positions to a vector.
//
// Where the AVX2 passes look ahead with two byte shuffles (one into each of
// two 16-byte halves) and the indices made for them, and look beyond the
// next code byte only after a pass of its own, here one permute across two
// vectors looks up to 64 positions ahead: the lengths of the extensions
// after a code byte, the next group's layout and step, and the step over two
// code bytes doubled to four. The chain that follows is the AVX2 one: trials
// of a chain in 512-bit vectors, and of examining every position's group
// into its differences ahead of a chain that only copies them, both cost
// more than they saved on this design's processors (docs/PERFORMANCE.md).
#if defined(__GNUC__) && !defined(__clang__)
// GCC 12's AVX-512 intrinsics start from a vector they leave undefined on
// purpose, which its uninitialized-value warning reports on every use.
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include <immintrin.h>

#include "codec/instruction_sets.h"
#include "codec/packed_stream.h"
#include "codec/x86/parser_any_form_chain.h"
#include "codec/x86/parsers_avx512.h"

namespace ostrevan::detail {
namespace {

constexpr std::size_t kVectorBytes = 64;

constexpr std::size_t whole_vectors(std::size_t positions) {
  return (positions + kVectorBytes - 1) / kVectorBytes * kVectorBytes;
}

struct Positions {
  alignas(64) std::uint8_t from_0[64];  // 0, 1, ..., 63
  alignas(64) std::uint8_t from_1[64];  // 1, 2, ..., 64
  // The length of an extension by its first byte biased by 7 and held to
  // 15, in each 128-bit lane: 1, 2 when the byte, signed, is in -7..7 (not
  // 0), 3 when it is 0.
  alignas(64) std::uint8_t extension_lengths[64];
};

constexpr Positions make_positions() {
  Positions positions{};
  for (int i = 0; i < 64; ++i) {
    positions.from_0[i] = static_cast<std::uint8_t>(i);
    positions.from_1[i] = static_cast<std::uint8_t>(i + 1);
    const int biased = i % 16;
    positions.extension_lengths[i] = biased == kLargestNibbleStep           ? 3
                                     : biased == 2 * kLargestNibbleStep + 1 ? 1
                                                                            : 2;
  }
  return positions;
}

constexpr Positions kPositions = make_positions();

// The 64 bytes from in[at], those at `readable` and beyond read as zeros
// (masked, so never touched).
OSTREVAN_AVX512_VBMI inline __m512i load_within(const std::uint8_t* in, std::size_t at,
                                                std::size_t readable) noexcept {
  if (at >= readable) return _mm512_setzero_si512();
  const std::size_t count = readable - at;
  const __mmask64 mask = count >= 64 ? ~__mmask64{0} : (__mmask64{1} << count) - 1;
  return _mm512_maskz_loadu_epi8(mask, in + at);
}

// The 64 entries from array[at], those at `count` and beyond read as zeros.
OSTREVAN_AVX512_VBMI inline __m512i load_entries(const std::uint8_t* array, std::size_t at,
                                                 std::size_t count) noexcept {
  return at < count ? _mm512_load_si512(array + at) : _mm512_setzero_si512();
}

// The length of an extension starting at each byte, as groups_avx2.h finds it.
OSTREVAN_AVX512_VBMI inline __m512i extension_lengths(__m512i first) noexcept {
  const __m512i lengths = _mm512_load_si512(kPositions.extension_lengths);
  const __m512i biased = _mm512_add_epi8(first, _mm512_set1_epi8(kLargestNibbleStep));
  return _mm512_shuffle_epi8(lengths, _mm512_min_epu8(biased, _mm512_set1_epi8(2 * kLargestNibbleStep + 1)));
}

// For a group at each of `count` positions (a multiple of 64): its layout
// and the step to the next code byte. Reads no byte at `readable` or beyond.
OSTREVAN_AVX512_VBMI void find_groups(const std::uint8_t* in, std::size_t count, std::size_t readable,
                                      AnyFormGroups& groups) noexcept {
  const __m512i low_nibble = _mm512_set1_epi8(0x0F);
  const __m512i high_escape = _mm512_set1_epi8(static_cast<char>(kEscape << 4));
  const __m512i from_1 = _mm512_load_si512(kPositions.from_1);
  __m512i code_bytes = load_within(in, 0, readable);
  __m512i lengths = extension_lengths(code_bytes);
  for (std::size_t at = 0; at < count; at += kVectorBytes) {
    const __m512i next_bytes = load_within(in, at + kVectorBytes, readable);
    const __m512i next_lengths = extension_lengths(next_bytes);
    const __mmask64 high_escaped = _mm512_cmpge_epu8_mask(code_bytes, high_escape);
    const __mmask64 low_escaped =
        _mm512_cmpeq_epi8_mask(_mm512_and_si512(code_bytes, low_nibble), low_nibble);
    // The low code's extension starts 1 + first_length positions on.
    const __m512i first_length = _mm512_maskz_permutex2var_epi8(high_escaped, lengths, from_1, next_lengths);
    const __m512i second_length = _mm512_maskz_permutex2var_epi8(
        low_escaped, lengths, _mm512_add_epi8(from_1, first_length), next_lengths);
    _mm512_store_si512(groups.step + at,
                       _mm512_add_epi8(_mm512_add_epi8(_mm512_set1_epi8(1), first_length), second_length));
    // Lengths are below 4: the 16-bit shift moves no bits across bytes.
    _mm512_store_si512(groups.layout + at,
                       _mm512_or_si512(_mm512_slli_epi16(first_length, 2), second_length));
    code_bytes = next_bytes;
    lengths = next_lengths;
  }
}

// For each of `count` positions, from the steps and layouts at `found`
// positions (count and found multiples of 64, steps below 16): the two
// groups' layout key, layout[i] << 4 | layout[i + step[i]], and the step
// over two code bytes, step[i] + step[i + step[i]].
OSTREVAN_AVX512_VBMI void join_groups(std::size_t count, std::size_t found, AnyFormGroups& groups) noexcept {
  const __m512i from_0 = _mm512_load_si512(kPositions.from_0);
  for (std::size_t at = 0; at < count; at += kVectorBytes) {
    const __m512i step = _mm512_load_si512(groups.step + at);
    const __m512i next_group = _mm512_add_epi8(from_0, step);
    _mm512_store_si512(
        groups.double_step + at,
        _mm512_add_epi8(
            step, _mm512_permutex2var_epi8(step, next_group, load_entries(groups.step, at + 64, found))));
    const __m512i layout = _mm512_load_si512(groups.layout + at);
    const __m512i next_layout =
        _mm512_permutex2var_epi8(layout, next_group, load_entries(groups.layout, at + 64, found));
    // Layouts are below 16: the 16-bit shift moves no bits across bytes.
    _mm512_store_si512(groups.two_group_layout + at,
                       _mm512_or_si512(_mm512_slli_epi16(layout, 4), next_layout));
  }
}

// For each of `count` positions, the step over four code bytes:
// double_step[i] + double_step[i + double_step[i]], from the steps over two
// code bytes at `joined` positions.
OSTREVAN_AVX512_VBMI void join_pairs(std::size_t count, std::size_t joined, AnyFormGroups& groups) noexcept {
  const __m512i from_0 = _mm512_load_si512(kPositions.from_0);
  for (std::size_t at = 0; at < count; at += kVectorBytes) {
    const __m512i double_step = _mm512_load_si512(groups.double_step + at);
    const __m512i next = _mm512_permutex2var_epi8(double_step, _mm512_add_epi8(from_0, double_step),
                                                  load_entries(groups.double_step, at + 64, joined));
    _mm512_store_si512(groups.quad_step + at, _mm512_add_epi8(double_step, next));
  }
}

}  // namespace

OSTREVAN_AVX512_VBMI ParsedWindow parse_window_avx512_vbmi(const std::uint8_t* in, std::size_t window,
                                                           std::int16_t& running_value,
                                                           std::int16_t* running) noexcept {
  AnyFormGroups groups;
  // The chain takes layouts and steps up to 14 positions past the window,
  // whose next group lies up to 7 further; steps over four code bytes within
  // the window, which look up to 13 past it.
  const std::size_t found = whole_vectors(window + 22);
  const std::size_t joined = whole_vectors(window + 15);
  find_groups(in, found, window + kAnyFormOverread, groups);
  join_groups(joined, found, groups);
  join_pairs(whole_vectors(window), joined, groups);
  return follow_any_form_chain(in, window, groups, running_value, running);
}

}  // namespace ostrevan::detail
