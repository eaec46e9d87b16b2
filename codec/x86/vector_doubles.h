// Vectors of doubles at each width, for the kernels written once over them
// (decoder_stores.h): what a store of scaled running values needs, each step
// carrying its own set's target attribute. Internal to the codec.
#pragma once

#include <immintrin.h>

#include <cstddef>
#include <cstdint>

#include "codec/instruction_sets.h"
#include "codec/x86/vector_helpers.h"

namespace ostrevan::detail {

// Two doubles (SSE2). Without a sign-extending widening instruction, eight
// running values are widened from one load: unpacked with themselves and
// shifted down arithmetically, each to a 32-bit lane's top half and back.
struct Doubles128 {
  using Vector = __m128d;
  static constexpr std::size_t kLanes = 2;
  static constexpr std::size_t kWidenedValues = 8;  // running values that one widening takes

  OSTREVAN_SSE2 static Vector broadcast(double value) noexcept { return _mm_set1_pd(value); }
  OSTREVAN_SSE2 static Vector load(const double* at) noexcept { return _mm_loadu_pd(at); }
  OSTREVAN_SSE2 static void store(double* at, Vector value) noexcept { _mm_storeu_pd(at, value); }
  OSTREVAN_SSE2 static Vector add(Vector a, Vector b) noexcept { return _mm_add_pd(a, b); }
  OSTREVAN_SSE2 static Vector multiply(Vector a, Vector b) noexcept { return _mm_mul_pd(a, b); }
  OSTREVAN_SSE2 static Vector square_root(Vector value) noexcept { return _mm_sqrt_pd(value); }

  // The kWidenedValues running values at `at`, as doubles times `scale`.
  OSTREVAN_SSE2 static void scaled(const std::int16_t* at, Vector scale, Vector* out) noexcept {
    const __m128i values = load_16_unaligned(at);
    const __m128i first_four = _mm_srai_epi32(_mm_unpacklo_epi16(values, values), 16);
    const __m128i last_four = _mm_srai_epi32(_mm_unpackhi_epi16(values, values), 16);
    out[0] = _mm_mul_pd(_mm_cvtepi32_pd(first_four), scale);
    out[1] = _mm_mul_pd(_mm_cvtepi32_pd(_mm_unpackhi_epi64(first_four, first_four)), scale);
    out[2] = _mm_mul_pd(_mm_cvtepi32_pd(last_four), scale);
    out[3] = _mm_mul_pd(_mm_cvtepi32_pd(_mm_unpackhi_epi64(last_four, last_four)), scale);
  }
};

// Four doubles (AVX2): four running values widened by one instruction, which
// takes its operand from memory.
struct Doubles256 {
  using Vector = __m256d;
  static constexpr std::size_t kLanes = 4;
  static constexpr std::size_t kWidenedValues = 4;

  OSTREVAN_AVX2 static Vector broadcast(double value) noexcept { return _mm256_set1_pd(value); }
  OSTREVAN_AVX2 static Vector load(const double* at) noexcept { return _mm256_loadu_pd(at); }
  OSTREVAN_AVX2 static void store(double* at, Vector value) noexcept { _mm256_storeu_pd(at, value); }
  OSTREVAN_AVX2 static Vector add(Vector a, Vector b) noexcept { return _mm256_add_pd(a, b); }
  OSTREVAN_AVX2 static Vector multiply(Vector a, Vector b) noexcept { return _mm256_mul_pd(a, b); }
  OSTREVAN_AVX2 static Vector square_root(Vector value) noexcept { return _mm256_sqrt_pd(value); }

  OSTREVAN_AVX2 static void scaled(const std::int16_t* at, Vector scale, Vector* out) noexcept {
    out[0] = _mm256_mul_pd(_mm256_cvtepi32_pd(_mm_cvtepi16_epi32(load_8(at))), scale);
  }
};

// Eight doubles (AVX-512F): eight running values widened to 32 bits by one
// instruction, then to doubles by another.
struct Doubles512 {
  using Vector = __m512d;
  static constexpr std::size_t kLanes = 8;
  static constexpr std::size_t kWidenedValues = 8;

  OSTREVAN_AVX512 static Vector broadcast(double value) noexcept { return _mm512_set1_pd(value); }
  OSTREVAN_AVX512 static Vector load(const double* at) noexcept { return _mm512_loadu_pd(at); }
  OSTREVAN_AVX512 static void store(double* at, Vector value) noexcept { _mm512_storeu_pd(at, value); }
  OSTREVAN_AVX512 static Vector add(Vector a, Vector b) noexcept { return _mm512_add_pd(a, b); }
  OSTREVAN_AVX512 static Vector multiply(Vector a, Vector b) noexcept { return _mm512_mul_pd(a, b); }
  OSTREVAN_AVX512 static Vector square_root(Vector value) noexcept { return _mm512_sqrt_pd(value); }

  OSTREVAN_AVX512 static void scaled(const std::int16_t* at, Vector scale, Vector* out) noexcept {
    out[0] = _mm512_mul_pd(_mm512_cvtepi32_pd(_mm256_cvtepi16_epi32(load_16_unaligned(at))), scale);
  }
};

}  // namespace ostrevan::detail
