// The checks that every checked function makes of its counts and layouts.
// Internal to the codec.
#pragma once

#include <algorithm>
#include <cstddef>
#include <limits>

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

// Whether no two samples of a K x F block (counts in range) share an element:
// ignoring a dimension of count 1, the smaller stride is at least 1 and the
// larger spans the smaller-stride dimension's samples.
constexpr bool layout_valid(std::size_t channel_count, std::size_t frame_count,
                            SampleLayout layout) noexcept {
  if (channel_count == 1 && frame_count == 1) return true;
  if (channel_count == 1) return layout.frame_stride >= 1;
  if (frame_count == 1) return layout.channel_stride >= 1;
  const bool channels_closer = layout.channel_stride <= layout.frame_stride;
  const std::size_t smaller = channels_closer ? layout.channel_stride : layout.frame_stride;
  const std::size_t larger = channels_closer ? layout.frame_stride : layout.channel_stride;
  const std::size_t closer_count = channels_closer ? channel_count : frame_count;
  // larger >= closer_count x smaller, without the product's overflow.
  return smaller >= 1 && larger / closer_count >= smaller;
}

// Elements a valid layout's samples span, up to and including the last; the
// largest size_t when that many could not be addressed.
constexpr std::size_t elements_spanned(std::size_t channel_count, std::size_t frame_count,
                                       SampleLayout layout) noexcept {
  constexpr std::size_t kUnaddressable = std::numeric_limits<std::size_t>::max();
  const auto extent = [](std::size_t count, std::size_t stride) {
    return count <= 1                                    ? 0
           : stride > (kUnaddressable - 1) / (count - 1) ? kUnaddressable
                                                         : (count - 1) * stride;
  };
  const std::size_t channels_extent = extent(channel_count, layout.channel_stride);
  const std::size_t frames_extent = extent(frame_count, layout.frame_stride);
  if (channels_extent >= kUnaddressable - frames_extent) return kUnaddressable;
  return channels_extent + frames_extent + 1;
}

}  // namespace ostrevan::detail
