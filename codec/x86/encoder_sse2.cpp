// The encoder's SSE2 path, the least that Ostrevan.dll asks of a processor:
// differences of 8 x 8 (or 4 x 8) tiles turned from frames into channels in
// registers, code bytes and extension words built eight at a time, stored
// two codes per step, or eight nibbles in one store.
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

OSTREVAN_BEGIN_TARGET("sse2")
#include "codec/x86/encoder_difference_tiles.h"
#include "codec/x86/encoder_forms.h"
OSTREVAN_END_TARGET

namespace ostrevan::detail {
namespace {

// Codes staged at a time: their extension words and code bytes are built in vector
// registers and stored, then put out by a scalar loop. Two loops, so that the
// compiler reads the words back from memory instead of moving each one out of
// a register on its own.
constexpr std::size_t kStagedCodes = 64;

OSTREVAN_SSE2 std::uint8_t* code_batches_sse2(const std::int16_t* differences, std::size_t count,
                                              std::uint8_t* out) noexcept {
  constexpr std::size_t kGroup = 8;
  alignas(16) std::uint32_t words[kStagedCodes];
  alignas(16) std::uint32_t code_bytes[kStagedCodes / 2];
  // For each eight codes: whether all are nibbles, and their code bytes packed.
  bool nibbles_only[kStagedCodes / kGroup];
  std::uint32_t code_byte_words[kStagedCodes / kGroup];
  for (std::size_t staged = 0; staged < count; staged += kStagedCodes) {
    const std::size_t codes = count - staged < kStagedCodes ? count - staged : kStagedCodes;
    for (std::size_t i = 0; i < codes; i += kGroup) {
      const __m128i batch = load_16_unaligned(differences + staged + i);
      const x86::Forms forms = x86::classify<Int16x8>(batch);
      const __m128i low = x86::first_two_bytes(batch, forms.fits_one_byte, forms.fits_two_bytes);
      const __m128i high = _mm_or_si128(_mm_srli_epi16(batch, 8), _mm_slli_epi16(forms.lengths, 8));
      store_16_aligned(words + i, _mm_unpacklo_epi16(low, high));
      store_16_aligned(words + i + 4, _mm_unpackhi_epi16(low, high));
      const __m128i group_code_bytes = Int16x8::pairs_to_code_bytes(forms.nibbles);
      store_16_aligned(code_bytes + i / 2, group_code_bytes);
      nibbles_only[i / kGroup] = _mm_movemask_epi8(forms.escaped) == 0;
      code_byte_words[i / kGroup] =
          static_cast<std::uint32_t>(_mm_cvtsi128_si32(x86::packed_code_bytes(group_code_bytes)));
    }
    for (std::size_t group = 0; group < codes / kGroup; ++group) {
      if (nibbles_only[group]) {
        store_word(out, code_byte_words[group]);
        out += 4;
        continue;
      }
      for (std::size_t pair = group * kGroup / 2; pair < (group + 1) * kGroup / 2; ++pair)
        out = store_pair(out, code_bytes[pair], words[2 * pair], words[2 * pair + 1]);
    }
  }
  return out;
}

}  // namespace

// Flattened, so that every tile is inlined into its walk.
[[gnu::flatten]] OSTREVAN_SSE2 void difference_rows_sse2(const ChannelBand& band,
                                                         const std::int16_t* first_differences,
                                                         std::int16_t* rows) noexcept {
  x86::difference_rows<x86::DifferenceTiles<Int16x8>, difference_rows_one_by_one>(band, first_differences,
                                                                                  rows);
}

const EncoderKernels kSse2Kernels{8, 2 * kPairOverrun, difference_rows_sse2, code_batches_sse2};

}  // namespace ostrevan::detail
