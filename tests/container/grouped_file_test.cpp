// Version 2 of the recording file through the library: the document's
// vector, round trips of several groups and sections by walking and by
// seeking, every damaged byte and every truncation refused, and a reader that
// reads only the blocks it is asked for.
#include <gtest/gtest.h>

#include <random>

#include "container/byte_order.h"
#include "container/checksum.h"
#include "container/format_document.h"  // tests/container
#include "container/grouped_reader.h"
#include "container/grouped_writer.h"
#include "container/recording_error.h"
#include "support/bytes.h"

namespace ostrevan::container {
namespace {

using test::Bytes;

// A recording as the writer is given it: records in file order, each a
// group's block of samples or a section.
struct Part {
  // A negative group makes write_file call append_section and leave samples unread; from 0 up the
  // part is a block and type and bytes go unread.
  int group = -1;  // -1: a section
  std::vector<std::int16_t> samples;
  SectionType type = SectionType::source_header;
  Bytes bytes;
};

struct Grouped {
  GroupedHeader header;
  std::vector<Part> parts;
};

// Writes the parts in their order through one writer and returns the file's bytes. The size check
// does not stop the test, so a wrong size is reported and the bytes are still compared by the
// caller.
Bytes write_file(const Grouped& recording) {
  MemorySink sink;
  GroupedWriter writer(sink, recording.header);
  for (const Part& part : recording.parts) {
    if (part.group < 0)
      writer.append_section(part.type, part.bytes);
    else
      writer.append_samples(static_cast<std::uint16_t>(part.group), part.samples);
  }
  // The bytes are taken only after finish, so that whatever it writes behind the last record is
  // part of the returned file.
  writer.finish();
  EXPECT_EQ(writer.size(), sink.bytes().size());
  return sink.bytes();
}

// Turns a record back into the form the writer was given, so that walk and seek can be compared
// with the written parts by same_parts. A section leaves group at -1.
Part read_part(const GroupedHeader& header, const GroupedRecord& record) {
  Part part;
  if (record.kind == RecordKind::section) {
    part.type = static_cast<SectionType>(record.section.type);
    // The contents are copied out because the callers read the next record into the same
    // GroupedRecord.
    part.bytes.assign(record.section.contents().begin(), record.section.contents().end());
    return part;
  }
  part.group = record.group;
  const RecordingHeader& group = header.groups[record.group];
  // The buffer is sized by the block's own frame count, not by the group's frames_per_block, so a
  // group's short last block gives only the samples it holds.
  part.samples.resize(block_codes(group, record.block.frame_count));
  unpack_samples(group, record.block, part.samples);
  return part;
}

// Reads record after record until next returns false, without asking for the index itself. An
// error in the file leaves as the reader's exception, which read_both_ways relies on.
std::vector<Part> walk(const Bytes& file, bool seekable) {
  MemorySource source(file, seekable);
  GroupedReader reader(source);
  std::vector<Part> parts;
  GroupedRecord record;
  while (reader.next(record)) parts.push_back(read_part(reader.header(), record));
  return parts;
}

// Every record through the index, the last first.
std::vector<Part> seek(const Bytes& file) {
  MemorySource source(file);
  GroupedReader reader(source);
  const GroupedIndex& index = reader.read_index();
  std::vector<Part> parts(index.entries.size());
  GroupedRecord record;
  // The test comes before the decrement, so 8 entries are read as 7 down to 0 and an empty index
  // reads nothing. Going backwards shows that a record can be read without those before it.
  for (auto i = static_cast<std::uint32_t>(index.entries.size()); i-- > 0;) {
    reader.read_record(i, record);
    // Each part goes to its entry's place, so the result is in file order although it was read in
    // reverse.
    parts[i] = read_part(reader.header(), record);
  }
  return parts;
}

bool same_parts(const std::vector<Part>& read, const std::vector<Part>& written) {
  if (read.size() != written.size()) return false;
  for (std::size_t i = 0; i < read.size(); ++i) {
    const Part &a = read[i], &b = written[i];
    if (a.group != b.group || a.samples != b.samples) return false;
    // Type and bytes count for sections only. A block's part may hold different types on the two
    // sides: the tests write it as {}, while read_part leaves the default source_header.
    if (a.group < 0 && (a.type != b.type || a.bytes != b.bytes)) return false;
  }
  return true;
}

// The document's vector: two groups (2 channels at 2 frames a block with a
// rate of 2; 1 channel named "Ann" at 1 frame a block), a source header
// section, the blocks, a record_annotations section.
Grouped two_groups() {
  Grouped recording;
  recording.header.groups = {{2, 2, {0, 0}, {1.0f, 1.0f}, 2.0, {}},
                             {1, 1, {5}, {0.5f}, std::nullopt, {"Ann"}}};
  // The samples of a block are interleaved: {1, 2, 3, 4} is two frames of group 0's two channels.
  // {5, 6} is one frame, a short block, allowed because it is the last of its group.
  recording.parts = {{-1, {}, SectionType::source_header, {'H', 'D', 'R'}},
                     {0, {1, 2, 3, 4}, {}, {}},
                     {1, {7}, {}, {}},
                     {0, {5, 6}, {}, {}},
                     {-1, {}, SectionType::record_annotations, {'+', '0', 0x14}}};
  return recording;
}

TEST(GroupedFile, WritesAndReadsTheDocumentsVector) {
  const Grouped recording = two_groups();
  const Bytes document = test::format_document_vector("two-groups");
  // Compared as hex so that a mismatch shows the bytes readably. The reads below take the
  // document's bytes, not the writer's, so a mistake shared by writer and reader cannot hide.
  EXPECT_EQ(test::hex(write_file(recording)), test::hex(document));
  EXPECT_TRUE(same_parts(walk(document, false), recording.parts));
  EXPECT_TRUE(same_parts(seek(document), recording.parts));
  MemorySource source(document);
  GroupedReader reader(source);
  EXPECT_EQ(reader.header(), recording.header);
  const GroupedIndex& index = reader.read_index();
  // Group 0 has blocks of 2 and 1 frames, so 3 in all; group 1 has a single frame.
  EXPECT_EQ(index.group_frames, (std::vector<std::uint64_t>{3, 1}));
  // Blocks are listed by their entry number among all records, sections included. The source
  // header is entry 0, so group 0's blocks are entries 1 and 3 and group 1's is entry 2.
  EXPECT_EQ(index.group_blocks, (std::vector<std::vector<std::uint32_t>>{{1, 3}, {2}}));
}

TEST(GroupedFile, RoundTripsRandomRecordingsOfSeveralGroups) {
  std::mt19937 random(20270101);
  for (int round = 0; round < 100; ++round) {
    Grouped recording;
    // Zero is a case of its own: a header without groups, whose file holds at most one section.
    const int groups = std::uniform_int_distribution(0, 4)(random);
    std::vector<int> blocks_left;
    for (int g = 0; g < groups; ++g) {
      RecordingHeader group;
      group.channel_count = std::uniform_int_distribution(1, 9)(random);
      group.frames_per_block = std::uniform_int_distribution(1, 50)(random);
      group.channel_offsets.assign(static_cast<std::size_t>(group.channel_count),
                                   static_cast<std::int16_t>(g));
      group.channel_scales.assign(static_cast<std::size_t>(group.channel_count), 0.25f);
      if (round % 2) group.sample_rate = 100.0 * (g + 1);
      recording.header.groups.push_back(group);
      // A group may also get no blocks at all and then stands in the header only.
      blocks_left.push_back(std::uniform_int_distribution(0, 4)(random));
    }
    // The groups' blocks in a random order, sections between them.
    for (bool any = true; any;) {
      any = false;
      for (int g = 0; g < groups; ++g) {
        // Each group with blocks left sits out a pass about half the time, which mixes the groups'
        // blocks in the file while each group's own blocks stay in order.
        if (blocks_left[static_cast<std::size_t>(g)] == 0 || random() % 2) continue;
        any = true;
        const RecordingHeader& group = recording.header.groups[static_cast<std::size_t>(g)];
        // Counted down before the size is chosen, so left is 0 exactly for the group's last block.
        // Only that one may be short: the writer throws std::logic_error when a block follows a
        // short one.
        const int left = --blocks_left[static_cast<std::size_t>(g)];
        const int frames = left == 0 ? std::uniform_int_distribution(1, group.frames_per_block)(random)
                                     : group.frames_per_block;
        Part part{g, {}, {}, {}};
        for (int i = 0; i < frames * group.channel_count; ++i)
          part.samples.push_back(
              static_cast<std::int16_t>(std::uniform_int_distribution(-32768, 32767)(random)));
        recording.parts.push_back(part);
      }
      // A pass in which every group sat out must not end the loop while blocks remain, so any is
      // worked out again from the counts.
      for (int g = 0; g < groups; ++g) any = any || blocks_left[static_cast<std::size_t>(g)] > 0;
      if (random() % 3 == 0) {
        Part section{-1, {}, static_cast<SectionType>(random() % 5), {}};
        // From 0 to 39 bytes, so empty sections are written and read back too.
        section.bytes.resize(random() % 40);
        for (std::uint8_t& byte : section.bytes) byte = static_cast<std::uint8_t>(random());
        recording.parts.push_back(section);
      }
    }
    SCOPED_TRACE("round " + std::to_string(round));
    const Bytes file = write_file(recording);
    EXPECT_TRUE(same_parts(walk(file, false), recording.parts));
    EXPECT_TRUE(same_parts(walk(file, true), recording.parts));
    EXPECT_TRUE(same_parts(seek(file), recording.parts));
  }
}

// A file cut off while it was written, at every byte: the salvage gives back
// the records wholly before the cut, the same as written, and each group's
// frames in them; the whole file is salvaged whole.
TEST(GroupedFile, SalvageOfACutFileGivesBackTheWholeRecordsBeforeTheCut) {
  Grouped recording;
  recording.header.groups = {{2, 3, {0, 1}, {1.0f, 0.5f}, 256.0, {"Fp1", "Fp2"}},
                             {1, 2, {-7}, {2.0f}, 1.0, {"Resp"}}};
  // Both groups end in a short block: group 0 has 3, 3 and 1 frames, group 1 has 2, 2 and 1.
  // Sections stand before and between the blocks, so that cuts fall in every kind of record.
  recording.parts = {{-1, {}, SectionType::source_header, {'H', 'D', 'R'}},
                     {0, {1, -2, 3, -4, 5, -6}, {}, {}},
                     {1, {300, -300}, {}, {}},
                     {-1, {}, SectionType::record_annotations, {'+', '0', 0x14}},
                     {0, {7, 8, 9, 10, 11, 12}, {}, {}},
                     {1, {-32768, 32767}, {}, {}},
                     {0, {13, 14}, {}, {}},
                     {1, {5}, {}, {}}};
  const Bytes file = write_file(recording);
  MemorySource whole_source(file);
  GroupedReader whole(whole_source);
  const GroupedIndex& index = whole.read_index();
  ASSERT_EQ(index.entries.size(), recording.parts.size());
  {
    MemorySource source(file);
    GroupedReader reader(source);
    // False means that the file was whole; the cut files below must return true. Either way
    // read_index can be called afterwards.
    EXPECT_FALSE(reader.salvage());
    EXPECT_EQ(reader.read_index().group_frames, index.group_frames);
  }
  // The cuts begin where the header ends, as the groups must be known to read any record, and stop
  // one byte short of the whole file.
  for (std::size_t size = whole.header_size(); size < file.size(); ++size) {
    SCOPED_TRACE("the first " + std::to_string(size) + " bytes");
    std::size_t records = 0;  // those that end by the cut
    // A record ends where the next one starts, the last where the index starts. A cut exactly at
    // entry 1's offset therefore keeps one record, and a cut inside the index or behind it keeps
    // all eight.
    while (records < index.entries.size() &&
           (records + 1 < index.entries.size() ? index.entries[records + 1].offset : index.offset) <= size)
      ++records;
    std::vector<std::uint64_t> frames(recording.header.groups.size(), 0);
    // Samples divided by channels gives frames: group 0's first block has 6 samples in 2 channels,
    // so 3 frames. Sections add none.
    for (std::size_t i = 0; i < records; ++i)
      if (const Part& part = recording.parts[i]; part.group >= 0)
        frames[static_cast<std::size_t>(part.group)] +=
            part.samples.size() / static_cast<std::size_t>(recording.header.groups[part.group].channel_count);

    const Bytes cut(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(size));
    MemorySource source(cut);
    GroupedReader reader(source);
    EXPECT_TRUE(reader.salvage());
    const GroupedIndex& salvaged = reader.read_index();
    EXPECT_EQ(salvaged.group_frames, frames);
    std::vector<Part> parts;
    GroupedRecord record;
    // Reading by number checks the offsets that salvage found, not only its totals.
    for (std::uint32_t i = 0; i < salvaged.entries.size(); ++i) {
      reader.read_record(i, record);
      parts.push_back(read_part(reader.header(), record));
    }
    EXPECT_TRUE(
        same_parts(parts, std::vector<Part>(recording.parts.begin(),
                                            recording.parts.begin() + static_cast<std::ptrdiff_t>(records))));
  }
}

struct Refusal {
  bool walk = false, seek = false;
  std::string walk_message;
};

// Notes for each way of reading whether it threw a RecordingError. Any other exception passes
// through and fails the test, so a damaged file must be refused with that type.
Refusal read_both_ways(const Bytes& file) {
  Refusal refusal;
  try {
    walk(file, false);
  } catch (const RecordingError& error) {
    refusal.walk = true;
    refusal.walk_message = error.what();
  }
  try {
    seek(file);
  } catch (const RecordingError&) {
    refusal.seek = true;
  }
  return refusal;
}

TEST(GroupedFile, EveryFlippedBitAndEveryTruncationIsRefused) {
  const Bytes original = test::format_document_vector("two-groups");
  for (std::size_t position = 0; position < original.size(); ++position) {
    // Bits 0, 4 and 7 of each byte are tried, one at a time.
    for (const std::uint8_t bit : {0x01, 0x10, 0x80}) {
      Bytes file = original;
      file[position] ^= bit;
      SCOPED_TRACE("byte " + std::to_string(position) + " ^ " + std::to_string(bit));
      const Refusal refusal = read_both_ways(file);
      EXPECT_TRUE(refusal.walk);
      EXPECT_TRUE(refusal.seek);
    }
  }
  // Size 0 is the empty file; the whole file is left out, since it must be readable.
  for (std::size_t size = 0; size < original.size(); ++size) {
    SCOPED_TRACE("the first " + std::to_string(size) + " bytes");
    const Refusal refusal = read_both_ways(Bytes(original.begin(), original.begin() + size));
    EXPECT_TRUE(refusal.walk);
    EXPECT_TRUE(refusal.seek);
  }
}

TEST(GroupedFile, RefusesABlockFlagItDoesNotKnow) {
  // A later version's coding stage, its checksum right: refused by name.
  Bytes file = test::format_document_vector("two-groups");
  MemorySource source(file);
  GroupedReader reader(source);
  const GroupedIndex& index = reader.read_index();
  const std::uint64_t block = index.entries[index.group_blocks[0][0]].offset;
  const std::uint64_t next = index.entries[index.group_blocks[0][0] + 1].offset;
  // The second byte of the block's record holds its flags.
  file[block + 1] = 0x02;
  // The checksum is the last field of the record and covers all the record's bytes before it.
  // Without this line the checksum would refuse the file first and the check of the flags would
  // not be reached.
  store_le(&file[next - kChecksumBytes],
           checksum(std::span(file).subspan(block, next - kChecksumBytes - block)));
  const Refusal refusal = read_both_ways(file);
  EXPECT_TRUE(refusal.walk);
  EXPECT_TRUE(refusal.seek);
  // The message counts blocks within their group: this one is block 0 of group 0 although it is
  // entry 1 of the index.
  EXPECT_NE(
      refusal.walk_message.find("block 0 of group 0 at byte " + std::to_string(block) + ": it sets flags 2"),
      std::string::npos)
      << refusal.walk_message;
}

TEST(GroupedFile, ReadsOnlyTheBlocksItIsAskedFor) {
  Grouped recording;
  recording.header.groups = {{1, 4, {0}, {1.0f}, std::nullopt, {}},
                             {2, 8, {0, 0}, {1.0f, 1.0f}, std::nullopt, {}}};
  for (int i = 0; i < 10; ++i) {
    // The two groups take turns, so group 0's block i is part 2i and group 1's is part 2i + 1. The
    // value i in the samples tells the blocks of a group apart.
    recording.parts.push_back({0, {1, 2, 3, static_cast<std::int16_t>(i)}, {}, {}});
    recording.parts.push_back({1, std::vector<std::int16_t>(16, static_cast<std::int16_t>(i)), {}, {}});
  }
  const Bytes file = write_file(recording);
  MemorySource source(file);
  GroupedReader reader(source);
  GroupedRecord record;
  // Block 7 of group 1 is part 2 x 7 + 1 = 15. The next read goes back in the file, to block 2 of
  // group 0, part 4.
  reader.read_block(1, 7, record);
  EXPECT_EQ(read_part(reader.header(), record).samples, recording.parts[15].samples);
  reader.read_block(0, 2, record);
  EXPECT_EQ(read_part(reader.header(), record).samples, recording.parts[4].samples);
  // One for each call: neither finding the blocks nor passing over the others may count as reading
  // a block.
  EXPECT_EQ(reader.blocks_read(), 2u);
}

TEST(GroupedFile, ReaderOfGroupsSaysWhichVersionItMet) {
  // A version 1 file: its reader is RecordingReader.
  const Bytes version_1 = test::format_document_vector("two-blocks");
  MemorySource source(version_1);
  try {
    // The constructor itself must throw, before a caller can ask for a record.
    GroupedReader reader(source);
    ADD_FAILURE() << "a version 1 file was read as version 2";
  } catch (const RecordingError& error) {
    EXPECT_NE(std::string(error.what()).find("version 1"), std::string::npos) << error.what();
  }
}

TEST(GroupedWriter, RefusesWhatNoReaderCouldRead) {
  MemorySink sink;
  GroupedHeader header = two_groups().header;
  // Group 1 keeps its one channel but has no scale for it.
  header.groups[1].channel_scales.clear();
  EXPECT_THROW(GroupedWriter(sink, header), std::invalid_argument);
  GroupedWriter writer(sink, two_groups().header);
  const std::vector<std::int16_t> one_frame{1, 2};
  EXPECT_THROW(writer.append_samples(2, one_frame), std::invalid_argument);  // no group 2
  // One frame where group 0's blocks have two: a short block, after which group 0 takes no more.
  // That it is accepted also shows that the refused call before it left the writer usable.
  writer.append_samples(0, one_frame);
  EXPECT_THROW(writer.append_samples(0, one_frame), std::logic_error);  // only a group's last block is short
  // A short block closes its own group only, so group 1 still takes its block.
  writer.append_samples(1, std::vector<std::int16_t>{3});
}

}  // namespace
}  // namespace ostrevan::container
