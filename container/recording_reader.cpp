/*
 * Two ways lead to a block here. The walk goes forward: next_block reads record after record,
 * noting offsets and frames, and at the index mark hands over to finish_walk, which compares the
 * index with what the walk noted. The seeking way starts at the end: read_index goes from the
 * trailer to the index, checks it without reading the blocks and keeps it in index_ for
 * read_block. salvage joins the two by storing what it walked as index_. Both ways move the one
 * source_, so a walk cannot go on once seeking has moved it.
 */
#include "recording_reader.h"

#include <algorithm>
#include <stdexcept>
#include <string>

#include "byte_order.h"
#include "checksum.h"
#include "recording_error.h"
#include "recording_header.h"

namespace ostrevan::container {
namespace {

// A record is read in pieces of at most this, so that a length that a
// damaged pipe claims costs memory only as its bytes arrive.
constexpr std::size_t kReadPiece = std::size_t{1} << 20;

std::string at_byte(std::uint64_t offset) { return " at byte " + std::to_string(offset); }

[[noreturn]] void fail_block(std::uint32_t index, std::uint64_t offset, const std::string& what) {
  throw RecordingError(describe_block(index, offset) + ": " + what, index);
}

// The least and the most stream bytes for K x f codes.
std::size_t least_stream(const RecordingHeader& header, int frame_count) {
  // Two codes can share a byte, and an odd count rounds up: 9 codes need at least 5 bytes.
  return (block_codes(header, frame_count) + 1) / 2;
}

}  // namespace

// Gives fewer bytes than asked for only when the memory runs out, and 0 once nothing is left.
// position_ must not pass bytes_.size(), or the unsigned difference would wrap.
std::size_t MemorySource::read(std::span<std::uint8_t> bytes) {
  const std::size_t count = std::min(bytes.size(), bytes_.size() - position_);
  std::copy_n(bytes_.begin() + static_cast<std::ptrdiff_t>(position_), count, bytes.begin());
  position_ += count;
  return count;
}

RecordingReader::RecordingReader(ByteSource& source) : source_(source) {
  header_ = read_header(source_, header_size_);
  // The walk starts right after the header, so this becomes the offset of block 0.
  position_ = header_size_;
}

namespace {

// A count of 0 passes here when a short block is allowed. The callers deal with it earlier:
// next_block takes it as the index mark, and for an indexed last block check_last_frame_count
// demands the exact remainder.
void check_frame_count(const RecordingHeader& header, const BlockRecord& block, std::uint16_t frame_count,
                       bool may_be_short) {
  if (frame_count > header.frames_per_block || (!may_be_short && frame_count != header.frames_per_block))
    fail_block(block.index, block.offset,
               "it has " + std::to_string(frame_count) + " frames where " + (may_be_short ? "at most " : "") +
                   std::to_string(header.frames_per_block) + " are due");
}

// The record's size from its stream length, checked against the counts and,
// where the index gives it, against the room between its offset and the next.
std::uint64_t checked_record_size(const RecordingHeader& header, const BlockRecord& block,
                                  std::uint32_t length, std::optional<std::uint64_t> record_size) {
  // Both limits come from block.frame_count, so the caller must have checked and set it before
  // this call.
  const std::size_t least = least_stream(header, block.frame_count);
  const std::size_t most = stream_bound(header.channel_count, block.frame_count);
  if (length < least || length > most)
    fail_block(block.index, block.offset,
               "its stream length " + std::to_string(length) + " is outside " + std::to_string(least) + ".." +
                   std::to_string(most) + ", the sizes of streams of " +
                   std::to_string(header.channel_count) + " channels x " + std::to_string(block.frame_count) +
                   " frames");
  // The walk passes no record_size, because this sum is what tells it where the next record
  // starts. The seeking way knows the extent already and demands that the two agree exactly.
  const std::uint64_t size = kBlockPrefixBytes + std::uint64_t{length} + kChecksumBytes;
  if (record_size && size != *record_size)
    fail_block(block.index, block.offset,
               "it takes " + std::to_string(size) + " bytes, but the index leaves it " +
                   std::to_string(*record_size));
  return size;
}

void check_last_frame_count(const RecordingHeader& header, const RecordingIndex& index,
                            const BlockRecord& block, std::uint16_t frame_count) {
  const auto frames = static_cast<std::uint64_t>(header.frames_per_block);
  // All blocks before this one are full, so the rest belongs to it: with 400 frames in blocks of
  // 160, block 2 is left 400 - 320 = 80. The product is 64-bit because frames is.
  const std::uint64_t left = index.frame_count - block.index * frames;
  if (frame_count != left)
    fail_block(block.index, block.offset,
               "it has " + std::to_string(frame_count) + " frames, but the index leaves " +
                   std::to_string(left) + " for the last block");
}

}  // namespace

void RecordingReader::read_record_body(BlockRecord& block, std::uint16_t frame_count, bool may_be_short,
                                       std::optional<std::uint64_t> record_size) {
  const std::string part = describe_block(block.index, block.offset);
  check_frame_count(header_, block, frame_count, may_be_short);
  block.frame_count = frame_count;
  block.bytes.resize(kBlockPrefixBytes);
  store_le(block.bytes.data(), frame_count);
  read_part(source_, std::span(block.bytes).subspan(2, 4), part, block.index);
  const std::uint64_t size =
      checked_record_size(header_, block, load_le<std::uint32_t>(&block.bytes[2]), record_size);
  while (block.bytes.size() < size) {
    const std::size_t start = block.bytes.size();
    // The last piece is cut to what is left of this record. Reading further would take bytes of
    // the next one, and next_block expects the source to stand exactly at its start.
    block.bytes.resize(start + std::min<std::uint64_t>(kReadPiece, size - start));
    read_part(source_, std::span(block.bytes).subspan(start), part, block.index);
  }
}

// Nothing is read here, so block.index must be below the index's block count and block.bytes must
// hold at least the prefix.
void check_indexed_record(const RecordingHeader& header, const RecordingIndex& index, BlockRecord& block) {
  const bool last = block.index + 1 == index.block_offsets.size();
  const std::uint64_t end = last ? index.offset : index.block_offsets[block.index + 1];
  // The index places every block at least a prefix, a frame's codes and a
  // checksum before the next, so the extent holds the prefix.
  const auto frame_count = load_le<std::uint16_t>(block.bytes.data());
  if (last) check_last_frame_count(header, index, block, frame_count);
  check_frame_count(header, block, frame_count, last);
  block.frame_count = frame_count;
  // Only the throw matters, not the returned size: the stream length in bytes 2 to 5 must make the
  // record fill its extent exactly.
  checked_record_size(header, block, load_le<std::uint32_t>(&block.bytes[2]), end - block.offset);
}

// Each call starts where the record before it ended. position_ and the counts change only after a
// record has been read whole, so a block that fails is not counted and position_ stays at its
// start.
bool RecordingReader::next_block(BlockRecord& block) {
  if (walk_done_) return false;
  block.index = blocks_read();
  block.offset = position_;
  std::uint8_t first[2];
  // A count below 2 is taken as the end of the source, so a source may return less than asked for
  // only there.
  const std::size_t got = source_.read(first);
  if (got == 0)
    throw RecordingError("the file ends" + at_byte(position_) + ", after " + std::to_string(blocks_read()) +
                         " blocks, without its index: it was cut short or never finished");
  if (got == 1)
    throw RecordingError("the file ends within " + describe_block(block.index, block.offset), block.index);
  const auto frame_count = load_le<std::uint16_t>(first);
  if (frame_count == kEndOfBlocks) {
    finish_walk(position_);
    return false;
  }
  // This comes after the test for the index mark, because the index is the one thing that may
  // follow a short block.
  if (short_block_seen_)
    fail_block(block.index, block.offset,
               "it follows a block of fewer frames than " + std::to_string(header_.frames_per_block) +
                   ", which must be the last");
  read_record_body(block, frame_count, true, std::nullopt);
  // The offset is noted before position_ moves on: records of 5000 and 4000 bytes after a 100-byte
  // header give offsets 100 and 5100, and leave position_ at 9100.
  seen_offsets_.push_back(position_);
  position_ += block.bytes.size();
  frames_read_ += frame_count;
  short_block_seen_ = frame_count < header_.frames_per_block;
  return true;
}

void RecordingReader::finish_walk(std::uint64_t index_offset) {
  // Set before anything is read, so that next_block does not try to read on from the middle of an
  // index that failed.
  walk_done_ = true;
  const std::string part = "the index" + at_byte(index_offset);
  std::vector<std::uint8_t> index(kIndexFixedBytes);
  // next_block has already consumed the mark. It is put back because the checksum covers the index
  // from its first byte.
  store_le(index.data(), kEndOfBlocks);
  read_part(source_, std::span(index).subspan(2), part);
  FieldReader fields{std::span(index).subspan(2)};
  const auto block_count = fields.next<std::uint32_t>();
  const auto frame_count = fields.next<std::uint64_t>();
  // Fewer blocks than listed: most likely the next block's frame count was
  // damaged into the end-of-blocks mark, so that block is named.
  if (block_count > blocks_read())
    fail_block(blocks_read(), index_offset,
               "its frame count is 0, the mark of the index, which lists " + std::to_string(block_count) +
                   " blocks where " + std::to_string(blocks_read()) + " precede it");
  if (block_count != blocks_read())
    throw RecordingError(part + " lists " + std::to_string(block_count) + " blocks, but " +
                         std::to_string(blocks_read()) + " precede it");
  // block_count equals the number of blocks walked by now, so the buffer grows only in step with
  // records that were really read.
  index.resize(kIndexFixedBytes + kIndexEntryBytes * block_count + kChecksumBytes);
  read_part(source_, std::span(index).subspan(kIndexFixedBytes), part);
  const std::size_t checked_bytes = index.size() - kChecksumBytes;
  if (checksum(std::span(index).first(checked_bytes)) != load_le<std::uint64_t>(&index[checked_bytes]))
    throw RecordingError(part + ": the checksum does not match the index");
  if (frame_count != frames_read_)
    throw RecordingError(part + " counts " + std::to_string(frame_count) + " frames, but the blocks hold " +
                         std::to_string(frames_read_));
  for (std::uint32_t i = 0; i < block_count; ++i) {
    const auto listed = load_le<std::uint64_t>(&index[kIndexFixedBytes + kIndexEntryBytes * i]);
    if (listed != seen_offsets_[i])
      throw RecordingError(part + " puts block " + std::to_string(i) + at_byte(listed) + ", but it starts" +
                               at_byte(seen_offsets_[i]),
                           i);
  }
  read_trailer(source_, index_offset, index.size());
}

// Once index_ is set, by an earlier call or by salvage, it is returned as it is and the file is
// not consulted again.
const RecordingIndex& RecordingReader::read_index() {
  if (index_) return *index_;
  const std::optional<std::uint64_t> size = source_.size();
  if (!size) throw std::logic_error("the index of a source that cannot seek was asked for");
  // The smallest file has a header, an index of no blocks and a trailer. With less ruled out, the
  // subtractions from *size below cannot wrap.
  const std::uint64_t least = header_size_ + kIndexFixedBytes + kChecksumBytes + kTrailerBytes;
  if (*size < least)
    throw RecordingError("the file ends at byte " + std::to_string(*size) +
                         ", too soon for an index and trailer");
  std::uint8_t trailer[kTrailerBytes];
  source_.seek(*size - kTrailerBytes);
  read_part(source_, trailer, "the trailer");
  // The trailer is the 8-byte offset of the index followed by the magic number.
  if (!std::equal(kTrailerMagic.begin(), kTrailerMagic.end(), trailer + 8))
    throw RecordingError("the trailer does not end in the trailer's magic number");
  RecordingIndex found;
  found.offset = load_le<std::uint64_t>(trailer);
  const std::string part = "the index" + at_byte(found.offset);
  if (found.offset < header_size_ ||
      found.offset > *size - (kIndexFixedBytes + kChecksumBytes + kTrailerBytes))
    throw RecordingError("the trailer points to the index" + at_byte(found.offset) +
                         ", outside the bytes between the header and the trailer");
  std::vector<std::uint8_t> index(kIndexFixedBytes);
  source_.seek(found.offset);
  read_part(source_, index, part);
  FieldReader fields(index);
  const auto marker = fields.next<std::uint16_t>();
  const auto block_count = fields.next<std::uint32_t>();
  found.frame_count = fields.next<std::uint64_t>();
  // Worked out in 64 bits, as block_count is still unchecked. Three blocks take 14 + 3 x 8 + 8 =
  // 46 bytes. Only when this size fits exactly between the index's start and the trailer is the
  // buffer sized by it.
  const std::uint64_t index_size =
      kIndexFixedBytes + std::uint64_t{kIndexEntryBytes} * block_count + kChecksumBytes;
  if (marker != kEndOfBlocks || found.offset + index_size + kTrailerBytes != *size)
    throw RecordingError(part + " does not fill the bytes up to the trailer as an index of " +
                         std::to_string(block_count) + " blocks would");
  index.resize(index_size);
  read_part(source_, std::span(index).subspan(kIndexFixedBytes), part);
  const std::size_t checked_bytes = index.size() - kChecksumBytes;
  if (checksum(std::span(index).first(checked_bytes)) != load_le<std::uint64_t>(&index[checked_bytes]))
    throw RecordingError(part + ": the checksum does not match the index");

  const auto frames = static_cast<std::uint64_t>(header_.frames_per_block);
  // Three blocks of up to 160 frames hold 321 to 480: fewer would need only two blocks. No blocks
  // is a case of its own, since block_count - 1 would wrap.
  if (block_count == 0
          ? found.frame_count != 0
          : found.frame_count <= (block_count - 1) * frames || found.frame_count > block_count * frames)
    throw RecordingError(part + " counts " + std::to_string(found.frame_count) + " frames, which " +
                         std::to_string(block_count) + " blocks of up to " + std::to_string(frames) +
                         " frames, all full but the last, cannot hold");
  // Each block needs room for at least its prefix, the code bytes of its
  // frames (F of them in all but the last) and its checksum before the next
  // one starts, so that the frames an index claims are frames the file can
  // hold, and a reader may size its result by them.
  const auto least_record = [&](std::uint64_t frame_count) {
    return kBlockPrefixBytes + least_stream(header_, static_cast<int>(frame_count)) + kChecksumBytes;
  };
  std::uint64_t expected_at_least = header_size_;
  for (std::uint32_t i = 0; i < block_count; ++i) {
    const auto offset = load_le<std::uint64_t>(&index[kIndexFixedBytes + kIndexEntryBytes * i]);
    const std::uint64_t least =
        least_record(i + 1 == block_count ? found.frame_count - std::uint64_t{i} * frames : frames);
    // The first block must touch the header, while later ones may start beyond the least place, as
    // streams differ in length. read_block later holds each record to its exact extent.
    const bool placed = i == 0 ? offset == header_size_ : offset >= expected_at_least;
    // offset is compared with found.offset before the subtraction, which would otherwise wrap.
    if (!placed || offset > found.offset || found.offset - offset < least)
      throw RecordingError(part + " puts block " + std::to_string(i) + at_byte(offset) +
                               ", where no block of its frames can start",
                           i);
    found.block_offsets.push_back(offset);
    expected_at_least = offset + least;
  }
  if (block_count == 0 && found.offset != header_size_)
    throw RecordingError(part + " lists no blocks, but does not follow the header");
  // Stored only after every check has passed, so a call that throws leaves index_ unset and the
  // next one starts afresh.
  index_ = std::move(found);
  return *index_;
}

std::optional<RecordingError> RecordingReader::salvage() {
  RecordingIndex found;
  found.offset = position_;
  BlockRecord block;
  try {
    while (next_block(block)) {
      // A block enters the index only after its contents pass too, so one that is framed well but
      // damaged inside ends the salvage.
      check_block(header_, block);
      found.block_offsets.push_back(block.offset);
      found.frame_count += block.frame_count;
      // The end of the last good block stands in for the index's offset, because read_block takes
      // it as the end of the last block's extent.
      found.offset = block.offset + block.bytes.size();
    }
  } catch (const RecordingError& stop) {
    // Only a RecordingError ends the walk with a result. Other exceptions pass through and leave
    // index_ as it was.
    index_ = std::move(found);
    return stop;
  }
  index_ = std::move(found);
  return std::nullopt;
}

void RecordingReader::read_block(std::uint32_t index, BlockRecord& block) {
  const RecordingIndex& found = read_index();
  if (index >= found.block_offsets.size()) throw std::out_of_range("no such block");
  const bool last = index + 1 == found.block_offsets.size();
  block.index = index;
  block.offset = found.block_offsets[index];
  const std::uint64_t end = last ? found.offset : found.block_offsets[index + 1];
  source_.seek(block.offset);
  std::uint8_t first[2];
  read_part(source_, first, describe_block(index, block.offset), index);
  const auto frame_count = load_le<std::uint16_t>(first);
  // The last block must hold exactly the frames the index leaves it. For the others,
  // read_record_body demands a full block, since last is passed as may_be_short.
  if (last) check_last_frame_count(header_, found, block, frame_count);
  read_record_body(block, frame_count, last, end - block.offset);
}

}  // namespace ostrevan::container
