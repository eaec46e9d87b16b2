// The AVX-512 path's row of the dispatch table, for processors with
// AVX-512F, BW and VL but not VBMI: runs of nibble codes in 512-bit vectors,
// then the AVX2 path's parsers (the narrow parser and the parser for every
// form), with the AVX-512 stores and samples tiles (decoder_avx512.h); the
// encoder's kernels and the extent scan are AVX2's.

// GCC 12's AVX-512 intrinsics start from a vector they leave undefined on
// purpose, which its uninitialized-value warning reports on every use; the
// warning is off in this file, which includes them first.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include <immintrin.h>

#include <algorithm>

#include "codec/coding_path_template.h"
#include "codec/decoder_blocks.h"
#include "codec/decoder_samples.h"
#include "codec/instruction_sets.h"
#include "codec/x86/parsers_avx2.h"
#include "codec/x86/reader_narrow_first.h"
#include "codec/x86/target_region.h"
#include "codec/x86/vector_doubles.h"
#include "codec/x86/vector_helpers.h"
#include "codec/x86/vector_int16.h"

OSTREVAN_BEGIN_TARGET(OSTREVAN_AVX512_SET)
#include "codec/x86/decoder_avx512.h"
OSTREVAN_END_TARGET

namespace ostrevan::detail {

const CodingPath kAvx512Path = coding_path<Avx512Decoder<parse_window_avx2>>(InstructionSet::avx512, "avx512",
                                                                             kAvx2Kernels, scan_extent_avx2);

}  // namespace ostrevan::detail
