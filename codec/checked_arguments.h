// The checks that every checked function makes of its counts. Internal to the
// codec.
#pragma once

#include <cstddef>

#include "codec/packed_stream.h"

namespace ostrevan::detail {

constexpr bool count_in_range(int count) noexcept { return count >= 1 && count <= kLargestCount; }

constexpr bool counts_in_range(int channel_count, int frame_count) noexcept {
  return count_in_range(channel_count) && count_in_range(frame_count);
}

// The counts as the unchecked functions take them; only for counts in range.
constexpr std::int16_t narrow_count(int count) noexcept { return static_cast<std::int16_t>(count); }

// N = K x F for counts in range.
constexpr std::size_t checked_code_count(int channel_count, int frame_count) noexcept {
  return static_cast<std::size_t>(channel_count) * static_cast<std::size_t>(frame_count);
}

}  // namespace ostrevan::detail
