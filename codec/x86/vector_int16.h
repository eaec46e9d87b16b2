// Vectors of 16-bit lanes at each width, for the kernels written once over
// them (parser_narrow_unit_chain.h, encoder_forms.h, encoder_difference_tiles.h,
// decoder_samples_tiles.h), each step carrying its own
// set's target attribute. Internal to the codec.
#pragma once

#include <immintrin.h>

#include <cstddef>
#include <cstdint>

#include "codec/instruction_sets.h"
#include "codec/packed_stream.h"
#include "codec/x86/vector_helpers.h"

namespace ostrevan::detail {

// A step of the run reader (reader_nibble_runs.h): the differences of
// 4 x kLanes nibble codes in stream order, the high nibble of each code byte
// first, summed in bytes 16 at a time (16 differences of -7..7 sum to no more
// than 112 either way, so a byte holds every partial sum): each 16-bit lane
// holds the sum of the differences from the start of its sum, which spans
// Lanes::kVectorsPerSum vectors; and a bit for each code byte that holds an
// escape, the first lowest.
template <class Lanes>
struct NibbleSums {
  typename Lanes::Vector sums[4];
  std::uint64_t escapes;
};

// Prefix sums of the bytes of each 128-bit lane: 16 bytes on their own.
OSTREVAN_SSE2 inline __m128i byte_prefix_sums(__m128i bytes) noexcept {
  bytes = _mm_add_epi8(bytes, _mm_slli_si128(bytes, 1));
  bytes = _mm_add_epi8(bytes, _mm_slli_si128(bytes, 2));
  bytes = _mm_add_epi8(bytes, _mm_slli_si128(bytes, 4));
  return _mm_add_epi8(bytes, _mm_slli_si128(bytes, 8));
}
OSTREVAN_AVX2 inline __m256i byte_prefix_sums(__m256i bytes) noexcept {
  bytes = _mm256_add_epi8(bytes, _mm256_bslli_epi128(bytes, 1));
  bytes = _mm256_add_epi8(bytes, _mm256_bslli_epi128(bytes, 2));
  bytes = _mm256_add_epi8(bytes, _mm256_bslli_epi128(bytes, 4));
  return _mm256_add_epi8(bytes, _mm256_bslli_epi128(bytes, 8));
}
OSTREVAN_AVX512 inline __m512i byte_prefix_sums(__m512i bytes) noexcept {
  bytes = _mm512_add_epi8(bytes, _mm512_bslli_epi128(bytes, 1));
  bytes = _mm512_add_epi8(bytes, _mm512_bslli_epi128(bytes, 2));
  bytes = _mm512_add_epi8(bytes, _mm512_bslli_epi128(bytes, 4));
  return _mm512_add_epi8(bytes, _mm512_bslli_epi128(bytes, 8));
}

// Eight lanes (SSE2).
struct Int16x8 {
  using Vector = __m128i;
  static constexpr std::size_t kLanes = 8;

  OSTREVAN_SSE2 static Vector broadcast(int value) noexcept {
    return _mm_set1_epi16(static_cast<short>(value));
  }
  OSTREVAN_SSE2 static std::int16_t first_lane(Vector lanes) noexcept {
    return static_cast<std::int16_t>(_mm_cvtsi128_si32(lanes));
  }
  OSTREVAN_SSE2 static Vector load(const std::int16_t* at) noexcept {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
  }
  OSTREVAN_SSE2 static Vector zero() noexcept { return _mm_setzero_si128(); }
  OSTREVAN_SSE2 static Vector add(Vector a, Vector b) noexcept { return _mm_add_epi16(a, b); }
  OSTREVAN_SSE2 static Vector subtract(Vector a, Vector b) noexcept { return _mm_sub_epi16(a, b); }
  // a - b, read unsigned, held at 0.
  OSTREVAN_SSE2 static Vector subtract_held(Vector a, Vector b) noexcept { return _mm_subs_epu16(a, b); }
  OSTREVAN_SSE2 static Vector equal(Vector a, Vector b) noexcept { return _mm_cmpeq_epi16(a, b); }
  OSTREVAN_SSE2 static Vector bits_and(Vector a, Vector b) noexcept { return _mm_and_si128(a, b); }
  OSTREVAN_SSE2 static Vector bits_xor(Vector a, Vector b) noexcept { return _mm_xor_si128(a, b); }
  // The smaller, read unsigned: SSE2 has no such instruction for 16-bit
  // lanes, and a - max(a - b, 0) is it.
  OSTREVAN_SSE2 static Vector unsigned_min(Vector a, Vector b) noexcept {
    return _mm_sub_epi16(a, _mm_subs_epu16(a, b));
  }
  // Lane pairs (high, low) to high * 16 + low, one 32-bit lane each.
  OSTREVAN_SSE2 static Vector pairs_to_code_bytes(Vector nibbles) noexcept {
    return _mm_madd_epi16(nibbles, _mm_set_epi16(1, 16, 1, 16, 1, 16, 1, 16));
  }

