/*
 * Frames packed streams as version 1 records, and checks and unpacks blocks of either version.
 * Both packing paths build the record in the block's own buffer: the stream goes behind the
 * prefix, then the checksum is taken over prefix and stream together. On the reading side, every
 * path gets its stream from checked_packed_stream, so the checksum is compared before a byte is
 * expanded or decoded. What a measuring or decoding pass consumed is then compared with the
 * stream's length in check_extent. Failures are thrown as RecordingError, with the block's index
 * and offset in the message.
 */
#include "block_record.h"

#include <algorithm>
#include <stdexcept>
#include <string>

#include "byte_order.h"
#include "checksum.h"
#include "codec/measured_decoder.h"
#include "recording_error.h"

namespace ostrevan::container {
namespace {

// A status the checks before it rule out; kept as an error rather than
// assumed, since it would mean the block and the header disagree.
[[noreturn]] void refuse(const BlockRecord& block, Status status) {
  throw RecordingError(describe_block(block.index, block.offset) + ": " + status_text(status), block.index);
}

}  // namespace

// The header's channel count divides the sample count, so it must not be zero. The last block of a
// recording may be short: the frame count is taken from the samples, not from the header.
void pack_block(const RecordingHeader& header, std::span<const std::int16_t> samples, PackedBlock& block) {
  const auto channels = static_cast<std::size_t>(header.channel_count);
  const std::size_t frames = samples.size() / channels;
  // The division rounds down, so multiplying back finds a partial frame: 10 samples of 3 channels
  // give 3 frames, and 3 * 3 = 9 is not 10.
  if (frames * channels != samples.size() || frames == 0 ||
      frames > static_cast<std::size_t>(header.frames_per_block))
    throw std::invalid_argument("a block holds whole frames, 1 to the header's frames per block");
  const int frame_count = static_cast<int>(frames);
  // The stream goes straight into the record, between its prefix and its
  // checksum, so that the checksum runs over one run of bytes.
  const std::size_t largest =
      kBlockPrefixBytes + stream_bound(header.channel_count, frame_count) + kChecksumBytes;
  // The room may be larger than asked, since the buffer is kept from an earlier block. The spans
  // below are therefore cut by `largest` or by the packed size, not by the room's own size.
  const std::span<std::uint8_t> room = block.room(largest);
  std::uint8_t* record = room.data();
  // The output span leaves out the checksum's bytes, so even a stream of the largest size leaves
  // room for the checksum behind it.
  const PackResult packed = compress_checked(
      header.channel_count, frame_count, samples, SampleLayout::interleaved(header.channel_count),
      header.channel_offsets, room.subspan(kBlockPrefixBytes, largest - kBlockPrefixBytes - kChecksumBytes));
  if (packed.status != Status::ok) throw std::invalid_argument(status_text(packed.status));
  store_le(record, static_cast<std::uint16_t>(frame_count));
  store_le(record + 2, static_cast<std::uint32_t>(packed.size));
  // A stream of 100 bytes gives 6 + 100 = 106 checked bytes; the checksum lies at bytes 106 to 113
  // and the record is 114 bytes long. The prefix must be stored before this sum is taken, as it is
  // part of what is summed.
  const std::size_t checked_bytes = kBlockPrefixBytes + packed.size;
  store_le(record + checked_bytes, checksum(room.first(checked_bytes)));
  block.record_size_ = checked_bytes + kChecksumBytes;
  block.frame_count_ = frame_count;
}

// Nothing here compares the frame count with the stream; that is the caller's to have done.
// `stream` must not lie in `block`'s own buffer, because room may replace that buffer before the
// copy.
void frame_packed_stream(int frame_count, std::span<const std::uint8_t> stream, PackedBlock& block) {
  const std::size_t checked_bytes = kBlockPrefixBytes + stream.size();
  const std::span<std::uint8_t> room = block.room(checked_bytes + kChecksumBytes);
  std::uint8_t* record = room.data();
  store_le(record, static_cast<std::uint16_t>(frame_count));
  store_le(record + 2, static_cast<std::uint32_t>(stream.size()));
  std::copy(stream.begin(), stream.end(), record + kBlockPrefixBytes);
  store_le(record + checked_bytes, checksum(room.first(checked_bytes)));
  block.record_size_ = checked_bytes + kChecksumBytes;
  block.frame_count_ = frame_count;
}

std::string describe_block(std::uint32_t index, std::uint64_t offset) {
  return "block " + std::to_string(index) + " at byte " + std::to_string(offset);
}

namespace {

// The record must be at least as long as its checksum, or the subtraction wraps; the reader's
// framing check has to come first. The sum covers the prefix as well as the stream.
void check_checksum(const BlockRecord& block) {
  const std::size_t checked_bytes = block.bytes.size() - kChecksumBytes;
  if (checksum(std::span(block.bytes).first(checked_bytes)) !=
      load_le<std::uint64_t>(&block.bytes[checked_bytes]))
    throw RecordingError(
        describe_block(block.index, block.offset) + ": the checksum does not match the block", block.index);
}

// Refuses a stream whose codes do not fit it, or leave bytes after them.
void check_extent(const RecordingHeader& header, const BlockRecord& block,
                  std::span<const std::uint8_t> stream, StreamExtent extent) {
  // Both messages below continue from this text: "its stream of 40 bytes ends before ..." and "its
  // codes end at byte 38 of its stream of 40".
  const char* what = block.compact ? "its expanded stream of " : "its stream of ";
  if (extent.status == Status::stream_too_short)
    throw RecordingError(describe_block(block.index, block.offset) + ": " + what +
                             std::to_string(stream.size()) + " bytes ends before the codes of " +
                             std::to_string(header.channel_count) + " channels x " +
                             std::to_string(block.frame_count) + " frames",
                         block.index);
  if (extent.status != Status::ok) refuse(block, extent.status);
  // With a sound status the codes can still end early: 38 bytes of codes in a stream of 40 leave 2
  // that belong to no frame, and the block is refused.
  if (extent.size != stream.size())
    throw RecordingError(describe_block(block.index, block.offset) + ": its codes end at byte " +
                             std::to_string(extent.size) + " of " + what + std::to_string(stream.size()),
                         block.index);
}

}  // namespace

// The span returned points into the block's bytes or its stage, so the block must outlive it and
// stay unchanged while it is used.
std::span<const std::uint8_t> checked_packed_stream(const RecordingHeader& header, const BlockRecord& block) {
  check_checksum(block);
  if (!block.compact) return block.stream();
  // The bound comes from this block's own frame count, so a short last block may expand only to
  // the largest stream of its few frames.
  const ExpandedStream expanded =
      block.stage.expand(block.stream(), stream_bound(header.channel_count, block.frame_count));
  // The stage's problem texts begin with "it is" or "its", to read on after the block's name.
  if (!expanded.problem.empty())
    throw RecordingError(describe_block(block.index, block.offset) + ": " + expanded.problem, block.index);
  return expanded.stream;
}

// Measures the stream without writing samples anywhere, for callers that need only the verdict.
void check_block(const RecordingHeader& header, const BlockRecord& block) {
  const std::span<const std::uint8_t> stream = checked_packed_stream(header, block);
  check_extent(header, block, stream, measure_stream(header.channel_count, block.frame_count, stream));
}

// The decoders find the codes' extent as they go, so a block is unpacked
// without measuring its stream first.
void unpack_samples(const RecordingHeader& header, const BlockRecord& block,
                    std::span<std::int16_t> samples) {
  unpack_samples(header, block, samples, SampleLayout::interleaved(header.channel_count));
}

void unpack_samples(const RecordingHeader& header, const BlockRecord& block, std::span<std::int16_t> samples,
                    SampleLayout layout) {
  // The decoder runs before check_extent can judge its result, so `samples` may already be partly
  // or wholly written when this throws; a caller must not use them then.
  const std::span<const std::uint8_t> stream = checked_packed_stream(header, block);
  check_extent(header, block, stream,
               detail::decompress_samples_measured(header.channel_count, block.frame_count, stream,
                                                   header.channel_offsets, samples, layout));
}

void unpack_values(const RecordingHeader& header, const BlockRecord& block, std::span<double> values,
                   MagnitudeRow magnitude_row) {
  // The path is that of unpack_samples, but the decoder takes the header's scales instead of its
  // offsets. Here too `values` may be written before the block is refused.
  const std::span<const std::uint8_t> stream = checked_packed_stream(header, block);
  check_extent(header, block, stream,
               detail::decompress_values_measured(header.channel_count, block.frame_count, stream,
                                                  header.channel_scales, values, magnitude_row));
}

}  // namespace ostrevan::container
