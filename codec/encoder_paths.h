// The encoder's coding paths, one per instruction set, for the tests to force
// in turn. compress() picks the best one this processor has on every call.
#pragma once

#include <cstddef>
#include <cstdint>

#include "instruction_sets.h"

namespace ostrevan::detail {

// compress() on the given path; same contract and the same bytes on every
// path. `set` must be one of available_instruction_sets(). A null
// `channel_offsets` means every offset is 0 (the checked API's empty span).
std::size_t compress_using(InstructionSet set, std::int16_t channel_count, std::int16_t frame_count,
                           const std::int16_t* channel_offsets, const std::int16_t* samples,
                           std::uint8_t* packed) noexcept;

}  // namespace ostrevan::detail