  // Per 128-bit lane, as every unpack of these sets works: lanes of a and b
  // side by side, from the low or the high half of each lane.
  OSTREVAN_SSE2 static Vector unpack_low_16(Vector a, Vector b) noexcept { return _mm_unpacklo_epi16(a, b); }
  OSTREVAN_SSE2 static Vector unpack_high_16(Vector a, Vector b) noexcept { return _mm_unpackhi_epi16(a, b); }
  OSTREVAN_SSE2 static Vector unpack_low_32(Vector a, Vector b) noexcept { return _mm_unpacklo_epi32(a, b); }
  OSTREVAN_SSE2 static Vector unpack_high_32(Vector a, Vector b) noexcept { return _mm_unpackhi_epi32(a, b); }
  OSTREVAN_SSE2 static Vector unpack_low_64(Vector a, Vector b) noexcept { return _mm_unpacklo_epi64(a, b); }
  OSTREVAN_SSE2 static Vector unpack_high_64(Vector a, Vector b) noexcept { return _mm_unpackhi_epi64(a, b); }
  // Lane i the sum of lanes 0..i, wrapping.
  OSTREVAN_SSE2 static Vector prefix_sums(Vector lanes) noexcept { return detail::prefix_sums(lanes); }
  // The last lane in every lane.
  OSTREVAN_SSE2 static Vector last_in_every_lane(Vector lanes) noexcept {
    return _mm_shuffle_epi32(_mm_shufflehi_epi16(lanes, 0xFF), 0xFF);
  }
  // The 16 code bytes at `at` as 32 codes' sums: two sums of 16, two vectors each.
  static constexpr std::size_t kVectorsPerSum = 2;
  OSTREVAN_SSE2 static NibbleSums<Int16x8> nibble_sums(const std::uint8_t* at) noexcept {
    const __m128i low_nibble = _mm_set1_epi8(0x0F);
    const __m128i code_bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
    const __m128i low = _mm_and_si128(code_bytes, low_nibble);
    const __m128i high = _mm_and_si128(_mm_srli_epi16(code_bytes, 4), low_nibble);
    const __m128i high_escape = _mm_set1_epi8(static_cast<char>(kEscape << 4));
    const __m128i escaped = _mm_or_si128(_mm_cmpeq_epi8(_mm_max_epu8(code_bytes, high_escape), code_bytes),
                                         _mm_cmpeq_epi8(low, low_nibble));
    // Differences in stream order, high nibble first, summed in bytes, then
    // widened with their signs: a byte unpacked with itself, shifted.
    const __m128i bias = _mm_set1_epi8(kNibbleBias);
    const __m128i first = byte_prefix_sums(_mm_sub_epi8(_mm_unpacklo_epi8(high, low), bias));
    const __m128i last = byte_prefix_sums(_mm_sub_epi8(_mm_unpackhi_epi8(high, low), bias));
    return {
        {_mm_srai_epi16(_mm_unpacklo_epi8(first, first), 8),
         _mm_srai_epi16(_mm_unpackhi_epi8(first, first), 8), _mm_srai_epi16(_mm_unpacklo_epi8(last, last), 8),
         _mm_srai_epi16(_mm_unpackhi_epi8(last, last), 8)},
        static_cast<std::uint32_t>(_mm_movemask_epi8(escaped))};
  }
  // Each lane's low byte from `low_from`, its high byte from `high_from`.
  OSTREVAN_SSE2 static Vector low_and_high_bytes(Vector low_from, Vector high_from) noexcept {
    const __m128i low_bytes = _mm_set1_epi16(0x00FF);
    return _mm_or_si128(_mm_and_si128(low_bytes, low_from), _mm_andnot_si128(low_bytes, high_from));
  }
  // The top bit of every byte, the first byte's lowest.
  OSTREVAN_SSE2 static std::uint32_t byte_signs(Vector bytes) noexcept {
    return static_cast<std::uint32_t>(_mm_movemask_epi8(bytes));
  }
  // One frame of a band of kWidth (8 or 4) channels at `at`; the next frame
  // is `stride` samples on.
  template <std::size_t kWidth>
  OSTREVAN_SSE2 static Vector band_frames(const std::int16_t* at, std::size_t) noexcept {
    if constexpr (kWidth == 8)
      return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
    else
      return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(at));
  }
  OSTREVAN_SSE2 static void store(std::int16_t* at, Vector lanes) noexcept {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(at), lanes);
  }
  // The eight values at `at` in every 128-bit lane.
  OSTREVAN_SSE2 static Vector eight_in_each_half(const std::int16_t* at) noexcept { return load(at); }
  // 128-bit lane `half`.
  template <int half>
  OSTREVAN_SSE2 static __m128i half_of(Vector lanes) noexcept {
    static_assert(half == 0);
    return lanes;
  }
};

