// The AVX-512 VBMI decoder's parser for every form. Internal to the codec.
#pragma once

#include <cstddef>
#include <cstdint>

#include "codec/decoder_blocks.h"
#include "codec/x86/parsers_avx2.h"

namespace ostrevan::detail {

// Any stream, `window` at most kAvx2AnyFormWindow: the AVX2 parser's window
// and chain, and so its bound on the codes (kMostAvx2AnyFormCodes) and its
// overread (kAnyFormOverread).
ParsedWindow parse_window_avx512_vbmi(const std::uint8_t* in, std::size_t window, std::int16_t& running_value,
                                      std::int16_t* running) noexcept;

}  // namespace ostrevan::detail
