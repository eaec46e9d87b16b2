// What the chunk's writer and reader share: a chunk's runs of frames, each
// coded as one stream. Internal to chunk/.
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

// Calls visit(Run) for each run of the chunk's frames, in order. The first
// frame is counted in 64 bits: in 32 it would pass the largest frame count a
// chunk can state and wrap to a run already visited.
template <typename Visit>
void for_each_run(std::uint32_t frame_count, Visit visit) {
  for (std::uint64_t first = 0; first < frame_count; first += kLargestCount)
    visit(Run{static_cast<std::uint32_t>(first),
              static_cast<int>(std::min<std::uint64_t>(frame_count - first, kLargestCount))});
}

inline bool counts_in_range(const ChunkShape& shape) noexcept {
  return shape.channel_count >= 1 && shape.channel_count <= kLargestCount && shape.frame_count >= 1;
}

inline std::string shape_text(const ChunkShape& shape) {
  return std::to_string(shape.channel_count) + " channels x " + std::to_string(shape.frame_count) + " frames";
}

// A ChunkError for what the codec refused of the caller's arguments.
[[noreturn]] inline void refuse(Status status) {
  throw ChunkError(std::string("the samples: ") + status_text(status));
}

}  // namespace ostrevan::chunk::detail