// Sixteen lanes (AVX2).
struct Int16x16 {
  using Vector = __m256i;
  static constexpr std::size_t kLanes = 16;

  OSTREVAN_AVX2 static Vector broadcast(int value) noexcept {
    return _mm256_set1_epi16(static_cast<short>(value));
  }
  OSTREVAN_AVX2 static std::int16_t first_lane(Vector lanes) noexcept {
    return static_cast<std::int16_t>(_mm_cvtsi128_si32(_mm256_castsi256_si128(lanes)));
  }
  OSTREVAN_AVX2 static Vector load(const std::int16_t* at) noexcept {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at));
  }
  OSTREVAN_AVX2 static Vector zero() noexcept { return _mm256_setzero_si256(); }
  OSTREVAN_AVX2 static Vector add(Vector a, Vector b) noexcept { return _mm256_add_epi16(a, b); }
  OSTREVAN_AVX2 static Vector subtract(Vector a, Vector b) noexcept { return _mm256_sub_epi16(a, b); }
  OSTREVAN_AVX2 static Vector subtract_held(Vector a, Vector b) noexcept { return _mm256_subs_epu16(a, b); }
  OSTREVAN_AVX2 static Vector equal(Vector a, Vector b) noexcept { return _mm256_cmpeq_epi16(a, b); }
  OSTREVAN_AVX2 static Vector bits_and(Vector a, Vector b) noexcept { return _mm256_and_si256(a, b); }
  OSTREVAN_AVX2 static Vector bits_xor(Vector a, Vector b) noexcept { return _mm256_xor_si256(a, b); }
  OSTREVAN_AVX2 static Vector unsigned_min(Vector a, Vector b) noexcept { return _mm256_min_epu16(a, b); }
  OSTREVAN_AVX2 static Vector pairs_to_code_bytes(Vector nibbles) noexcept {
    return _mm256_madd_epi16(nibbles,
                             _mm256_set_epi16(1, 16, 1, 16, 1, 16, 1, 16, 1, 16, 1, 16, 1, 16, 1, 16));
  }
  OSTREVAN_AVX2 static Vector unpack_low_16(Vector a, Vector b) noexcept {
    return _mm256_unpacklo_epi16(a, b);
  }
  OSTREVAN_AVX2 static Vector unpack_high_16(Vector a, Vector b) noexcept {
    return _mm256_unpackhi_epi16(a, b);
  }
  OSTREVAN_AVX2 static Vector unpack_low_32(Vector a, Vector b) noexcept {
    return _mm256_unpacklo_epi32(a, b);
  }
  OSTREVAN_AVX2 static Vector unpack_high_32(Vector a, Vector b) noexcept {
    return _mm256_unpackhi_epi32(a, b);
  }
  OSTREVAN_AVX2 static Vector unpack_low_64(Vector a, Vector b) noexcept {
    return _mm256_unpacklo_epi64(a, b);
  }
  OSTREVAN_AVX2 static Vector unpack_high_64(Vector a, Vector b) noexcept {
    return _mm256_unpackhi_epi64(a, b);
  }
  OSTREVAN_AVX2 static Vector prefix_sums(Vector lanes) noexcept {
    const __m256i sums = prefix_sums_per_half(lanes);
    const __m256i lower_total = _mm256_shuffle_epi8(sums, _mm256_set1_epi16(0x0F0E));
    return _mm256_add_epi16(sums, _mm256_permute2x128_si256(lower_total, lower_total, 0x08));
  }
  OSTREVAN_AVX2 static Vector last_in_every_lane(Vector lanes) noexcept {
    return _mm256_permute4x64_epi64(_mm256_shuffle_epi8(lanes, _mm256_set1_epi16(0x0F0E)), 0xFF);
  }
  // The 32 code bytes at `at` as 64 codes' sums: four sums of 16, a vector each.
  static constexpr std::size_t kVectorsPerSum = 1;
  OSTREVAN_AVX2 static NibbleSums<Int16x16> nibble_sums(const std::uint8_t* at) noexcept {
    const __m256i low_nibble = _mm256_set1_epi8(0x0F);
    const __m256i code_bytes = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at));
    const __m256i low = _mm256_and_si256(code_bytes, low_nibble);
    const __m256i high = _mm256_and_si256(_mm256_srli_epi16(code_bytes, 4), low_nibble);
    const __m256i high_escape = _mm256_set1_epi8(static_cast<char>(kEscape << 4));
    const __m256i escaped =
        _mm256_or_si256(_mm256_cmpeq_epi8(_mm256_max_epu8(code_bytes, high_escape), code_bytes),
                        _mm256_cmpeq_epi8(low, low_nibble));
    // In each 128-bit half: the differences of its first eight code bytes,
    // then of its last eight, summed in bytes.
    const __m256i bias = _mm256_set1_epi8(kNibbleBias);
    const __m256i first = byte_prefix_sums(_mm256_sub_epi8(_mm256_unpacklo_epi8(high, low), bias));
    const __m256i last = byte_prefix_sums(_mm256_sub_epi8(_mm256_unpackhi_epi8(high, low), bias));
    return {{_mm256_cvtepi8_epi16(_mm256_castsi256_si128(first)),
             _mm256_cvtepi8_epi16(_mm256_castsi256_si128(last)),
             _mm256_cvtepi8_epi16(_mm256_extracti128_si256(first, 1)),
             _mm256_cvtepi8_epi16(_mm256_extracti128_si256(last, 1))},
            static_cast<std::uint32_t>(_mm256_movemask_epi8(escaped))};
  }
  OSTREVAN_AVX2 static Vector low_and_high_bytes(Vector low_from, Vector high_from) noexcept {
    return _mm256_blendv_epi8(low_from, high_from, _mm256_set1_epi16(static_cast<short>(0xFF00)));
  }
  OSTREVAN_AVX2 static std::uint32_t byte_signs(Vector bytes) noexcept {
    return static_cast<std::uint32_t>(_mm256_movemask_epi8(bytes));
  }
  // Frames f (low half) and f + 8 (high half) of a band of kWidth (8 or 4)
  // channels, frame f at `at` and each frame `stride` samples on.
  template <std::size_t kWidth>
  OSTREVAN_AVX2 static Vector band_frames(const std::int16_t* at, std::size_t stride) noexcept {
    const std::int16_t* later = at + 8 * stride;
    if constexpr (kWidth == 8)
      return _mm256_loadu2_m128i(reinterpret_cast<const __m128i*>(later),
                                 reinterpret_cast<const __m128i*>(at));
    else
      return _mm256_inserti128_si256(
          _mm256_castsi128_si256(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(at))),
          _mm_loadl_epi64(reinterpret_cast<const __m128i*>(later)), 1);
  }
  OSTREVAN_AVX2 static void store(std::int16_t* at, Vector lanes) noexcept {
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(at), lanes);
  }
  OSTREVAN_AVX2 static Vector eight_in_each_half(const std::int16_t* at) noexcept {
    return _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(at)));
  }
  template <int half>
  OSTREVAN_AVX2 static __m128i half_of(Vector lanes) noexcept {
    if constexpr (half == 0)
      return _mm256_castsi256_si128(lanes);
    else
      return _mm256_extracti128_si256(lanes, half);
  }
};

