// The SSSE3 decoder's window parsers, 16 positions to a vector: each turns
// the code bytes that start within its window of `in` (ending on a whole code
// byte) into running values, carrying `running_value` on, and says how many
// codes and bytes it took. Internal to the codec.
#pragma once

#include <cstddef>
#include <cstdint>

#include "codec/decoder_blocks.h"
#include "codec/x86/parser_narrow.h"

namespace ostrevan::detail {

// Any stream. Reads up to kAnyFormOverread bytes beyond the window.
ParsedWindow parse_window_ssse3(const std::uint8_t* in, std::size_t window, std::int16_t& running_value,
                                std::int16_t* running) noexcept;

// The steps over four code bytes and the layouts cover the window, rounded up
// to 16 positions; the steps and differences 16 positions more, for the
// shuffles that look ahead into them and the units near the end. Examining a
// position reads the two bytes after it.
inline constexpr std::size_t kSsse3NarrowPositionsBeyond = 16;
inline constexpr std::size_t kSsse3NarrowOverread = kSsse3NarrowPositionsBeyond + 2;

// The window is examined this many positions at a time, as the chain of
// units reaches them, so that a window given up early has cost little.
inline constexpr std::size_t kSsse3NarrowSlice = 256;
// Units with longer extensions are taken by the scalar reader, one more for
// each kSsse3CodesPerWideUnit codes taken so far and at most kMostWideUnits;
// at the next, the window is given up. A stream of mixed forms, which meets
// one at once, gives its windows up at the second.
inline constexpr std::size_t kSsse3CodesPerWideUnit = 128;

// Runs of nibbles and one-byte extensions, the codes of longer ones among
// them taken by the scalar reader. Reads only bytes that the limit makes
// certain (certain_bytes); parses no code when too few are left.
NarrowWindow parse_narrow_window_ssse3(const std::uint8_t* in, const ReadLimit& limit,
                                       std::int16_t& running_value, std::int16_t* running) noexcept;

}  // namespace ostrevan::detail
