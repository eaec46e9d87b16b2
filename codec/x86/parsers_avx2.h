// The AVX2 decoder's window parsers: each turns the code bytes that start
// within `window` positions of `in` (ending on a whole code byte) into running
// values, carrying `running_value` on, and says how many codes and bytes it
// took. Internal to the codec.
#pragma once

#include <cstddef>
#include <cstdint>

#include "codec/decoder_blocks.h"
#include "codec/x86/parser_narrow.h"

namespace ostrevan::detail {

// The most positions of the parser for every form, twice the SSE2 and SSSE3
// parsers': a call's fixed costs (the passes' reach beyond the window, the
// chain's start and end, the reader's turn and the stores' call) are spread
// over twice the codes. And the most codes it gives: two per code byte, and
// three code bytes more, as the chain may step over four code bytes at once.
inline constexpr std::size_t kAvx2AnyFormWindow = 1024;
inline constexpr std::size_t kMostAvx2AnyFormCodes = 2 * kAvx2AnyFormWindow + 8;

// Any stream, `window` at most kAvx2AnyFormWindow. Reads up to
// kAnyFormOverread bytes beyond the window.
ParsedWindow parse_window_avx2(const std::uint8_t* in, std::size_t window, std::int16_t& running_value,
                               std::int16_t* running) noexcept;

// How far beyond its window (kNarrowWindow) the narrow parser reads.
inline constexpr std::size_t kNarrowOverread = 34;
// The steps over four code bytes and the layouts cover the window, rounded
// up to 32 positions; the steps and differences 32 positions more, for the
// shuffles that look ahead into them and the units near the end.
inline constexpr std::size_t kNarrowPositionsBeyond = 32;

// Runs of nibbles and one-byte extensions, the codes of longer ones
// among them taken by the scalar reader. Reads only bytes that the limit
// makes certain (certain_bytes); parses no code when too few are left.
NarrowWindow parse_narrow_window_avx2(const std::uint8_t* in, const ReadLimit& limit,
                                      std::int16_t& running_value, std::int16_t* running) noexcept;

}  // namespace ostrevan::detail
