#include <algorithm>
#include <limits>
#include <vector>

#include "chunk/chunk.h"
#include "chunk/chunk_format.h"
#include "chunk/chunk_runs.h"
#include "container/byte_order.h"
#include "container/checksum.h"

namespace ostrevan::chunk {
namespace {

using container::store_le;

// The run's samples as compress_checked takes them: interleaved, frame after
// frame. A chunk already in that order is read where it lies.
std::span<const std::int16_t> interleaved_run(std::span<const std::int16_t> samples, SampleStrides strides,
                                              int channel_count, detail::Run run,
                                              std::vector<std::int16_t>& gathered) {
  const auto channels = static_cast<std::size_t>(channel_count);
  const auto frames = static_cast<std::size_t>(run.frame_count);
  const std::size_t first = run.first_frame * strides.frame_stride;
  if ((strides.channel_stride == 1 || channels == 1) && (strides.frame_stride == channels || frames == 1))
    return samples.subspan(first, channels * frames);
  gathered.resize(channels * frames);
  for (std::size_t f = 0; f < frames; ++f)
    for (std::size_t k = 0; k < channels; ++k)
      gathered[f * channels + k] = samples[first + k * strides.channel_stride + f * strides.frame_stride];
  return gathered;
}

}  // namespace

std::size_t chunk_bound(const ChunkShape& shape) noexcept {
  if (!detail::counts_in_range(shape)) return 0;
  std::size_t bound = format::kSmallestChunk;
  detail::for_each_run(shape.frame_count, [&](detail::Run run) {
    bound += stream_bound(static_cast<std::int16_t>(shape.channel_count),
                          static_cast<std::int16_t>(run.frame_count));
  });
  return bound;
}

std::size_t write_chunk(const ChunkShape& shape, std::span<const std::int16_t> samples, SampleStrides strides,
                        std::span<std::uint8_t> chunk) {
  if (!detail::counts_in_range(shape))
    throw ChunkError("a chunk holds 1..32767 channels and at least one frame, not " +
                     detail::shape_text(shape));
  detail::require_valid_strides(shape, strides, samples.size());
  if (chunk.size() < chunk_bound(shape))
    throw ChunkError("the chunk's buffer holds " + std::to_string(chunk.size()) + " bytes; " +
                     detail::shape_text(shape) + " may need " + std::to_string(chunk_bound(shape)));

  std::size_t position = format::kHeaderSize;
  std::vector<std::int16_t> gathered;
  detail::for_each_run(shape.frame_count, [&](detail::Run run) {
    const PackResult packed =
        compress_checked(shape.channel_count, run.frame_count,
                         interleaved_run(samples, strides, shape.channel_count, run, gathered),
                         SampleLayout::interleaved(shape.channel_count), {}, chunk.subspan(position));
    position += packed.size;
  });
  const std::size_t stream_length = position - format::kHeaderSize;
  if (stream_length > std::numeric_limits<std::uint32_t>::max())
    throw ChunkError("the chunk's streams take " + std::to_string(stream_length) +
                     " bytes, more than its 32-bit length holds: use smaller chunks");

  std::copy(format::kMagic.begin(), format::kMagic.end(), chunk.begin() + format::kMagicOffset);
  chunk[format::kVersionOffset] = format::kVersion;
  chunk[format::kFlagsOffset] = 0;
  chunk[format::kOrientationOffset] = static_cast<std::uint8_t>(shape.orientation);
  store_le(&chunk[format::kChannelCountOffset], static_cast<std::uint16_t>(shape.channel_count));
  store_le(&chunk[format::kFrameCountOffset], shape.frame_count);
  store_le(&chunk[format::kStreamLengthOffset], static_cast<std::uint32_t>(stream_length));
  store_le(&chunk[position], container::checksum(chunk.first(position)));
  return position + format::kChecksumSize;
}

}  // namespace ostrevan::chunk
