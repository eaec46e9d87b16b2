/*
 * Turns the bytes of a stored chunk back into samples in two steps. check_chunk tests the header
 * and checksum and returns a CheckedChunk, which copies nothing and only views the streams inside
 * the caller's bytes. read_chunk takes that result, expands the zstd frame first if the chunk is
 * compact, then walks the runs of frames, measuring and decoding one stream for each. Faults that
 * need the codes themselves to be read come to light only in this second step.
 */
#include <algorithm>
#include <cstdint>
#include <cstdio>

#include "chunk/chunk.h"
#include "chunk/chunk_format.h"
#include "chunk/chunk_runs.h"
#include "container/byte_order.h"
#include "container/checksum.h"

namespace ostrevan::chunk {
namespace {

using container::load_le;

std::string hex_byte(std::uint8_t byte) {
  char text[5];
  std::snprintf(text, sizeof text, "0x%02X", byte);
  return text;
}

// The version and flags first, before the checksum: a later version may lay
// out the rest otherwise, and must be refused as such rather than as damage.
void require_readable_version(std::span<const std::uint8_t> chunk) {
  // Reads at fixed offsets from here on, so check_chunk must have tested the size first.
  if (!std::equal(format::kMagic.begin(), format::kMagic.end(), chunk.begin() + format::kMagicOffset))
    throw ChunkError("not an ostrevan chunk: it does not start with the magic 89 4F 53 43");
  const std::uint8_t version = chunk[format::kVersionOffset];
  if (version > format::kVersion)
    throw ChunkError("the chunk was written by a later version of ostrevan (chunk version " +
                     std::to_string(version) + "); this one reads version " +
                     std::to_string(format::kVersion));
  // Later versions are gone by now, so with kVersion at 1 the one value left is 0, which the
  // message names.
  if (version != format::kVersion)
    throw ChunkError("the chunk's version 0 is none that ostrevan writes: it is damaged");
  const std::uint8_t flags = chunk[format::kFlagsOffset];
  if ((flags & ~format::kKnownFlags) != 0)
    throw ChunkError("the chunk uses a feature of a later version of ostrevan (flags " + hex_byte(flags) +
                     "); this one knows bit 0 alone, a compact chunk");
}

// The bytes that the codes of the chunk's runs take at the least: a code byte
// for every two.
// The most bytes the streams of the chunk's runs can take.
std::uint64_t most_stream_bytes(const ChunkShape& shape) {
  std::uint64_t bytes = 0;
  detail::for_each_run(shape.frame_count,
                       [&](detail::Run run) { bytes += stream_bound(shape.channel_count, run.frame_count); });
  return bytes;
}

// Rounds up for each run, since each has a stream of its own: 3 channels by 5 frames are 15
// samples and take at least 8 bytes.
std::uint64_t fewest_stream_bytes(const ChunkShape& shape) {
  std::uint64_t bytes = 0;
  detail::for_each_run(shape.frame_count, [&](detail::Run run) {
    bytes +=
        (static_cast<std::uint64_t>(shape.channel_count) * static_cast<std::uint64_t>(run.frame_count) + 1) /
        2;
  });
  return bytes;
}

}  // namespace

CheckedChunk check_chunk(std::span<const std::uint8_t> chunk) {
  // The smallest chunk is 17 + 8 = 25 bytes; with fewer, the reads below would leave the span.
  if (chunk.size() < format::kSmallestChunk)
    throw ChunkError("an ostrevan chunk takes at least " + std::to_string(format::kSmallestChunk) +
                     " bytes; this one has " + std::to_string(chunk.size()));
  require_readable_version(chunk);
  const std::uint64_t stream_length = load_le<std::uint32_t>(&chunk[format::kStreamLengthOffset]);
  // Summed in 64 bits, so that a length near the u32 limit cannot wrap round to a small size.
  // Demanding equality also catches surplus bytes and keeps the subspan below inside the chunk.
  const std::uint64_t stated_size = format::kSmallestChunk + stream_length;
  if (stated_size != chunk.size())
    throw ChunkError("the chunk has " + std::to_string(chunk.size()) + " bytes, but its header gives " +
                     std::to_string(stated_size) + ": it is truncated or damaged");
  const std::size_t checked = chunk.size() - format::kChecksumSize;
  if (load_le<std::uint64_t>(&chunk[checked]) != container::checksum(chunk.first(checked)))
    throw ChunkError("the chunk is damaged: its checksum does not match its bytes");

  const std::uint8_t orientation = chunk[format::kOrientationOffset];
  // Tested before the cast below, so that the shape holds one of the two named orientations.
  if (orientation > static_cast<std::uint8_t>(Orientation::channels_by_frames))
    throw ChunkError("the chunk's orientation " + std::to_string(orientation) +
                     " is none that ostrevan writes");
  const ChunkShape shape{load_le<std::uint16_t>(&chunk[format::kChannelCountOffset]),
                         load_le<std::uint32_t>(&chunk[format::kFrameCountOffset]),
                         static_cast<Orientation>(orientation)};
  if (!detail::counts_in_range(shape))
    throw ChunkError("the chunk's counts, " + detail::shape_text(shape) + ", are out of range");
  const std::span<const std::uint8_t> streams = chunk.subspan(format::kHeaderSize, stream_length);
  const bool compact = (chunk[format::kFlagsOffset] & format::kCompactFlag) != 0;
  std::uint64_t streams_size = stream_length;
  if (compact) {
    // This takes the size the frame states; the expansion itself waits for read_chunk. Only
    // compact chunks are held to the upper limit here: surplus bytes in others show up once
    // read_chunk has walked the runs.
    const container::StatedSize stated = container::stated_stream_size(streams);
    if (!stated.problem.empty()) throw ChunkError("the compact chunk is damaged: " + stated.problem);
    streams_size = stated.size;
    if (streams_size > most_stream_bytes(shape))
      throw ChunkError("the compact chunk's zstd frame expands to " + std::to_string(streams_size) +
                       " bytes, more than the streams of " + detail::shape_text(shape) + " can take");
  }
  if (streams_size < fewest_stream_bytes(shape))
    throw ChunkError("the chunk's " + std::to_string(streams_size) + " stream bytes cannot hold " +
                     detail::shape_text(shape));
  return CheckedChunk(shape, streams, compact);
}

void read_chunk(const CheckedChunk& chunk, std::span<std::int16_t> samples, SampleLayout layout,
                container::CompactStage* stage) {
  const ChunkShape& shape = chunk.shape_;
  // Declared at this level because streams may point into its buffer until the last run is
  // decoded.
  container::CompactStage own_stage;
  std::span<const std::uint8_t> streams = chunk.streams_;
  if (chunk.compact_) {
    // The limit is worked out in 64 bits and cut to SIZE_MAX for targets whose size_t is narrower.
    const container::ExpandedStream expanded =
        (stage ? *stage : own_stage)
            .expand(streams,
                    static_cast<std::size_t>(std::min<std::uint64_t>(most_stream_bytes(shape), SIZE_MAX)));
    if (!expanded.problem.empty()) throw ChunkError("the compact chunk is damaged: " + expanded.problem);
    streams = expanded.stream;
  }
  std::size_t position = 0;
  detail::for_each_run(shape.frame_count, [&](detail::Run run) {
    // The streams lie back to back with no lengths between them, so each is measured to find where
    // the next begins.
    const StreamExtent extent =
        measure_stream(shape.channel_count, run.frame_count, streams.subspan(position));
    if (extent.status != Status::ok)
      throw ChunkError("the chunk's streams end before the codes of frame " +
                       std::to_string(run.first_frame) + " onwards do");
    // The run's samples where they go: the same layout from its first frame.
    const std::size_t first = run.first_frame * layout.frame_stride;
    // With a frame stride of 64, a run from frame 32767 starts at element 2097088. If that is past
    // the end, the run gets an empty span, since a subspan from beyond the end is undefined.
    const Status status =
        decompress_samples(shape.channel_count, run.frame_count, streams.subspan(position, extent.size), {},
                           samples.subspan(std::min(first, samples.size())), layout);
    // The samples of earlier runs are already written when a later run is refused.
    if (status != Status::ok) detail::refuse(status);
    position += extent.size;
  });
  if (position != streams.size())
    throw ChunkError("the chunk's streams hold " + std::to_string(streams.size() - position) +
                     " bytes after their codes");
}

}  // namespace ostrevan::chunk
