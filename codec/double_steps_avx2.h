// Doubling the steps from code byte to code byte, for the AVX2 decoder and
// the AVX2 length scan. Internal to the codec.
#pragma once
#if defined(__x86_64__) || defined(__i386__)

#include <immintrin.h>

#include <cstddef>
#include <cstdint>

namespace ostrevan::detail {

// Steps over twice as many code bytes, steps[i] + steps[i + steps[i]], each
// looked up among the 32 steps from i on (steps here are below 16). `count`
// is a multiple of 16; reads steps[0 .. count + 15].
__attribute__((target("avx2"))) inline void double_steps(const std::uint8_t* steps, std::size_t count,
                                                         std::uint8_t* doubled) noexcept {
  // In each half of a vector: 16 positions, the steps from there (`here`)
  // and the 16 steps after them (`next`).
  const __m256i positions = _mm256_setr_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 0, 1, 2, 3,
                                             4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
  const __m256i zero_from_16 = _mm256_set1_epi8(0x70);  // pushes 16 and up to 0x80 and above: zero
  const __m256i sixteen = _mm256_set1_epi8(16);
  std::size_t i = 0;
  for (; i + 32 <= count; i += 32) {
    const __m256i here = _mm256_load_si256(reinterpret_cast<const __m256i*>(steps + i));
    const __m256i next = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(steps + i + 16));
    const __m256i target = _mm256_add_epi8(positions, here);
    const __m256i from_here = _mm256_shuffle_epi8(here, _mm256_adds_epu8(target, zero_from_16));
    const __m256i from_next = _mm256_shuffle_epi8(next, _mm256_sub_epi8(target, sixteen));
    _mm256_store_si256(reinterpret_cast<__m256i*>(doubled + i),
                       _mm256_add_epi8(here, _mm256_or_si256(from_here, from_next)));
  }
  if (i < count) {
    const __m128i here = _mm_load_si128(reinterpret_cast<const __m128i*>(steps + i));
    const __m128i next = _mm_load_si128(reinterpret_cast<const __m128i*>(steps + i + 16));
    const __m128i target = _mm_add_epi8(_mm256_castsi256_si128(positions), here);
    const __m128i from_here =
        _mm_shuffle_epi8(here, _mm_adds_epu8(target, _mm256_castsi256_si128(zero_from_16)));
    const __m128i from_next = _mm_shuffle_epi8(next, _mm_sub_epi8(target, _mm256_castsi256_si128(sixteen)));
    _mm_store_si128(reinterpret_cast<__m128i*>(doubled + i),
                    _mm_add_epi8(here, _mm_or_si128(from_here, from_next)));
  }
}

}  // namespace ostrevan::detail

#endif
