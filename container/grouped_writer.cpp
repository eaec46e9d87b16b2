/*
 * Turns samples into block records and writes a version 2 file front to back without seeking.
 * pack_group_block builds a complete record, prefix, stream and checksum, inside the caller's
 * PackedGroupBlock; append then copies those bytes to the sink. Both append and append_section
 * note the record's offset in entries_ through add_entry before write moves position_ on, and
 * finish writes those entries out as the index. The running offset, entries and frame totals are
 * thus all the writer keeps of what it has written. Packing touches no writer state, so it can be
 * done apart from appending.
 */
#include "grouped_writer.h"

#include <algorithm>
#include <limits>
#include <stdexcept>

#include "byte_order.h"
#include "checksum.h"
#include "codec/packed_stream.h"
#include "grouped_header.h"

namespace ostrevan::container {

void pack_group_block(const GroupedHeader& header, std::uint16_t group, std::span<const std::int16_t> samples,
                      PackedGroupBlock& block, std::optional<int> compact_level, CompactStage* stage) {
  // Checked here as well as in the overload called below, because the channel count is needed
  // first to work out the frames.
  if (group >= header.groups.size()) throw std::invalid_argument("no such group");
  const RecordingHeader& counts = header.groups[group];
  const auto channels = static_cast<std::size_t>(counts.channel_count);
  const std::size_t frames = samples.size() / channels;
  // The division drops a remainder, so multiplying back exposes a partial frame: 10 samples of 3
  // channels give 3 frames, and 3 x 3 is not 10. The upper limit is tested before frames is
  // narrowed to int.
  if (frames * channels != samples.size() || frames == 0 ||
      frames > static_cast<std::size_t>(counts.frames_per_block))
    throw std::invalid_argument("a block holds whole frames, 1 to its group's frames per block");
  pack_group_block(header, group, static_cast<int>(frames), samples,
                   SampleLayout::interleaved(counts.channel_count), block, compact_level, stage);
}

void pack_group_block(const GroupedHeader& header, std::uint16_t group, int frame_count,
                      std::span<const std::int16_t> samples, SampleLayout layout, PackedGroupBlock& block,
                      std::optional<int> compact_level, CompactStage* stage) {
  if (group >= header.groups.size()) throw std::invalid_argument("no such group");
  const RecordingHeader& counts = header.groups[group];
  if (frame_count < 1 || frame_count > counts.frames_per_block)
    throw std::invalid_argument("a block holds 1 to its group's frames per block");
  // Room is taken for the largest stream this many frames can give, since the real size is known
  // only after packing.
  const std::size_t most_stream = stream_bound(counts.channel_count, frame_count);
  const std::size_t largest = kGroupedBlockPrefixBytes + most_stream + kChecksumBytes;
  // The buffer only grows, so it may hold bytes of an earlier, longer record past this one;
  // record_size_ marks where the current record ends. The resize must come before the pointer and
  // span below are taken, as it may move the bytes.
  if (block.buffer_.size() < largest) block.buffer_.resize(largest);
  std::uint8_t* record = block.buffer_.data();
  const std::span<std::uint8_t> in_record =
      std::span(block.buffer_).subspan(kGroupedBlockPrefixBytes, most_stream);
  // With a compact level the stream is kept beside the record, into which
  // the compact stage writes its frame.
  if (compact_level && block.stream_.size() < most_stream) block.stream_.resize(most_stream);
  // A plain block is packed straight into its final place after the prefix and needs no copy.
  const std::span<std::uint8_t> packed_stream =
      compact_level ? std::span(block.stream_).first(most_stream) : in_record;
  const PackResult packed = compress_checked(counts.channel_count, frame_count, samples, layout,
                                             counts.channel_offsets, packed_stream);
  // Codec failures, whatever the status, leave as std::invalid_argument with the codec's own text.
  if (packed.status != Status::ok) throw std::invalid_argument(status_text(packed.status));
  block.stream_size_ = packed.size;
  block.compact_ = false;
  std::size_t stored_size = packed.size;
  // The stage is offered one byte less than the stream takes: for a stream of 100 bytes it may
  // fill 99. A result of 0 means no frame was made, and the stream is then copied into the record
  // unchanged.
  if (compact_level) {
    // The frame must be at least a byte shorter than the stream, or the
    // block stays plain.
    const std::size_t frame_size =
        (stage ? *stage : block.stage_)
            .compress(packed_stream.first(packed.size), in_record.first(packed.size - 1), *compact_level);
    block.compact_ = frame_size != 0;
    if (block.compact_)
      stored_size = frame_size;
    else
      std::copy_n(packed_stream.data(), packed.size, in_record.data());
  }
  // Prefix layout: kind at byte 0, flags at 1, group at 2, frame count at 4, stored length at 6.
  // The length is that of the bytes in the record, so for a compact block it is the frame's size
  // and not stream_size_.
  record[0] = static_cast<std::uint8_t>(RecordKind::block);
  record[1] = block.compact_ ? kCompactBlock : 0;
  store_le(record + 2, group);
  store_le(record + 4, static_cast<std::uint16_t>(frame_count));
  store_le(record + 6, static_cast<std::uint32_t>(stored_size));
  // The checksum covers the prefix too, so it can be computed only once every prefix field is in
  // place. It goes right behind the stored bytes, wherever those end.
  const std::size_t checked_bytes = kGroupedBlockPrefixBytes + stored_size;
  store_le(record + checked_bytes, checksum(std::span(block.buffer_).first(checked_bytes)));
  block.record_size_ = checked_bytes + kChecksumBytes;
  block.frame_count_ = frame_count;
  block.group_ = group;
}

// The per-group lists take their size from header_, not from the parameter, which has been moved
// from by then; this relies on header_ being declared before them.
GroupedWriter::GroupedWriter(ByteSink& sink, GroupedHeader header, std::optional<int> compact_level)
    : sink_(sink),
      header_(std::move(header)),
      group_frames_(header_.groups.size()),
      group_ended_(header_.groups.size()),
      compact_level_(compact_level) {
  if (const auto problem = grouped_header_problem(header_)) throw std::invalid_argument(*problem);
  write(grouped_header_bytes(header_));
}

// All output passes through here, which keeps position_ equal to the number of bytes handed to the
// sink, and so to the offset of the next record.
void GroupedWriter::write(std::span<const std::uint8_t> bytes) {
  sink_.write(bytes);
  position_ += bytes.size();
}

// Must be called before the record is written, since it takes position_ as the record's start. The
// tag is the group for a block and the section type for a section.
void GroupedWriter::add_entry(RecordKind kind, std::uint16_t tag) {
  if (finished_) throw std::logic_error("a record was appended after the index");
  // The index stores the record count in 32 bits, so a further record is refused before the count
  // could wrap.
  if (entries_.size() == std::numeric_limits<std::uint32_t>::max())
    throw std::length_error("a recording file holds at most 4294967295 records");
  entries_.push_back({position_, kind, tag});
}

void GroupedWriter::append(const PackedGroupBlock& block) {
  const std::uint16_t group = block.group();
  if (group >= header_.groups.size()) throw std::logic_error("a block of a group the header lacks");
  if (group_ended_[group])
    throw std::logic_error("only a group's last block may have fewer frames than its own");
  add_entry(RecordKind::block, group);
  write(block.record());
  group_frames_[group] += static_cast<std::uint64_t>(block.frame_count());
  // A short block closes its group. With 1000 frames per block, blocks of 1000, 1000 and 400 bring
  // the total to 2400 and set the mark, and a fourth block is then refused. A group whose last
  // block is full is never marked.
  group_ended_[group] = block.frame_count() < header_.groups[group].frames_per_block;
}

// Reuses one scratch block for all groups, so its buffers carry over from call to call.
void GroupedWriter::append_samples(std::uint16_t group, std::span<const std::int16_t> samples) {
  pack_group_block(header_, group, samples, scratch_, compact_level_);
  append(scratch_);
}

void GroupedWriter::append_section(SectionType type, std::span<const std::uint8_t> bytes) {
  // The length field has 32 bits; the size is checked before an entry is added, so a refused
  // section leaves the index as it was.
  if (bytes.size() > std::numeric_limits<std::uint32_t>::max())
    throw std::length_error("a section holds at most 4294967295 bytes");
  add_entry(RecordKind::section, static_cast<std::uint16_t>(type));
  std::vector<std::uint8_t> record;
  record.reserve(kSectionPrefixBytes + bytes.size() + kChecksumBytes);
  record.push_back(static_cast<std::uint8_t>(RecordKind::section));
  record.push_back(static_cast<std::uint8_t>(type));
  put_le(record, static_cast<std::uint32_t>(bytes.size()));
  record.insert(record.end(), bytes.begin(), bytes.end());
  // The checksum is computed before it is appended and covers kind, type, length and contents.
  put_le(record, checksum(record));
  write(record);
}

void GroupedWriter::finish() {
  if (finished_) throw std::logic_error("the index was written twice");
  // Set before anything is written, so after a sink failure here a second call throws rather than
  // writing another index.
  finished_ = true;
  // Taken before the write below moves position_; the trailer needs the index's start to point
  // back to it.
  const std::uint64_t index_offset = position_;
  std::vector<std::uint8_t> index;
  // The end mark stands where a record's kind would, which is how a reader walking a pipe learns
  // that the records are over.
  index.push_back(static_cast<std::uint8_t>(RecordKind::end_of_records));
  put_le(index, static_cast<std::uint32_t>(entries_.size()));
  for (const std::uint64_t frames : group_frames_) put_le(index, frames);
  for (const IndexEntry& entry : entries_) {
    put_le(index, entry.offset);
    index.push_back(static_cast<std::uint8_t>(entry.kind));
    put_le(index, entry.tag);
  }
  // The checksum closes the index. The offset and magic that follow are the trailer and lie
  // outside it.
  put_le(index, checksum(index));
  put_le(index, index_offset);
  index.insert(index.end(), kTrailerMagic.begin(), kTrailerMagic.end());
  write(index);
}

}  // namespace ostrevan::container
