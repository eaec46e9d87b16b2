/*
 * Reads a version 2 recording either front to back or by record number. A walk with next needs no
 * seeking: it counts what it passes and, at the end, holds the index against those counts.
 * read_record and read_block instead take the index from the file's end, once, and seek. Both ways
 * meet in read_body, which learns from its Placement whether the index has something to say about
 * the record. They share the source's position, and next does not seek back, so a walk cannot go
 * on after a read through the index. salvage walks as far as it can and leaves an index of what it
 * kept.
 */
#include "grouped_reader.h"

#include <algorithm>
#include <stdexcept>
#include <string>

#include "byte_order.h"
#include "checksum.h"
#include "grouped_header.h"
#include "recording_error.h"
#include "recording_header.h"

namespace ostrevan::container {
namespace {

// A record is read in pieces of at most this, so that a length that a
// damaged pipe claims costs memory only as its bytes arrive.
constexpr std::size_t kReadPiece = std::size_t{1} << 20;

// The least bytes a record of each kind takes: its prefix, one code byte
// for a block, and its checksum.
constexpr std::uint64_t kLeastBlockRecord = kGroupedBlockPrefixBytes + 1 + kChecksumBytes;
// A section may be empty, so it takes at least 6 + 8 = 14 bytes, against 10 + 1 + 8 = 19 for a
// block.
constexpr std::uint64_t kLeastSectionRecord = kSectionPrefixBytes + kChecksumBytes;

std::string at_byte(std::uint64_t offset) { return " at byte " + std::to_string(offset); }

std::string describe_group_block(std::uint16_t group, std::uint32_t block, std::uint64_t offset) {
  return "block " + std::to_string(block) + " of group " + std::to_string(group) + at_byte(offset);
}

std::string describe_record(std::uint64_t offset) { return "the record" + at_byte(offset); }

void read_exactly(ByteSource& source, std::span<std::uint8_t> bytes, const std::string& part,
                  std::optional<std::uint32_t> block = std::nullopt) {
  read_part(source, bytes, part, block);
}

// Reads `size` bytes in all into `bytes`, which holds the first ones already.
void read_rest(ByteSource& source, std::vector<std::uint8_t>& bytes, std::uint64_t size,
               const std::string& part, std::optional<std::uint32_t> block) {
  // The vector's size says how much has been read. With 10 bytes present and 2500000 wanted, the
  // pieces are 1048576, 1048576 and 402838 bytes; a source that ends early has cost at most one
  // piece too many.
  while (bytes.size() < size) {
    const std::size_t start = bytes.size();
    bytes.resize(start + std::min<std::uint64_t>(kReadPiece, size - start));
    read_exactly(source, std::span(bytes).subspan(start), part, block);
  }
}

// `part` must hold at least the checksum's 8 bytes, or the subtraction wraps. The callers size
// their buffers with kChecksumBytes included.
bool checksum_matches(std::span<const std::uint8_t> part) {
  const std::size_t checked_bytes = part.size() - kChecksumBytes;
  return checksum(part.first(checked_bytes)) == load_le<std::uint64_t>(&part[checked_bytes]);
}

}  // namespace

// Leaves the source at record 0, where the first call of next expects it.
GroupedReader::GroupedReader(ByteSource& source) : source_(source) {
  std::uint8_t start[kMagic.size() + 1];
  read_exactly(source_, start, "the header");
  const std::uint8_t version = recording_version(start);
  if (version != kGroupedVersion)
    throw RecordingError("the file is in version " + std::to_string(version) +
                         " of the format; this reader of groups knows version " +
                         std::to_string(kGroupedVersion));
  header_ = read_grouped_header(source_, start, header_size_);
  position_ = header_size_;
  const std::size_t groups = header_.groups.size();
  // One counter per group of the header, so a group number that read_body has checked can index
  // them.
  frames_read_.assign(groups, 0);
  group_blocks_seen_.assign(groups, 0);
  group_ended_.assign(groups, false);
}

// Reads what follows the kind byte, which the caller has taken already: next has to tell a record
// from the index by it, and read_record compares it with the index. The record's `bytes` end up
// holding the whole record from kind to checksum, and next advances by their size. A default
// Placement means a walk.
void GroupedReader::read_body(GroupedRecord& record, std::uint64_t offset, std::uint8_t kind,
                              const Placement& placement) {
  if (kind == static_cast<std::uint8_t>(RecordKind::section)) {
    record.kind = RecordKind::section;
    SectionRecord& section = record.section;
    section.offset = offset;
    // A record may be reused from an earlier call; cutting its bytes back to the prefix matters
    // because read_rest counts what is there as read.
    section.bytes.resize(kSectionPrefixBytes);
    // The kind goes back in front, since the checksum covers it too.
    section.bytes[0] = kind;
    const std::string part = "the section" + at_byte(offset);
    read_exactly(source_, std::span(section.bytes).subspan(1), part);
    section.type = section.bytes[1];
    // Summed in 64 bits: a length near 4294967295 plus the 14 bytes around it would wrap in 32.
    const std::uint64_t size =
        kSectionPrefixBytes + std::uint64_t{load_le<std::uint32_t>(&section.bytes[2])} + kChecksumBytes;
    // The index gives the distance to the next record, and read_index only made sure that a
    // smallest record fits there. Here the exact length is compared, before the contents are read.
    if (placement.through_index && size != placement.record_size)
      throw RecordingError(part + " takes " + std::to_string(size) + " bytes, but the index leaves it " +
                           std::to_string(placement.record_size));
    read_rest(source_, section.bytes, size, part, std::nullopt);
    if (!checksum_matches(section.bytes))
      throw RecordingError(part + ": the checksum does not match the section");
    return;
  }
  if (kind != static_cast<std::uint8_t>(RecordKind::block))
    throw RecordingError(describe_record(offset) + " is of kind " + std::to_string(kind) +
                         ", which this reader does not know");
  record.kind = RecordKind::block;
  BlockRecord& block = record.block;
  block.offset = offset;
  block.prefix_bytes = kGroupedBlockPrefixBytes;
  block.bytes.resize(kGroupedBlockPrefixBytes);
  block.bytes[0] = kind;
  // The prefix comes in two reads. Bytes 1 to 5 give flags, group and frame count; once the group
  // is known, later errors, a failure to read the length among them, can name the block.
  read_exactly(source_, std::span(block.bytes).subspan(1, 5), describe_record(offset));
  const std::uint8_t flags = block.bytes[1];
  const auto group = load_le<std::uint16_t>(&block.bytes[2]);
  const auto frame_count = load_le<std::uint16_t>(&block.bytes[4]);
  // Must precede the lookups below, which use the group as a subscript.
  if (group >= header_.groups.size())
    throw RecordingError(describe_record(offset) + " is a block of group " + std::to_string(group) +
                         ", but the header has " + std::to_string(header_.groups.size()) + " groups");
  const RecordingHeader& counts = header_.groups[group];
  record.group = group;
  // Blocks are numbered within their group. Walking, the number is how many of the group's blocks
  // came before; through the index, read_record has worked it out.
  block.index = placement.through_index ? placement.block_number : group_blocks_seen_[group];
  const std::string part = describe_group_block(group, block.index, offset);
  const auto fail = [&](const std::string& what) { throw RecordingError(part + ": " + what, block.index); };
  // Comes before the length is judged, as the flags decide which bounds apply to it.
  if ((flags & ~kKnownBlockFlags) != 0)
    fail("it sets flags " + std::to_string(flags) +
         ", which this reader does not know: a later version coded its stream");
  // Walking, a short block must be the group's last; seeking, the index says
  // which is the last and how many frames it has.
  bool may_be_short = true;
  bool last_through_index = false;
  std::uint64_t due = 0;
  if (placement.through_index) {
    // index_ is set here, because a Placement through the index is made in read_record, which
    // calls read_index first.
    const GroupedIndex& index = *index_;
    const auto frames = static_cast<std::uint64_t>(counts.frames_per_block);
    last_through_index = placement.block_number + 1 == index.group_blocks[group].size();
    may_be_short = last_through_index;
    // With 1000 frames per block and 2500 frames in three blocks, block 2 is the last and 2500 - 2
    // * 1000 = 500 frames are due. The subtraction cannot wrap, since the index was built or
    // checked so that the total exceeds the full blocks before the last.
    if (last_through_index) due = index.group_frames[group] - placement.block_number * frames;
  } else if (group_ended_[group]) {
    fail("it follows a block of its group of fewer frames than " + std::to_string(counts.frames_per_block) +
         ", which must be the group's last");
  }
  // An empty block is refused even as the last one. Through the index, a block before the last
  // passes only when full.
  if (frame_count == 0 || frame_count > counts.frames_per_block ||
      (!may_be_short && frame_count != counts.frames_per_block))
    fail("it has " + std::to_string(frame_count) + " frames where " + (may_be_short ? "1 to " : "") +
         std::to_string(counts.frames_per_block) + " are due");
  if (last_through_index && frame_count != due)
    fail("it has " + std::to_string(frame_count) + " frames, but the index leaves " + std::to_string(due) +
         " for the group's last block");
  block.frame_count = frame_count;
  block.compact = (flags & kCompactBlock) != 0;
  read_exactly(source_, std::span(block.bytes).subspan(6, 4), part, block.index);
  const auto length = load_le<std::uint32_t>(&block.bytes[6]);
  // The bounds follow from the channel and frame counts, so a length that cannot be right is
  // refused before the stream is read.
  const std::size_t most = stream_bound(counts.channel_count, frame_count);
  // A compact block's frame is kept only where it is shorter than the
  // packed stream, so it is shorter than the largest one.
  if (block.compact && (length == 0 || length >= most))
    fail("its zstd frame's length " + std::to_string(length) + " is outside 1.." + std::to_string(most - 1) +
         ", below the largest stream of " + std::to_string(counts.channel_count) + " channels x " +
         std::to_string(frame_count) + " frames");
  // Half a byte per code at the least, rounded up: 7 codes need 4 bytes. A compact block is
  // exempt, as its zstd frame may be shorter than that.
  const std::size_t least = (block_codes(counts, frame_count) + 1) / 2;
  if (!block.compact && (length < least || length > most))
    fail("its stream length " + std::to_string(length) + " is outside " + std::to_string(least) + ".." +
         std::to_string(most) + ", the sizes of streams of " + std::to_string(counts.channel_count) +
         " channels x " + std::to_string(frame_count) + " frames");
  const std::uint64_t size = kGroupedBlockPrefixBytes + std::uint64_t{length} + kChecksumBytes;
  if (placement.through_index && size != placement.record_size)
    fail("it takes " + std::to_string(size) + " bytes, but the index leaves it " +
         std::to_string(placement.record_size));
  // Unlike a section, a block leaves here without its checksum compared. Whoever uses the block
  // has to check it, as salvage does with check_block.
  read_rest(source_, block.bytes, size, part, block.index);
  // Counts blocks read either way, and only once their bytes are complete.
  ++blocks_read_;
}

// Returns false once the index and trailer have been read, and on later calls too. The counters
// and position_ change only after read_body succeeds, so after a fault they still describe the
// records before it; the source itself has moved on, and the walk cannot be resumed.
bool GroupedReader::next(GroupedRecord& record) {
  if (walk_done_) return false;
  std::uint8_t kind;
  // A source that ends between two records is still an error, because a finished file has its
  // index there.
  if (source_.read(std::span(&kind, 1)) == 0)
    throw RecordingError("the file ends" + at_byte(position_) + ", after " + std::to_string(seen_.size()) +
                         " records, without its index: it was cut short or never finished");
  if (kind == static_cast<std::uint8_t>(RecordKind::end_of_records)) {
    finish_walk(position_);
    return false;
  }
  read_body(record, position_, kind, Placement{});
  if (record.kind == RecordKind::block) {
    seen_.push_back({position_, RecordKind::block, record.group});
    frames_read_[record.group] += static_cast<std::uint64_t>(record.block.frame_count);
    ++group_blocks_seen_[record.group];
    // A short block closes its group: a further block of it fails in read_body. A full block
    // leaves the group open, since it may or may not be the last.
    group_ended_[record.group] = record.block.frame_count < header_.groups[record.group].frames_per_block;
    position_ += record.block.bytes.size();
  } else {
    seen_.push_back({position_, RecordKind::section, record.section.type});
    position_ += record.section.bytes.size();
  }
  return true;
}

// Expects the end-of-records mark to have been read. The walk counts as done even when a check
// below throws, so next then returns false instead of reading on from the middle of the index.
void GroupedReader::finish_walk(std::uint64_t index_offset) {
  walk_done_ = true;
  const std::string part = "the index" + at_byte(index_offset);
  const std::size_t groups = header_.groups.size();
  std::vector<std::uint8_t> index(kGroupedIndexFixedBytes);
  index[0] = static_cast<std::uint8_t>(RecordKind::end_of_records);
  read_exactly(source_, std::span(index).subspan(1), part);
  const auto record_count = load_le<std::uint32_t>(&index[1]);
  // Compared before the buffer grows, so its size follows from the records really passed and not
  // from a number the file claims.
  if (record_count != seen_.size())
    throw RecordingError(part + " lists " + std::to_string(record_count) + " records, but " +
                         std::to_string(seen_.size()) + " precede it");
  // For 2 groups and 3 records the entries start at 5 + 16 = 21, and the index takes 21 + 33 + 8 =
  // 62 bytes.
  const std::size_t entries_at = kGroupedIndexFixedBytes + 8 * groups;
  index.resize(entries_at + kGroupedIndexEntryBytes * seen_.size() + kChecksumBytes);
  read_exactly(source_, std::span(index).subspan(kGroupedIndexFixedBytes), part);
  if (!checksum_matches(index)) throw RecordingError(part + ": the checksum does not match the index");
  for (std::size_t g = 0; g < groups; ++g) {
    const auto listed = load_le<std::uint64_t>(&index[kGroupedIndexFixedBytes + 8 * g]);
    if (listed != frames_read_[g])
      throw RecordingError(part + " counts " + std::to_string(listed) + " frames in group " +
                           std::to_string(g) + ", but its blocks hold " + std::to_string(frames_read_[g]));
  }
  for (std::size_t i = 0; i < seen_.size(); ++i) {
    const std::uint8_t* at = &index[entries_at + kGroupedIndexEntryBytes * i];
    const IndexEntry listed{load_le<std::uint64_t>(at), static_cast<RecordKind>(at[8]),
                            load_le<std::uint16_t>(at + 9)};
    // Offset, kind and tag must all agree, in the order in which the records were met.
    if (listed != seen_[i])
      throw RecordingError(part + " lists record " + std::to_string(i) + " otherwise than the record" +
                           at_byte(seen_[i].offset) + " is");
  }
  read_trailer(source_, index_offset, index.size());
}

// Finds the index through the trailer, checks it and keeps it for later calls. An index left by
// salvage is returned as it is, without a look at the trailer. Asking this of a source without a
// known size is the caller's error, hence a logic_error and not a RecordingError.
const GroupedIndex& GroupedReader::read_index() {
  if (index_) return *index_;
  const std::optional<std::uint64_t> size = source_.size();
  if (!size) throw std::logic_error("the index of a source that cannot seek was asked for");
  const std::size_t groups = header_.groups.size();
  // The size of an index that lists no records.
  const std::uint64_t least_index = kGroupedIndexFixedBytes + 8 * groups + kChecksumBytes;
  // Also keeps the subtractions from *size below from wrapping.
  if (*size < header_size_ + least_index + kTrailerBytes)
    throw RecordingError("the file ends at byte " + std::to_string(*size) +
                         ", too soon for an index and trailer");
  std::uint8_t trailer[kTrailerBytes];
  source_.seek(*size - kTrailerBytes);
  read_exactly(source_, trailer, "the trailer");
  if (!std::equal(kTrailerMagic.begin(), kTrailerMagic.end(), trailer + 8))
    throw RecordingError("the trailer does not end in the trailer's magic number");
  GroupedIndex found;
  found.offset = load_le<std::uint64_t>(trailer);
  const std::string part = "the index" + at_byte(found.offset);
  if (found.offset < header_size_ || found.offset > *size - (least_index + kTrailerBytes))
    throw RecordingError("the trailer points to the index" + at_byte(found.offset) +
                         ", outside the bytes between the header and the trailer");
  std::vector<std::uint8_t> index(kGroupedIndexFixedBytes);
  source_.seek(found.offset);
  read_exactly(source_, index, part);
  const auto record_count = load_le<std::uint32_t>(&index[1]);
  const std::uint64_t entries_at = kGroupedIndexFixedBytes + 8 * groups;
  // Computed in 64 bits and required to reach exactly to the trailer before memory is taken for
  // it. A damaged count of 4000000000 would ask for 44 GB, and is refused unless the file is that
  // large.
  const std::uint64_t index_size =
      entries_at + std::uint64_t{kGroupedIndexEntryBytes} * record_count + kChecksumBytes;
  if (index[0] != static_cast<std::uint8_t>(RecordKind::end_of_records) ||
      found.offset + index_size + kTrailerBytes != *size)
    throw RecordingError(part + " does not fill the bytes up to the trailer as an index of " +
                         std::to_string(record_count) + " records would");
  index.resize(index_size);
  // Goes on after the five bytes already read, which stay in the buffer because the checksum
  // covers them.
  read_exactly(source_, std::span(index).subspan(kGroupedIndexFixedBytes), part);
  if (!checksum_matches(index)) throw RecordingError(part + ": the checksum does not match the index");

  for (std::size_t g = 0; g < groups; ++g)
    found.group_frames.push_back(load_le<std::uint64_t>(&index[kGroupedIndexFixedBytes + 8 * g]));
  found.group_blocks.resize(groups);
  std::uint64_t next_at_least = header_size_;
  for (std::uint32_t i = 0; i < record_count; ++i) {
    const std::uint8_t* at = &index[entries_at + kGroupedIndexEntryBytes * i];
    const IndexEntry entry{load_le<std::uint64_t>(at), static_cast<RecordKind>(at[8]),
                           load_le<std::uint16_t>(at + 9)};
    const bool block = entry.kind == RecordKind::block;
    if (!block && entry.kind != RecordKind::section)
      throw RecordingError(part + " lists record " + std::to_string(i) + " of an unknown kind");
    if (block && entry.tag >= groups)
      throw RecordingError(part + " lists record " + std::to_string(i) + " as a block of group " +
                           std::to_string(entry.tag) + ", which the header lacks");
    const std::uint64_t least = block ? kLeastBlockRecord : kLeastSectionRecord;
    // Record 0 starts where the header ends; a later one starts no sooner than the smallest record
    // before it could end. After a section at byte 100, the next offset must be 114 or more.
    const bool placed = i == 0 ? entry.offset == header_size_ : entry.offset >= next_at_least;
    // The order matters: only when the offset is not past the index does the subtraction give the
    // room left.
    if (!placed || entry.offset > found.offset || found.offset - entry.offset < least)
      throw RecordingError(part + " puts record " + std::to_string(i) + at_byte(entry.offset) +
                           ", where no record can start");
    // Record numbers go in ascending, which the binary search in read_record relies on.
    if (block) found.group_blocks[entry.tag].push_back(i);
    found.entries.push_back(entry);
    next_at_least = entry.offset + least;
  }
  // With records, the last one's length is compared with the index's offset when it is read;
  // without any, nothing else would notice a gap.
  if (record_count == 0 && found.offset != header_size_)
    throw RecordingError(part + " lists no records, but does not follow the header");
  for (std::size_t g = 0; g < groups; ++g) {
    const std::uint64_t blocks = found.group_blocks[g].size();
    const auto frames = static_cast<std::uint64_t>(header_.groups[g].frames_per_block);
    const std::uint64_t total = found.group_frames[g];
    // Three blocks of up to 1000 frames hold 2001 to 3000 frames. No blocks is a case of its own,
    // because blocks - 1 would wrap. The lower bound keeps the frames due in a last block above
    // zero.
    if (blocks == 0 ? total != 0 : total <= (blocks - 1) * frames || total > blocks * frames)
      throw RecordingError(part + " counts " + std::to_string(total) + " frames in group " +
                           std::to_string(g) + ", which " + std::to_string(blocks) + " blocks of up to " +
                           std::to_string(frames) + " frames, all full but the last, cannot hold");
  }
  // Stored only after the checks, so a call that throws leaves no half-built index behind.
  index_ = std::move(found);
  return *index_;
}

// Walks to the end or the first RecordingError, then installs an index of the blocks and sections
// kept, through which read_record works even when the file has none. Returns the fault, or nullopt
// when the walk reached its end. Only records it walks itself are listed, so it belongs before any
// call of next.
std::optional<RecordingError> GroupedReader::salvage() {
  const std::size_t groups = header_.groups.size();
  GroupedIndex found;
  found.offset = position_;
  found.group_frames.assign(groups, 0);
  found.group_blocks.resize(groups);
  std::optional<RecordingError> stopped;
  GroupedRecord record;
  try {
    while (next(record)) {
      if (record.kind == RecordKind::block) {
        // next has already counted this block in seen_ and position_. `found` is kept apart from
        // them, so that a block at which check_block throws stays out of the index.
        check_block(header_.groups[record.group], record.block);
        found.group_blocks[record.group].push_back(static_cast<std::uint32_t>(found.entries.size()));
        found.group_frames[record.group] += static_cast<std::uint64_t>(record.block.frame_count);
      }
      found.entries.push_back(seen_.back());
      // The end of the last record kept, which read_record takes as that record's end.
      found.offset = position_;
    }
  } catch (const RecordingError& fault) {
    stopped = fault;
  }
  index_ = std::move(found);
  return stopped;
}

// An entry beyond the index is the caller's error and throws std::out_of_range; disagreement
// between file and index throws RecordingError.
void GroupedReader::read_record(std::uint32_t entry, GroupedRecord& record) {
  const GroupedIndex& found = read_index();
  if (entry >= found.entries.size()) throw std::out_of_range("no such record");
  const IndexEntry& listed = found.entries[entry];
  // Records leave no gaps, so one ends where the next begins, and the last where the index begins.
  const std::uint64_t end = entry + 1 < found.entries.size() ? found.entries[entry + 1].offset : found.offset;
  source_.seek(listed.offset);
  std::uint8_t kind;
  read_exactly(source_, std::span(&kind, 1), describe_record(listed.offset));
  if (kind != static_cast<std::uint8_t>(listed.kind))
    throw RecordingError(describe_record(listed.offset) + " is of kind " + std::to_string(kind) +
                         ", but the index lists it as of kind " +
                         std::to_string(static_cast<unsigned>(listed.kind)));
  Placement placement{true, end - listed.offset, 0};
  if (listed.kind == RecordKind::block) {
    const std::vector<std::uint32_t>& blocks = found.group_blocks[listed.tag];
    // The entry is in the list, so the search finds its place exactly: if a group's blocks are
    // records 0, 2 and 5, record 5 is its block 2.
    placement.block_number =
        static_cast<std::uint32_t>(std::lower_bound(blocks.begin(), blocks.end(), entry) - blocks.begin());
  }
  read_body(record, listed.offset, kind, placement);
  const std::uint16_t tag = record.kind == RecordKind::block ? record.group : record.section.type;
  // read_body judged the record by the group or type in its own bytes, so whether that is the one
  // listed is still to be compared.
  if (tag != listed.tag)
    throw RecordingError(describe_record(listed.offset) + " is not the " +
                         (record.kind == RecordKind::block ? "group's block" : "type of section") +
                         " that the index lists");
}

// Turns a block's number within its group into a record number and leaves the rest to read_record.
void GroupedReader::read_block(std::uint16_t group, std::uint32_t block, GroupedRecord& record) {
  const GroupedIndex& found = read_index();
  if (group >= found.group_blocks.size() || block >= found.group_blocks[group].size())
    throw std::out_of_range("no such block");
  read_record(found.group_blocks[group][block], record);
}

}  // namespace ostrevan::container
