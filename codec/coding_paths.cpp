/*
 * Holds a compile-time table of coding paths and picks from it by using the best instruction set's
 * enum value as a row index. Both lookups ask for that set on each call and keep no state here.
 */
#include "codec/coding_paths.h"

#include <array>

namespace ostrevan::detail {
namespace {

// Without OSTREVAN_X86 the portable row is the only one, so best_instruction_set() must then give
// portable, or both lookups below would index past the end.
constexpr std::array kCodingPaths = {
    CodingPath{InstructionSet::portable, "portable", &kPortableKernels, decompress_portable,
               decode_values_portable, decode_samples_portable, scan_extent_portable, nullptr},
#if OSTREVAN_X86
    CodingPath{InstructionSet::sse2, "sse2", &kSse2Kernels, decompress_sse2, decode_values_sse2,
               decode_samples_sse2, scan_extent_portable,
               "extent scan: portable (its vector steps over code bytes are byte shuffles, from AVX2)"},
    CodingPath{InstructionSet::ssse3, "ssse3", &kSsse3Kernels, decompress_ssse3, decode_values_ssse3,
               decode_samples_ssse3, scan_extent_portable,
               "extent scan: portable (none of its own); the decoder's stores: SSE2's (widening, scaling and "
               "squaring take no byte shuffle)"},
    CodingPath{InstructionSet::avx2, "avx2", &kAvx2Kernels, decompress_avx2, decode_values_avx2,
               decode_samples_avx2, scan_extent_avx2, nullptr},
#endif
};

// Rows are in the order of the sets, one per set.
static_assert([] {
  // A row added out of place stops the build here, rather than making the lookups pick another
  // set's code.
  for (std::size_t row = 0; row < kCodingPaths.size(); ++row)
    if (static_cast<std::size_t>(kCodingPaths[row].set) != row) return false;
  return true;
}());

}  // namespace

std::span<const CodingPath> coding_paths() noexcept {
  // The set's value is an index, so the count is one more: ssse3 is row 2 and gives the first 3
  // rows.
  return std::span(kCodingPaths).first(static_cast<std::size_t>(best_instruction_set()) + 1);
}

const CodingPath& best_coding_path() noexcept {
  return kCodingPaths[static_cast<std::size_t>(best_instruction_set())];
}

}  // namespace ostrevan::detail
