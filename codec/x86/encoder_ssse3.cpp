// The encoder's SSSE3 path: the SSE2 path's classification, put out four
// codes per 16-byte store through a byte shuffle chosen from a table by their
// four forms.
#include <immintrin.h>

#include "codec/coding_paths.h"
#include "codec/encoder_kernels.h"
#include "codec/instruction_sets.h"
#include "codec/x86/encoder_quad_shuffles.h"
#include "codec/x86/encoder_sse2_forms.h"
#include "codec/x86/target_region.h"
#include "codec/x86/vector_helpers.h"
#include "codec/x86/vector_int16.h"

OSTREVAN_BEGIN_TARGET("ssse3")
#include "codec/x86/encoder_forms.h"
OSTREVAN_END_TARGET

namespace ostrevan::detail {
namespace {

OSTREVAN_SSSE3 std::uint8_t* store_quad(std::uint8_t* out, __m128i source, std::size_t entry) noexcept {
  const std::uint8_t* shuffle = x86::kQuadShuffles.bytes + entry;
  store_16_unaligned(out, _mm_shuffle_epi8(source, load_16_aligned(shuffle)));
  return out + shuffle[x86::kQuadLengthByte];
}

OSTREVAN_SSSE3 std::uint8_t* code_batches_ssse3(const std::int16_t* differences, std::size_t count,
                                                std::uint8_t* out) noexcept {
  for (std::size_t i = 0; i < count; i += 8) {
    const auto [words, code_bytes, keys] = x86::quad_inputs<Int16x8>(load_16_unaligned(differences + i));
    if (keys == (x86::kEveryCodeANibble & 0xFFFF)) {
      // Nothing but code bytes, four of them.
      store_4(out, x86::packed_code_bytes(code_bytes));
      out += 4;
      continue;
    }
    out = store_quad(out, _mm_unpacklo_epi64(words, code_bytes), x86::entry_of_quad(keys, 0));
    out = store_quad(out, _mm_unpackhi_epi64(words, code_bytes), x86::entry_of_quad(keys, 1));
  }
  return out;
}

}  // namespace

const EncoderKernels kSsse3Kernels{8, 2 * x86::kQuadOverrun, difference_rows_sse2, code_batches_ssse3};

}  // namespace ostrevan::detail
