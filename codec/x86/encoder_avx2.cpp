// The encoder's AVX2 path: the SSSE3 path sixteen codes at a time.
#include <immintrin.h>

#include "codec/coding_paths.h"
#include "codec/encoder_kernels.h"
#include "codec/instruction_sets.h"
#include "codec/x86/encoder_quad_shuffles.h"
#include "codec/x86/encoder_sse2_forms.h"
#include "codec/x86/encoder_tiles.h"
#include "codec/x86/target_region.h"
#include "codec/x86/vector_helpers.h"
#include "codec/x86/vector_int16.h"

OSTREVAN_BEGIN_TARGET("avx2")
#include "codec/x86/encoder_difference_tiles.h"
#include "codec/x86/encoder_forms.h"
OSTREVAN_END_TARGET

namespace ostrevan::detail {
namespace {

// The shuffles of two quads, one per 128-bit half.
OSTREVAN_AVX2 inline __m256i shuffle_pair(std::size_t low_entry, std::size_t high_entry) noexcept {
  return _mm256_loadu2_m128i(reinterpret_cast<const __m128i*>(x86::kQuadShuffles.bytes + high_entry),
                             reinterpret_cast<const __m128i*>(x86::kQuadShuffles.bytes + low_entry));
}

OSTREVAN_AVX2 std::uint8_t* code_batches_avx2(const std::int16_t* differences, std::size_t count,
                                              std::uint8_t* out) noexcept {
  for (std::size_t i = 0; i < count; i += 16) {
    // As the SSSE3 path, sixteen lanes wide.
    const auto [words, code_bytes, keys] = x86::quad_inputs<Int16x16>(load_32_unaligned(differences + i));
    if (keys == x86::kEveryCodeANibble) {
      // Nothing but code bytes, eight of them.
      store_8(out, _mm_unpacklo_epi32(x86::packed_code_bytes(_mm256_castsi256_si128(code_bytes)),
                                      x86::packed_code_bytes(_mm256_extracti128_si256(code_bytes, 1))));
      out += 8;
      continue;
    }
    const std::size_t entry[4] = {x86::entry_of_quad(keys, 0), x86::entry_of_quad(keys, 1),
                                  x86::entry_of_quad(keys, 2), x86::entry_of_quad(keys, 3)};
    // Each 128-bit half holds eight codes, laid out as in the SSSE3 path:
    // quads 0 and 2 in the first vector, 1 and 3 in the second.
    const __m256i even_quads =
        _mm256_shuffle_epi8(_mm256_unpacklo_epi64(words, code_bytes), shuffle_pair(entry[0], entry[2]));
    const __m256i odd_quads =
        _mm256_shuffle_epi8(_mm256_unpackhi_epi64(words, code_bytes), shuffle_pair(entry[1], entry[3]));
    const auto length = [](std::size_t at) { return x86::kQuadShuffles.bytes[at + x86::kQuadLengthByte]; };
    store_16_unaligned(out, _mm256_castsi256_si128(even_quads));
    out += length(entry[0]);
    store_16_unaligned(out, _mm256_castsi256_si128(odd_quads));
    out += length(entry[1]);
    store_16_unaligned(out, _mm256_extracti128_si256(even_quads, 1));
    out += length(entry[2]);
    store_16_unaligned(out, _mm256_extracti128_si256(odd_quads, 1));
    out += length(entry[3]);
  }
  return out;
}

// Flattened, so that every tile is inlined into its walk.
[[gnu::flatten]] OSTREVAN_AVX2 void difference_rows_avx2(const ChannelBand& band,
                                                         const std::int16_t* first_differences,
                                                         std::int16_t* rows) noexcept {
  x86::difference_rows<x86::DifferenceTiles<Int16x16>, difference_rows_sse2>(band, first_differences, rows);
}

}  // namespace

const EncoderKernels kAvx2Kernels{16, 2 * x86::kQuadOverrun, difference_rows_avx2, code_batches_avx2};

}  // namespace ostrevan::detail
