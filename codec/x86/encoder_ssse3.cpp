// The encoder's SSSE3 path: the SSE2 path's code bytes and extensions, put
// out four codes per 16-byte store through a byte shuffle chosen from a table
// by their four extension lengths.
#include <immintrin.h>

#include "codec/coding_paths.h"
#include "codec/encoder_kernels.h"
#include "codec/instruction_sets.h"
#include "codec/x86/encoder_quad_shuffles.h"
#include "codec/x86/encoder_sse2_forms.h"
#include "codec/x86/vector_helpers.h"

namespace ostrevan::detail {
namespace {

OSTREVAN_SSSE3 std::uint8_t* store_quad(std::uint8_t* out, __m128i source, std::size_t entry) noexcept {
  const std::uint8_t* shuffle = x86::kQuadShuffles.bytes + entry;
  store_16_unaligned(out, _mm_shuffle_epi8(source, load_16_aligned(shuffle)));
  return out + shuffle[x86::kQuadLengthByte];
}

OSTREVAN_SSSE3 std::uint8_t* code_batches_ssse3(const std::int16_t* differences, std::size_t count,
                                                std::uint8_t* out) noexcept {
  const __m128i gather_tails = _mm_setr_epi8(0, 1, 2, 3, 8, 9, -1, -1, 4, 5, 6, 7, 10, 11, -1, -1);
  for (std::size_t i = 0; i < count; i += 8) {
    const __m128i batch = load_16_unaligned(differences + i);
    const x86::Forms forms = x86::classify(batch);
    const __m128i first_two = x86::first_two_bytes(forms, batch);
    const __m128i code_bytes = x86::code_bytes(forms.nibbles);
    // Third bytes, then code bytes: [b2 of codes 0..3, code bytes 0..1, b2 of 4..7, code bytes 2..3].
    const __m128i tails = _mm_shuffle_epi8(
        _mm_packus_epi16(_mm_srli_epi16(batch, 8), _mm_packs_epi32(code_bytes, code_bytes)), gather_tails);
    const auto keys = static_cast<std::uint32_t>(
        _mm_movemask_epi8(_mm_mullo_epi16(forms.lengths, _mm_set1_epi16(x86::kKeyPlacement))));
    out = store_quad(out, _mm_unpacklo_epi64(first_two, tails), x86::entry_of_quad(keys, 0));
    out = store_quad(out, _mm_unpackhi_epi64(first_two, tails), x86::entry_of_quad(keys, 1));
  }
  return out;
}

}  // namespace

const EncoderKernels kSsse3Kernels{8, 2 * x86::kQuadOverrun, difference_rows_sse2, code_batches_ssse3};

}  // namespace ostrevan::detail
