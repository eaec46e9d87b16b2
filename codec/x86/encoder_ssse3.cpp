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
  const __m128i low_bytes = _mm_set1_epi16(0x00FF);
  for (std::size_t i = 0; i < count; i += 8) {
    const __m128i batch = load_16_unaligned(differences + i);
    const x86::Forms forms = x86::classify<Int16x8>(batch);
    const __m128i two_byte_form = x86::two_byte_form(forms);
    const __m128i words = x86::extension_words<Int16x8>(batch, two_byte_form);
    const __m128i code_bytes = Int16x8::pairs_to_code_bytes(forms.nibbles);
    const __m128i escaped = forms.escaped;
    // Each lane's low byte from the key's low bit, its high byte from the high bit.
    const __m128i key_bits = select(low_bytes, _mm_xor_si128(escaped, two_byte_form), forms.fits_one_byte);
    const auto keys = static_cast<std::uint32_t>(_mm_movemask_epi8(key_bits));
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
