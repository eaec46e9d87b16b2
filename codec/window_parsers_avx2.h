// The AVX2 decoder's window parsers: each turns the code bytes that start
// within `window` positions of `in` (ending on a whole code byte) into running
// values, carrying `running_value` on, and says how many codes and bytes it
// took. Internal to the codec.
#pragma once
#if defined(__x86_64__) || defined(__i386__)

#include <cstddef>
#include <cstdint>

#include "decoder_blocks.h"

namespace ostrevan::detail {

// Any stream. Reads up to kWindowOverread bytes beyond the window.
ParsedWindow parse_window_avx2(const std::uint8_t* in, std::size_t window, std::int16_t& running_value,
                               std::int16_t* running) noexcept;

}  // namespace ostrevan::detail

#endif
