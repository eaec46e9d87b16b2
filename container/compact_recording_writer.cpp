/*
 * Writes one group's blocks as a version 1 or a version 2 file while keeping count of the size
 * that each would have. Blocks come in through append, which adds to both sizes and then either
 * writes the block or holds it. Once a version is chosen, exactly one of the two inner writers
 * exists, and its presence is what version, size, write and finish go by. The plain copy at the
 * end turns a finished version 2 file into version 1 by reading it back block by block.
 */
#include "compact_recording_writer.h"

#include <stdexcept>
#include <string>

#include "grouped_header.h"
#include "grouped_reader.h"
#include "recording_error.h"
#include "recording_header.h"

namespace ostrevan::container {
namespace {

// The header, the index's fixed part and the trailer of each version.
std::uint64_t plain_file_base(const RecordingHeader& header) {
  // What a file without blocks takes, so that append has only to add each block's record and index
  // entry.
  return header_bytes(header).size() + kIndexFixedBytes + kChecksumBytes + kTrailerBytes;
}

// The grouped index has 8 bytes for each group besides its fixed part.
std::uint64_t compact_file_base(const GroupedHeader& groups) {
  return grouped_header_bytes(groups).size() + kGroupedIndexFixedBytes + 8 * groups.groups.size() +
         kChecksumBytes + kTrailerBytes;
}

}  // namespace

CompactRecordingWriter::CompactRecordingWriter(ByteSink& sink, RecordingHeader header, int compact_level,
                                               std::optional<std::size_t> held_blocks)
    : sink_(sink), level_(compact_level), held_blocks_(held_blocks) {
  // The header is checked before it is moved into groups_, and both base sizes are computed from
  // the moved copy.
  if (const auto problem = header_problem(header)) throw std::invalid_argument(*problem);
  if (compact_level < kLeastCompactLevel || compact_level > kMostCompactLevel)
    throw std::invalid_argument("the compact level is " + std::to_string(compact_level) + ", outside " +
                                std::to_string(kLeastCompactLevel) + ".." +
                                std::to_string(kMostCompactLevel));
  groups_.groups.push_back(std::move(header));
  plain_size_ = plain_file_base(groups_.groups[0]);
  compact_size_ = compact_file_base(groups_);
  if (!held_blocks_) compact_.emplace(sink_, groups_);
}

std::optional<int> CompactRecordingWriter::version() const {
  if (compact_) return kGroupedVersion;
  if (plain_) return kVersion;
  return std::nullopt;
}

std::uint64_t CompactRecordingWriter::size() const {
  if (compact_) return compact_->size();
  if (plain_) return plain_->size();
  return 0;
}

void CompactRecordingWriter::append(const PackedGroupBlock& block) {
  if (block.group() != 0) throw std::logic_error("a block of a group the header lacks");
  if (ended_) throw std::logic_error("only the last block may have fewer frames than the header's");
  // A full block leaves the recording open; a shorter one closes it, and the next append throws.
  ended_ = block.frame_count() < groups_.groups[0].frames_per_block;
  // The plain size counts the packed stream, the compact size the record as it stands. A stream of
  // 1000 bytes makes a plain record of 6 + 1000 + 8 = 1014.
  plain_size_ += kBlockPrefixBytes + block.packed_stream().size() + kChecksumBytes + kIndexEntryBytes;
  compact_size_ += block.record().size() + kGroupedIndexEntryBytes;
  frames_ += static_cast<std::uint64_t>(block.frame_count());
  ++blocks_;
  if (block.compact()) ++compact_blocks_;
  if (version()) return write(block);
  held_.push_back(block);
  // The block is held before the test, so a limit of 0 acts as a limit of 1.
  if (held_.size() >= *held_blocks_) choose_version();
}

void CompactRecordingWriter::append_samples(std::span<const std::int16_t> samples) {
  pack_group_block(groups_, 0, samples, scratch_, level_);
  append(scratch_);
}

void CompactRecordingWriter::write(const PackedGroupBlock& block) {
  if (compact_) return compact_->append(block);
  frame_packed_stream(block.frame_count(), block.packed_stream(), plain_block_);
  plain_->append(plain_block_);
}

// The smaller file of the blocks held; the plain one where they are even,
// since every reader reads version 1.
void CompactRecordingWriter::choose_version() {
  // One writer must exist before the loop below, because write picks its path by which one is
  // there.
  if (compact_size_ < plain_size_)
    compact_.emplace(sink_, groups_);
  else
    plain_.emplace(sink_, groups_.groups[0]);
  for (const PackedGroupBlock& block : held_) write(block);
  held_ = {};
}

void CompactRecordingWriter::finish() {
  // Reached with no version when the recording ends before the limit of held blocks; the choice
  // then rests on the blocks there are.
  if (!version()) choose_version();
  if (compact_)
    compact_->finish();
  else
    plain_->finish();
}

void write_plain_copy(ByteSource& source, ByteSink& sink) {
  GroupedReader reader(source);
  if (reader.header().groups.size() != 1)
    throw RecordingError("the file holds " + std::to_string(reader.header().groups.size()) +
                         " signal groups, not one");
  const RecordingHeader& header = reader.header().groups[0];
  RecordingWriter writer(sink, header);
  GroupedRecord record;
  PackedBlock block;
  while (reader.next(record)) {
    if (record.kind != RecordKind::block)
      throw RecordingError("the record at byte " + std::to_string(record.section.offset) +
                           " is a section, which version 1 cannot hold");
    // This keeps no stream, so the next line fetches it again. For a compact block that stream
    // lies in the record's stage, and it is copied into `block` before the record is read anew.
    check_block(header, record.block);
    frame_packed_stream(record.block.frame_count, checked_packed_stream(header, record.block), block);
    writer.append(block);
  }
  writer.finish();
}

}  // namespace ostrevan::container