// Thirty-two lanes (AVX-512BW), for the samples output's tiles
// (decoder_samples_tiles.h: four 128-bit lanes, each unpacked on its own) and
// the run reader.
struct Int16x32 {
  using Vector = __m512i;
  static constexpr std::size_t kLanes = 32;

  OSTREVAN_AVX512 static Vector broadcast(int value) noexcept {
    return _mm512_set1_epi16(static_cast<short>(value));
  }
  OSTREVAN_AVX512 static Vector zero() noexcept { return _mm512_setzero_si512(); }
  OSTREVAN_AVX512 static Vector load(const std::int16_t* at) noexcept { return _mm512_loadu_si512(at); }
  OSTREVAN_AVX512 static void store(std::int16_t* at, Vector lanes) noexcept {
    _mm512_storeu_si512(at, lanes);
  }
  OSTREVAN_AVX512 static Vector add(Vector a, Vector b) noexcept { return _mm512_add_epi16(a, b); }
  OSTREVAN_AVX512 static Vector last_in_every_lane(Vector lanes) noexcept {
    return _mm512_permutexvar_epi16(_mm512_set1_epi16(31), lanes);
  }
  // The 64 code bytes at `at` as 128 codes' sums: four sums of 32, a vector
  // each, the second 16 of each summed in bytes apart from the first and then
  // given its total.
  static constexpr std::size_t kVectorsPerSum = 1;
  OSTREVAN_AVX512 static NibbleSums<Int16x32> nibble_sums(const std::uint8_t* at) noexcept {
    const __m512i low_nibble = _mm512_set1_epi8(0x0F);
    const __m512i code_bytes = _mm512_loadu_si512(at);
    const __m512i low = _mm512_and_si512(code_bytes, low_nibble);
    const __m512i high = _mm512_and_si512(_mm512_srli_epi16(code_bytes, 4), low_nibble);
    const std::uint64_t escapes =
        _mm512_cmpge_epu8_mask(code_bytes, _mm512_set1_epi8(static_cast<char>(kEscape << 4))) |
        _mm512_cmpeq_epi8_mask(low, low_nibble);
    // In each 128-bit lane: the differences of its first eight code bytes,
    // then of its last eight, summed in bytes; then the sums of 16 in stream
    // order, two 128-bit lanes of each.
    const __m512i bias = _mm512_set1_epi8(kNibbleBias);
    const __m512i first = byte_prefix_sums(_mm512_sub_epi8(_mm512_unpacklo_epi8(high, low), bias));
    const __m512i last = byte_prefix_sums(_mm512_sub_epi8(_mm512_unpackhi_epi8(high, low), bias));
    const __m512i codes_0_to_63 =
        _mm512_permutex2var_epi64(first, _mm512_set_epi64(11, 10, 3, 2, 9, 8, 1, 0), last);
    const __m512i codes_64_to_127 =
        _mm512_permutex2var_epi64(first, _mm512_set_epi64(15, 14, 7, 6, 13, 12, 5, 4), last);
    return {{sums_of_32(_mm512_castsi512_si256(codes_0_to_63)),
             sums_of_32(_mm512_extracti64x4_epi64(codes_0_to_63, 1)),
             sums_of_32(_mm512_castsi512_si256(codes_64_to_127)),
             sums_of_32(_mm512_extracti64x4_epi64(codes_64_to_127, 1))},
            escapes};
  }
  // Two sums of 16 differences in bytes, widened, the second given the
  // first's total.
  OSTREVAN_AVX512 static Vector sums_of_32(__m256i sums_of_16) noexcept {
    const __m512i sums = _mm512_cvtepi8_epi16(sums_of_16);
    return _mm512_mask_add_epi16(sums, 0xFFFF0000, sums,
                                 _mm512_permutexvar_epi16(_mm512_set1_epi16(15), sums));
  }
  OSTREVAN_AVX512 static Vector unpack_low_16(Vector a, Vector b) noexcept {
    return _mm512_unpacklo_epi16(a, b);
  }
  OSTREVAN_AVX512 static Vector unpack_high_16(Vector a, Vector b) noexcept {
    return _mm512_unpackhi_epi16(a, b);
  }
  OSTREVAN_AVX512 static Vector unpack_low_32(Vector a, Vector b) noexcept {
    return _mm512_unpacklo_epi32(a, b);
  }
  OSTREVAN_AVX512 static Vector unpack_high_32(Vector a, Vector b) noexcept {
    return _mm512_unpackhi_epi32(a, b);
  }
  OSTREVAN_AVX512 static Vector unpack_low_64(Vector a, Vector b) noexcept {
    return _mm512_unpacklo_epi64(a, b);
  }
  OSTREVAN_AVX512 static Vector unpack_high_64(Vector a, Vector b) noexcept {
    return _mm512_unpackhi_epi64(a, b);
  }
  OSTREVAN_AVX512 static Vector eight_in_each_half(const std::int16_t* at) noexcept {
    return _mm512_broadcast_i32x4(_mm_loadu_si128(reinterpret_cast<const __m128i*>(at)));
  }
  template <int half>
  OSTREVAN_AVX512 static __m128i half_of(Vector lanes) noexcept {
    return _mm512_extracti32x4_epi32(lanes, half);
  }
};

}  // namespace ostrevan::detail
