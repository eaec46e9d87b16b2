// What the AVX2 and AVX-512 parsers for every form share: the groups their
// passes find at every position of a window, and the chain that follows the
// code bytes really there through them (parser_any_form_avx2.cpp). Internal
// to the codec.
#pragma once

#include <cstddef>
#include <cstdint>

#include "codec/decoder_blocks.h"
#include "codec/x86/parsers_avx2.h"

namespace ostrevan::detail {

// The window and a 64-byte vector more: the AVX2 passes fill up to 32
// positions past the window, the AVX-512 ones a whole vector more.
inline constexpr std::size_t kAnyFormGroupPositions = kAvx2AnyFormWindow + 64;

// For a group at each position: what the chain needs of it at every position
// up to 14 past the window (a round's third and seventh code bytes), and the
// step over four code bytes at every position within it.
struct AnyFormGroups {
  alignas(64) std::uint8_t layout[kAnyFormGroupPositions];            // (first length << 2) | second
  alignas(64) std::uint8_t step[kAnyFormGroupPositions];              // to the next code byte
  alignas(64) std::uint8_t two_group_layout[kAnyFormGroupPositions];  // key into the two-group layouts
  alignas(64) std::uint8_t double_step[kAnyFormGroupPositions];       // to the code byte after next
  alignas(64) std::uint8_t quad_step[kAnyFormGroupPositions];         // to the fourth code byte on
};

// The chain through the groups of a window of `in` (AVX2): the running
// values of the code bytes that start within it, eight groups a round, and
// how many codes and bytes it took.
ParsedWindow follow_any_form_chain(const std::uint8_t* in, std::size_t window, const AnyFormGroups& groups,
                                   std::int16_t& running_value, std::int16_t* running) noexcept;

}  // namespace ostrevan::detail
