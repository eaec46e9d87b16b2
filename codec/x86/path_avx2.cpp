// The AVX2 path's row of the dispatch table: its decoder, in which runs of
// nibble codes, then the narrow parser and the parser for every form, turn
// the stream into running values, and the rows are widened, scaled and
// squared four doubles at a time, a band's a tile at a time; the encoder's
// kernels and the extent scan come from their own files.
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

OSTREVAN_BEGIN_TARGET("avx2")
#include "codec/x86/decoder_samples_tiles.h"
#include "codec/x86/decoder_stores.h"
#include "codec/x86/reader_nibble_runs.h"
OSTREVAN_END_TARGET

namespace ostrevan::detail {
namespace {

struct Avx2 : BandStores<Doubles256>, SampleTiles<Int16x16, SampleTiles<Int16x8, FewChannelTiles>> {
  using Reader =
      NibbleRunsFirst<Int16x16,
                      NarrowFirstReader<parse_narrow_window_avx2, parse_window_avx2, kAvx2AnyFormWindow>>;
  static constexpr std::size_t kMostReadCodes =
      std::max({kMostNarrowCodes, kMostAvx2AnyFormCodes, kScalarPiece, kMostRunCodes});
};

}  // namespace

const CodingPath kAvx2Path = coding_path<Avx2>(InstructionSet::avx2, "avx2", kAvx2Kernels, scan_extent_avx2);

}  // namespace ostrevan::detail
