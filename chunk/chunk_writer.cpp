/*
 * Packs a block of 16-bit samples into one chunk: header, coded streams, checksum. chunk_bound
 * gives the buffer size that write_chunk demands before it writes anything. The streams go in
 * first, run by run, and may then be replaced by a shorter compacted frame. The header follows,
 * since its flags and length are known only then, and the checksum comes last.
 */
#include <algorithm>
#include <limits>
#include <vector>

#include "chunk/chunk.h"
#include "chunk/chunk_format.h"
#include "chunk/chunk_runs.h"
#include "container/byte_order.h"
#include "container/checksum.h"

namespace ostrevan::chunk {

using container::store_le;

std::size_t chunk_bound(const ChunkShape& shape) noexcept {
  // Zero marks a shape that no chunk can hold, so write_chunk checks the counts itself before it
  // compares sizes.
  if (!detail::counts_in_range(shape)) return 0;
  std::size_t bound = format::kSmallestChunk;
  detail::for_each_run(shape.frame_count, [&](detail::Run run) {
    // Both casts keep their value: the shape check limits the channels and for_each_run the
    // frames. 70000 frames make runs of 32767, 32767 and 4466.
    bound += stream_bound(static_cast<std::int16_t>(shape.channel_count),
                          static_cast<std::int16_t>(run.frame_count));
  });
  return bound;
}

std::size_t write_chunk(const ChunkShape& shape, std::span<const std::int16_t> samples, SampleLayout layout,
                        std::span<std::uint8_t> chunk, std::optional<int> compact_level,
                        container::CompactStage* stage) {
  if (!detail::counts_in_range(shape))
    throw ChunkError("a chunk holds 1..32767 channels and at least one frame, not " +
                     detail::shape_text(shape));
  if (chunk.size() < chunk_bound(shape))
    throw ChunkError("the chunk's buffer holds " + std::to_string(chunk.size()) + " bytes; " +
                     detail::shape_text(shape) + " may need " + std::to_string(chunk_bound(shape)));

  std::size_t position = format::kHeaderSize;
  detail::for_each_run(shape.frame_count, [&](detail::Run run) {
    // The run's samples where they lie: the same layout from its first frame.
    const std::size_t first = run.first_frame * layout.frame_stride;
    // The clamp keeps subspan within its precondition: a run that starts past the samples gets an
    // empty span, which the codec refuses as buffer_too_small. The empty offsets mean 0 for every
    // channel.
    const PackResult packed = compress_checked(shape.channel_count, run.frame_count,
                                               samples.subspan(std::min(first, samples.size())), layout, {},
                                               chunk.subspan(position));
    if (packed.status != Status::ok) detail::refuse(packed.status);
    // The next run starts right after this stream's last byte, with no padding or length between
    // them.
    position += packed.size;
  });
  std::uint8_t flags = 0;
  if (compact_level) {
    // The frame must be at least a byte shorter than the streams, or the
    // chunk stays plain.
    container::CompactStage own_stage;
    container::CompactStage& compact = stage ? *stage : own_stage;
    const std::span<const std::uint8_t> streams =
        chunk.subspan(format::kHeaderSize, position - format::kHeaderSize);
    std::vector<std::uint8_t> frame(streams.size() - 1);
    const std::size_t frame_size = compact.compress(streams, frame, *compact_level);
    if (frame_size != 0) {
      // The frame was built in its own buffer because compress reads the streams from the chunk;
      // now it overwrites their start.
      std::copy_n(frame.begin(), frame_size, chunk.begin() + format::kHeaderSize);
      position = format::kHeaderSize + frame_size;
      flags = format::kCompactFlag;
    }
  }
  const std::size_t stream_length = position - format::kHeaderSize;
  // Tested after compaction, so streams too long for the field still pass if their frame fits.
  if (stream_length > std::numeric_limits<std::uint32_t>::max())
    throw ChunkError("the chunk's streams take " + std::to_string(stream_length) +
                     " bytes, more than its 32-bit length holds: use smaller chunks");

  std::copy(format::kMagic.begin(), format::kMagic.end(), chunk.begin() + format::kMagicOffset);
  chunk[format::kVersionOffset] = format::kVersion;
  chunk[format::kFlagsOffset] = flags;
  chunk[format::kOrientationOffset] = static_cast<std::uint8_t>(shape.orientation);
  store_le(&chunk[format::kChannelCountOffset], static_cast<std::uint16_t>(shape.channel_count));
  store_le(&chunk[format::kFrameCountOffset], shape.frame_count);
  store_le(&chunk[format::kStreamLengthOffset], static_cast<std::uint32_t>(stream_length));
  // Covers the header and the streams, so every header field must be stored before this.
  store_le(&chunk[position], container::checksum(chunk.first(position)));
  return position + format::kChecksumSize;
}

}  // namespace ostrevan::chunk
