// The AVX-512 paths' decoder, over their parser for every form: runs of
// nibble codes, then AVX2's narrow parser and, where it gives up, the parser
// for every form (reader_narrow_first.h); rows widened, scaled and squared
// eight doubles at a time and samples written in tiles of 32 frames.
// Included by each AVX-512 path's file inside its target region, with the
// role headers it is made of. Internal to the codec.
#pragma once

#include "codec/x86/decoder_samples_tiles.h"
#include "codec/x86/decoder_stores.h"
#include "codec/x86/reader_nibble_runs.h"

namespace ostrevan::detail {
namespace {

// AnyFormParser(in, window, running_value, running) parses a window of at
// most kAvx2AnyFormWindow positions, giving at most kMostAvx2AnyFormCodes.
template <auto AnyFormParser>
struct Avx512Decoder : BandStores<Doubles512>,
                       SampleTiles<Int16x32, SampleTiles<Int16x16, SampleTiles<Int16x8, FewChannelTiles>>> {
  using Reader =
      NibbleRunsFirst<Int16x32,
                      NarrowFirstReader<parse_narrow_window_avx2, AnyFormParser, kAvx2AnyFormWindow>>;
  static constexpr std::size_t kMostReadCodes =
      std::max({kMostNarrowCodes, kMostAvx2AnyFormCodes, kScalarPiece, kMostRunCodes});
};

}  // namespace
}  // namespace ostrevan::detail
