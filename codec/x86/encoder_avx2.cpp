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
  const __m256i high_bytes = _mm256_set1_epi16(static_cast<short>(0xFF00));
  for (std::size_t i = 0; i < count; i += 16) {
    const __m256i batch = load_32_unaligned(differences + i);
    // As the SSSE3 path, sixteen lanes wide.
    const x86::Forms forms = x86::classify<Int16x16>(batch);
    const __m256i two_byte_form = x86::two_byte_form(forms);
    const __m256i words = x86::extension_words<Int16x16>(batch, two_byte_form);
    const __m256i code_bytes = Int16x16::pairs_to_code_bytes(forms.nibbles);
    const auto keys = static_cast<std::uint32_t>(_mm256_movemask_epi8(
        _mm256_blendv_epi8(_mm256_xor_si256(forms.escaped, two_byte_form), forms.fits_one_byte, high_bytes)));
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

constexpr std::size_t kTileFrames = 16;

// Frames f + i (low half) and f + 8 + i (high half) of eight channels, or of
// four in the low 64 bits of each half.
OSTREVAN_AVX2 inline __m256i load_frames(const std::int16_t* frame, std::size_t stride,
                                         std::size_t channel_count) noexcept {
  const std::int16_t* later = frame + 8 * stride;
  if (channel_count == 8)
    return _mm256_loadu2_m128i(reinterpret_cast<const __m128i*>(later),
                               reinterpret_cast<const __m128i*>(frame));
  return _mm256_inserti128_si256(_mm256_castsi128_si256(load_8(frame)), load_8(later), 1);
}

// As the SSE2 transposition, on two tiles at once, one per 128-bit half: row
// c then holds 16 frames of channel c.
OSTREVAN_AVX2 inline void transpose(__m256i (&rows)[8], std::size_t channel_count) noexcept {
  __m256i pairs[8], quads[8];
  for (int i = 0; i < 4; ++i) {
    pairs[2 * i] = _mm256_unpacklo_epi16(rows[2 * i], rows[2 * i + 1]);
    pairs[2 * i + 1] = _mm256_unpackhi_epi16(rows[2 * i], rows[2 * i + 1]);
  }
  if (channel_count == 8) {
    for (int half = 0; half < 2; ++half) {
      for (int i = 0; i < 2; ++i) {
        quads[4 * half + 2 * i] = _mm256_unpacklo_epi32(pairs[4 * half + i], pairs[4 * half + i + 2]);
        quads[4 * half + 2 * i + 1] = _mm256_unpackhi_epi32(pairs[4 * half + i], pairs[4 * half + i + 2]);
      }
    }
    for (int i = 0; i < 4; ++i) {
      rows[2 * i] = _mm256_unpacklo_epi64(quads[i], quads[i + 4]);
      rows[2 * i + 1] = _mm256_unpackhi_epi64(quads[i], quads[i + 4]);
    }
  } else {
    const __m256i low01 = _mm256_unpacklo_epi32(pairs[0], pairs[2]);
    const __m256i high01 = _mm256_unpackhi_epi32(pairs[0], pairs[2]);
    const __m256i low23 = _mm256_unpacklo_epi32(pairs[4], pairs[6]);
    const __m256i high23 = _mm256_unpackhi_epi32(pairs[4], pairs[6]);
    rows[0] = _mm256_unpacklo_epi64(low01, low23);
    rows[1] = _mm256_unpackhi_epi64(low01, low23);
    rows[2] = _mm256_unpacklo_epi64(high01, high23);
    rows[3] = _mm256_unpackhi_epi64(high01, high23);
  }
}

// Differences of frames frame .. frame + 15 of a band's channels, laid into
// the rows (see encoder_tiles.h).
struct Avx2Tiles {
  static constexpr std::size_t kFrames = kTileFrames;

  template <std::size_t kWidth, bool kEveryRow>
  OSTREVAN_AVX2 static void tile(const ChannelBand& band, std::size_t frame, std::int16_t* rows) noexcept {
    const std::size_t stride = band.frame_stride;
    __m256i tile[8];
    __m256i before = load_frames(band.samples + (frame - 1) * stride, stride, kWidth);
    for (std::size_t i = 0; i < 8; ++i) {
      const __m256i now = load_frames(band.samples + (frame + i) * stride, stride, kWidth);
      tile[i] = _mm256_sub_epi16(now, before);
      before = now;
    }
    transpose(tile, kWidth);
    const std::size_t row_count = kEveryRow ? kWidth : band.row_count;
    const std::size_t first_row = kEveryRow ? 0 : band.first_row;
    for (std::size_t r = 0; r < row_count; ++r)
      store_32_unaligned(rows + r * band.frame_count + frame, tile[first_row + r]);
  }
};

// Flattened, so that every tile is inlined into its walk.
[[gnu::flatten]] OSTREVAN_AVX2 void difference_rows_avx2(const ChannelBand& band,
                                                         const std::int16_t* first_differences,
                                                         std::int16_t* rows) noexcept {
  if (band.frame_count <= kTileFrames)
    difference_rows_sse2(band, first_differences, rows);
  else
    x86::difference_rows_in_tiles<Avx2Tiles>(band, first_differences, rows);
}

}  // namespace

const EncoderKernels kAvx2Kernels{16, 2 * x86::kQuadOverrun, difference_rows_avx2, code_batches_avx2};

}  // namespace ostrevan::detail
