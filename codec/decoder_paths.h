// The decoder's paths, one per instruction set, for the tests to force each in
// turn. decompress picks best_instruction_set() on every call.
#pragma once

#include <cstdint>

#include "instruction_sets.h"

namespace ostrevan::detail {

// decompress on the path for `set`; a set that has no path of its own takes
// the richest one below it. The caller makes sure the processor has `set`.
void decompress_using(InstructionSet set, const std::uint8_t* packed, std::int16_t frame_count,
                      std::int16_t channel_count, double* values, const float* channel_scales) noexcept;

// The paths themselves, each in its own file.
void decompress_portable(const std::uint8_t* packed, std::int16_t frame_count, std::int16_t channel_count,
                         double* values, const float* channel_scales) noexcept;
#if defined(__x86_64__) || defined(__i386__)
void decompress_sse2(const std::uint8_t* packed, std::int16_t frame_count, std::int16_t channel_count,
                     double* values, const float* channel_scales) noexcept;
void decompress_avx2(const std::uint8_t* packed, std::int16_t frame_count, std::int16_t channel_count,
                     double* values, const float* channel_scales) noexcept;
#endif

}  // namespace ostrevan::detail
