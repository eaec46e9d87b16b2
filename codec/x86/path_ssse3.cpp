// The SSSE3 path's row of the dispatch table: the decoder for processors
// with SSSE3 and no AVX2 (the Atoms and Celerons
// of low-end acquisition PCs among them): the AVX2 path's reader in 16-byte
// vectors. Runs of nibble codes are read first; then windows of nibbles and
// one-byte extensions take the narrow parser, and where it gives up the
// parser for every form takes over (reader_narrow_first.h). The stores are
// the SSE2 path's, two doubles to a vector: they take no byte shuffle.
#include "codec/coding_path_template.h"
#include "codec/decoder_blocks.h"
#include "codec/decoder_samples.h"
#include "codec/x86/parsers_ssse3.h"
#include "codec/x86/reader_narrow_first.h"
#include "codec/x86/target_region.h"
#include "codec/x86/vector_doubles.h"
#include "codec/x86/vector_helpers.h"
#include "codec/x86/vector_int16.h"

// The stores take no SSSE3 instruction: compiled for SSE2, as the walk that
// calls them is, they are inlined into it.
OSTREVAN_BEGIN_TARGET("sse2")
#include "codec/x86/decoder_samples_tiles.h"
#include "codec/x86/decoder_stores.h"
#include "codec/x86/reader_nibble_runs.h"
OSTREVAN_END_TARGET

namespace ostrevan::detail {
namespace {

struct Ssse3 : BandStores<Doubles128>, SampleTiles<Int16x8, FewChannelTiles> {
  using Reader =
      NibbleRunsFirst<Int16x8,
                      NarrowFirstReader<parse_narrow_window_ssse3, parse_window_ssse3, kAnyFormWindow>>;
  static constexpr std::size_t kMostReadCodes =
      std::max({kMostNarrowCodes, kMostAnyFormCodes, kScalarPiece, kMostRunCodes});
};

}  // namespace

// The extent scan is the portable one: the AVX2 scan has no 16-byte form.
const CodingPath kSsse3Path =
    coding_path<Ssse3>(InstructionSet::ssse3, "ssse3", kSsse3Kernels, scan_extent_portable);

}  // namespace ostrevan::detail
