// How an instruction set's file makes its row of the dispatch table: the
// decoder's three entries are the walk (decode_block) instantiated over that
// set's Decoder; the encoder's kernels and the extent scan are passed in, as
// their own files make them. Internal to the codec.
#pragma once

#include "codec/coding_paths.h"
#include "codec/decoder_blocks.h"

namespace ostrevan::detail {

template <class Decoder>
constexpr CodingPath coding_path(InstructionSet set, const char* name, const EncoderKernels& encoder,
                                 ExtentScanFunction* scan_extent) noexcept {
  return {set,
          name,
          &encoder,
          &PathDecoder<Decoder>::decompress,
          &PathDecoder<Decoder>::values,
          &PathDecoder<Decoder>::samples,
          scan_extent};
}

}  // namespace ostrevan::detail
