// The layouts in which hosts hold a block's samples, and the block laid out
// in each: interleaved and channel after channel (a (frames, channels) or
// (channels, frames) array in C or Fortran order is one of the two), each
// with gaps after its rows, gaps between every sample, and strides that a
// dimension of count 1 makes meaningless.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "codec/packed_stream.h"

namespace ostrevan::test {

struct NamedLayout {
  std::string name;
  SampleLayout layout;
};

// Elements that a layout's samples span: up to and including the last one.
inline std::size_t elements_spanned(std::size_t channel_count, std::size_t frame_count, SampleLayout layout) {
  return (channel_count - 1) * layout.channel_stride + (frame_count - 1) * layout.frame_stride + 1;
}

inline std::vector<NamedLayout> sample_layouts(int channel_count, int frame_count) {
  const auto channels = static_cast<std::size_t>(channel_count);
  const auto frames = static_cast<std::size_t>(frame_count);
  std::vector<NamedLayout> layouts = {
      {"interleaved", SampleLayout::interleaved(channel_count)},
      {"channel-major", SampleLayout::channel_major(frame_count)},
      {"interleaved, frames padded", {1, channels + 3}},
      {"channel-major, channels padded", {frames + 5, 1}},
      {"interleaved, every sample apart", {2, 2 * channels + 1}},
      {"channel-major, every sample apart", {3 * frames + 1, 3}},
  };
  // A stride that only one sample uses may be anything, 0 and the largest too.
  if (channel_count == 1) {
    layouts.push_back({"one channel, channel stride 0", {0, 1}});
    layouts.push_back({"one channel, largest channel stride", {SIZE_MAX, 2}});
  }
  if (frame_count == 1) {
    layouts.push_back({"one frame, frame stride 0", {1, 0}});
    layouts.push_back({"one frame, largest frame stride", {3, SIZE_MAX}});
  }
  return layouts;
}

// Interleaved samples laid out in `layout`; the elements between them hold
// `filler`.
inline std::vector<std::int16_t> laid_out(const std::vector<std::int16_t>& interleaved, int channel_count,
                                          int frame_count, SampleLayout layout, std::int16_t filler) {
  const auto channels = static_cast<std::size_t>(channel_count);
  const auto frames = static_cast<std::size_t>(frame_count);
  std::vector<std::int16_t> out(elements_spanned(channels, frames, layout), filler);
  for (std::size_t f = 0; f < frames; ++f)
    for (std::size_t k = 0; k < channels; ++k)
      out[k * layout.channel_stride + f * layout.frame_stride] = interleaved[f * channels + k];
  return out;
}

}  // namespace ostrevan::test
