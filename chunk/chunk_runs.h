// What the chunk's writer and reader share: a chunk's runs of frames, each
// coded as one stream, and the check of the caller's strides. Internal to
// chunk/.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>

#include "chunk/chunk.h"
#include "codec/packed_stream.h"

namespace ostrevan::chunk::detail {

// A run: at most kLargestCount frames, the most one stream can hold.
struct Run {
  std::uint32_t first_frame;
  int frame_count;
};

// Calls visit(Run) for each run of the chunk's frames, in order.
template <typename Visit>
void for_each_run(std::uint32_t frame_count, Visit visit) {
  for (std::uint32_t first = 0; first < frame_count; first += kLargestCount)
    visit(Run{first, static_cast<int>(std::min<std::uint32_t>(frame_count - first, kLargestCount))});
}

inline bool counts_in_range(const ChunkShape& shape) noexcept {
  return shape.channel_count >= 1 && shape.channel_count <= kLargestCount && shape.frame_count >= 1;
}

inline std::string shape_text(const ChunkShape& shape) {
  return std::to_string(shape.channel_count) + " channels x " + std::to_string(shape.frame_count) + " frames";
}

// Ignoring a dimension of one, the smaller stride must be at least 1 and the
// larger must step over all the samples of the smaller-stride dimension, so
// that no two samples share an element; the last sample must lie in the
// buffer.
inline void require_valid_strides(const ChunkShape& shape, SampleStrides strides, std::size_t sample_count) {
  struct Dimension {
    std::size_t count, stride;
  };
  Dimension channels{static_cast<std::size_t>(shape.channel_count), strides.channel_stride};
  Dimension frames{shape.frame_count, strides.frame_stride};
  if (channels.count == 1) channels.stride = 0;
  if (frames.count == 1) frames.stride = 0;
  const Dimension& inner = channels.stride <= frames.stride ? channels : frames;
  const Dimension& outer = channels.stride <= frames.stride ? frames : channels;
  const bool inner_ok = inner.count == 1 || inner.stride >= 1;
  const bool outer_ok =
      outer.count == 1 || outer.stride >= inner.count * std::max<std::size_t>(inner.stride, 1);
  if (!inner_ok || !outer_ok)
    throw ChunkError("the strides (" + std::to_string(strides.channel_stride) + " per channel, " +
                     std::to_string(strides.frame_stride) + " per frame) put two samples in one element");
  const std::size_t last = (channels.count - 1) * channels.stride + (frames.count - 1) * frames.stride;
  if (last >= sample_count)
    throw ChunkError("the samples hold " + std::to_string(sample_count) +
                     " elements; the strides reach element " + std::to_string(last));
}

}  // namespace ostrevan::chunk::detail
