// What the narrow parsers (AVX2 and SSSE3) share: their window, the most
// codes a call gives, the longest unit, when a window is given up, and what a
// call returns. Internal to the codec.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>

#include "codec/decoder_blocks.h"

namespace ostrevan::detail {

// The most byte positions where a narrow parser starts units in one call, a
// multiple of 32.
inline constexpr std::size_t kNarrowWindow = 1024;
// A unit: four code bytes, eight codes.
inline constexpr std::size_t kUnitCodes = 8;
// The most codes it gives: each unit takes at least 4 bytes.
inline constexpr std::size_t kMostNarrowCodes = 2 * kNarrowWindow + kUnitCodes;
// The step of a position whose code byte would open a two- or three-byte
// extension. Steps are summed with saturation, so any step over code bytes
// that passes such a position is kWide or more; a power of two, so that two
// steps are both below it when their bitwise or is.
inline constexpr std::uint8_t kWide = 64;
static_assert(std::has_single_bit(kWide));
// The longest unit: four code bytes of three bytes each. With no more bytes
// certain to follow, a narrow parser takes no unit.
inline constexpr std::size_t kLongestUnit = 12;
// Codes of longer extensions after which a narrow parser gives a window up.
inline constexpr std::size_t kMostWideUnits = 8;

struct NarrowWindow {
  ParsedWindow parsed;
  bool given_up;  // stopped at a run of longer extensions
};

}  // namespace ostrevan::detail
