// The recording file through the library: the document's vectors, round trips
// of many shapes by walking and by seeking, and a table of damaged files,
// each refused with a RecordingError that names the part at fault.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <random>

#include "container/byte_order.h"
#include "container/checksum.h"
#include "container/format_document.h"  // tests/container
#include "container/recording_error.h"
#include "container/recording_header.h"
#include "container/recording_reader.h"
#include "container/recording_writer.h"
#include "container/utf8_text.h"
#include "support/bytes.h"
#include "support/recording.h"

namespace ostrevan::container {
namespace {

using test::Bytes;

struct Recording {
  RecordingHeader header;
  std::vector<std::int16_t> samples;  // every frame, interleaved
};

// Cuts the samples into blocks of frames_per_block frames, the last one shorter if need be. For
// two_blocks a block is 2 x 2 = 4 samples, so its 6 samples become blocks of 4 and 2. No samples
// give a file without blocks.
Bytes write_file(const Recording& recording) {
  MemorySink sink;
  RecordingWriter writer(sink, recording.header);
  const std::size_t block_samples = block_codes(recording.header, recording.header.frames_per_block);
  for (std::size_t start = 0; start < recording.samples.size(); start += block_samples)
    writer.append_samples(std::span(recording.samples)
                              .subspan(start, std::min(block_samples, recording.samples.size() - start)));
  writer.finish();
  EXPECT_EQ(writer.size(), sink.bytes().size());
  return sink.bytes();
}

// Every block by walking: the samples, checked and unpacked.
std::vector<std::int16_t> walk_samples(const Bytes& file, bool seekable) {
  MemorySource source(file, seekable);
  RecordingReader reader(source);
  std::vector<std::int16_t> samples;
  BlockRecord block;
  while (reader.next_block(block)) {
    // Sized by this block's frame count, which is below frames_per_block in a short last block.
    std::vector<std::int16_t> block_samples(block_codes(reader.header(), block.frame_count));
    unpack_samples(reader.header(), block, block_samples);
    samples.insert(samples.end(), block_samples.begin(), block_samples.end());
  }
  return samples;
}

// Every block through the index, last one first.
std::vector<std::int16_t> seek_samples(const Bytes& file) {
  MemorySource source(file);
  RecordingReader reader(source);
  const RecordingIndex& index = reader.read_index();
  const std::size_t block_samples = block_codes(reader.header(), reader.header().frames_per_block);
  // The index's frame count gives the full size at once, so the blocks can be filled in from the
  // back.
  std::vector<std::int16_t> samples(index.frame_count *
                                    static_cast<std::size_t>(reader.header().channel_count));
  BlockRecord block;
  // The test comes before the decrement: three blocks are read as 2, 1, 0, and none when the index
  // is empty.
  for (auto i = static_cast<std::uint32_t>(index.block_offsets.size()); i-- > 0;) {
    reader.read_block(i, block);
    // Block i starts at i full blocks, which holds because only the last block may be short; the
    // length is the block's own, so a short one stays within the buffer.
    unpack_samples(
        reader.header(), block,
        std::span(samples).subspan(i * block_samples, block_codes(reader.header(), block.frame_count)));
  }
  return samples;
}

// Two channels in blocks of 2 frames, 3 frames in all, so the second block is {30, 200} alone. The
// samples are as stored: offsets and scales matter only to unpack_values. The damaged files below
// are made from this vector.
Recording two_blocks() {
  return {{2, 2, {10, -5}, {1.0f, 0.5f}, std::nullopt, {}}, {10, -5, 11, -4, 30, 200}};
}

// Three channels and five frames in blocks of 4, so the last block holds a single frame; the rate
// and the names are both set.
Recording rate_and_names() {
  return {{3, 4, {0, 0, 0}, {0.1f, 0.1f, 0.1f}, 160.0, {"Fz", "Cz", "Pz"}},
          {0, 0, 0, 1, -1, 100, 2, -2, 200, 3, -3, 300, 4, -4, 400}};
}

TEST(RecordingFile, WritesAndReadsTheDocumentsVectors) {
  const std::pair<const char*, Recording> vectors[] = {{"two-blocks", two_blocks()},
                                                       {"rate-and-names", rate_and_names()}};
  for (const auto& [name, recording] : vectors) {
    SCOPED_TRACE(name);
    const Bytes document = test::format_document_vector(name);
    // Checks the writer against the document; the reads below start from the document's own bytes,
    // so the reader is checked apart from the writer.
    EXPECT_EQ(test::hex(write_file(recording)), test::hex(document));
    EXPECT_EQ(walk_samples(document, false), recording.samples);
    EXPECT_EQ(seek_samples(document), recording.samples);
    MemorySource source(document);
    EXPECT_EQ(RecordingReader(source).header(), recording.header);
  }
}

TEST(RecordingFile, ValuesAreThoseOfDecompress) {
  const Recording recording = two_blocks();
  const Bytes file = write_file(recording);
  MemorySource source(file);
  RecordingReader reader(source);
  BlockRecord block;
  // An assertion that ends the test, since the lines below need a block that was read.
  ASSERT_TRUE(reader.next_block(block));
  // Two frames in each of two channel rows make 4 values; the magnitude row adds one more value a
  // frame, making 6.
  std::vector<double> with_row(6), without_row(4);
  unpack_values(reader.header(), block, with_row, MagnitudeRow::included);
  unpack_values(reader.header(), block, without_row, MagnitudeRow::omitted);
  // Channel 0 is 0, 1 and channel 1 is 0, 1 (x 0.5) after the offsets.
  EXPECT_EQ(with_row, (std::vector<double>{0, 1, 0, 0.5, 0, std::sqrt(1.25)}));
  EXPECT_EQ(without_row, (std::vector<double>{0, 1, 0, 0.5}));
}

TEST(RecordingFile, RoundTripsRandomRecordingsOfManyShapes) {
  std::mt19937 random(20261218);
  for (int round = 0; round < 200; ++round) {
    Recording recording;
    RecordingHeader& header = recording.header;
    // Every tenth round allows up to 300 channels and every seventh up to 2000 frames a block; the
    // others stay small to keep the test quick.
    header.channel_count = std::uniform_int_distribution(1, round % 10 == 0 ? 300 : 9)(random);
    header.frames_per_block = std::uniform_int_distribution(1, round % 7 == 0 ? 2000 : 40)(random);
    const auto channels = static_cast<std::size_t>(header.channel_count);
    std::uniform_int_distribution<int> any_sample(-32768, 32767);
    for (std::size_t i = 0; i < channels; ++i) {
      header.channel_offsets.push_back(static_cast<std::int16_t>(any_sample(random)));
      header.channel_scales.push_back(std::uniform_real_distribution<float>(-2, 2)(random));
    }
    if (round % 3 == 0) header.sample_rate = 250.0;
    // Name lengths run from 0 to 6, so empty names are written too.
    if (round % 4 == 0)
      for (std::size_t i = 0; i < channels; ++i) header.channel_names.push_back(std::string(i % 7, 'a'));
    // Whole blocks, a shorter last block, or no frames at all.
    const int blocks = std::uniform_int_distribution(0, 5)(random);
    // Odd rounds add 1 to frames_per_block frames, which makes a last block that is short or just
    // full. Even rounds have whole blocks only, and no frames at all when blocks is 0.
    const int extra = round % 2 ? std::uniform_int_distribution(1, header.frames_per_block)(random) : 0;
    const std::size_t frames = static_cast<std::size_t>(blocks * header.frames_per_block + extra);
    // Carried from sample to sample, across channels as well, because the samples are interleaved.
    std::int16_t value = 0;
    // A step past the range of 16 bits wraps in the cast: 32700 + 300 becomes -32536. That gives a
    // large jump now and then, which must survive the round trip too.
    for (std::size_t i = 0; i < frames * channels; ++i) {
      // Mostly small steps, now and then any value: every form of the stream.
      value = random() % 8 == 0
                  ? static_cast<std::int16_t>(any_sample(random))
                  : static_cast<std::int16_t>(value + std::uniform_int_distribution(-300, 300)(random));
      recording.samples.push_back(value);
    }
    SCOPED_TRACE(std::to_string(channels) + " channels, " + std::to_string(frames) + " frames in blocks of " +
                 std::to_string(header.frames_per_block));
    const Bytes file = write_file(recording);
    // Ends the test at the first round that fails, so that one fault does not print up to 200 long
    // sample lists.
    ASSERT_EQ(walk_samples(file, false), recording.samples);
    ASSERT_EQ(walk_samples(file, true), recording.samples);
    ASSERT_EQ(seek_samples(file), recording.samples);
  }
}

TEST(RecordingFile, RoundTripsTheRecordingWithAShorterLastBlock) {
  // The whole recording when it is beside the project, else its first
  // seconds; in blocks of 300 frames either ends in a shorter block.
  const std::vector<std::int16_t> samples = test::load_recording().value_or(test::load_recording_excerpt());
  // Samples divided by channels are frames, and their remainder by 300 is the length of the last
  // block. At 0 there would be no short block and the test would not show what its name says.
  ASSERT_NE(samples.size() / test::kRecordingChannels % 300, 0u);
  // The 64 offsets and scales must match kRecordingChannels, since the writer refuses a header
  // whose lists do not fit its channel count.
  Recording recording{{test::kRecordingChannels,
                       300,
                       std::vector<std::int16_t>(64, 0),
                       std::vector<float>(64, 0.1f),
                       160.0,
                       {}},
                      samples};
  const Bytes file = write_file(recording);
  EXPECT_EQ(walk_samples(file, false), samples);
  EXPECT_EQ(seek_samples(file), samples);
}

// Reads the whole file both ways; true if either refuses it with a
// RecordingError, whose block is put in `blamed` (walk first).
struct Refusal {
  bool walk = false, seek = false;
  // Stays empty when the walk succeeds or when its error names no block.
  std::optional<std::uint32_t> walk_block;
  std::string walk_message;
};

// Only a RecordingError counts as a refusal; any other exception passes through and fails the
// test. Block and message are taken from the walk alone, so the tests can say what the walk
// reported but of the seek only that it refused.
Refusal read_both_ways(const Bytes& file) {
  Refusal refusal;
  try {
    walk_samples(file, false);
  } catch (const RecordingError& error) {
    refusal.walk = true;
    refusal.walk_block = error.block();
    refusal.walk_message = error.what();
  }
  try {
    seek_samples(file);
  } catch (const RecordingError&) {
    refusal.seek = true;
  }
  return refusal;
}

// Which block's record holds byte `position`, if any.
std::optional<std::uint32_t> block_at(const Bytes& file, std::size_t position) {
  MemorySource source(file);
  RecordingReader reader(source);
  const RecordingIndex& index = reader.read_index();
  for (std::size_t i = 0; i < index.block_offsets.size(); ++i) {
    // A record runs up to the start of the next one, the last up to the index, so its checksum
    // counts as part of the block.
    const std::uint64_t end = i + 1 < index.block_offsets.size() ? index.block_offsets[i + 1] : index.offset;
    if (position >= index.block_offsets[i] && position < end) return static_cast<std::uint32_t>(i);
  }
  return std::nullopt;
}

TEST(RecordingFile, EveryFlippedBitIsRefusedNamingItsBlock) {
  for (const char* name : {"two-blocks", "rate-and-names"}) {
    const Bytes original = test::format_document_vector(name);
    for (std::size_t position = 0; position < original.size(); ++position) {
      for (const std::uint8_t bit : {0x01, 0x10, 0x80}) {
        Bytes file = original;
        file[position] ^= bit;
        SCOPED_TRACE(std::string(name) + ": byte " + std::to_string(position) + " ^ " + std::to_string(bit));
        const Refusal refusal = read_both_ways(file);
        EXPECT_TRUE(refusal.walk);
        EXPECT_TRUE(refusal.seek);
        // Looked up in the original, as the changed file can no longer be read. For a byte outside
        // the blocks only the refusal is checked, not what the error names.
        if (const auto block = block_at(original, position)) {
          EXPECT_EQ(refusal.walk_block, block) << refusal.walk_message;
        }
      }
    }
  }
}

// Covers every length from the empty file to one byte short of the whole.
TEST(RecordingFile, EveryTruncationIsRefused) {
  const Bytes original = test::format_document_vector("rate-and-names");
  for (std::size_t size = 0; size < original.size(); ++size) {
    SCOPED_TRACE("the first " + std::to_string(size) + " bytes");
    const Refusal refusal = read_both_ways(Bytes(original.begin(), original.begin() + size));
    EXPECT_TRUE(refusal.walk);
    EXPECT_TRUE(refusal.seek);
  }
}

// A file changed in one part whose checksum is then made right again, so
// that the check behind the checksum is the one that must refuse it.
void rechecksum(Bytes& file, std::size_t part_start, std::size_t checksum_at) {
  store_le(&file[checksum_at], checksum(std::span(file).subspan(part_start, checksum_at - part_start)));
}

TEST(RecordingFile, RefusesWhatChecksumsCannotSee) {
  // two-blocks: header 0..33 (checksum at 26), block 0 at 34 (checksum at 42),
  // block 1 at 50 (checksum at 60), index at 68 (block offsets at 82 and 90,
  // checksum at 98), trailer at 106.
  const Bytes original = test::format_document_vector("two-blocks");
  // A change to a copy of the file, and words that the walk's message must then contain.
  struct Case {
    const char* what;
    std::function<void(Bytes&)> change;
    const char* message;
  };
  // Where a change is not followed by rechecksum, as for the wrong magic, the expected message
  // shows that another check speaks before any checksum does.
  const Case cases[] = {
      {"wrong magic", [](Bytes& f) { f[1] = 'X'; }, "not a recording file"},
      {"a future version",
       [](Bytes& f) {
         // The version is at byte 8, within the 26 bytes that the header's checksum covers.
         f[8] = 2;
         rechecksum(f, 0, 26);
       },
       "version 2"},
      {"an unknown flag",
       [](Bytes& f) {
         f[9] = 0x04;
         rechecksum(f, 0, 26);
       },
       "flags"},
      {"no channels",
       [](Bytes& f) {
         f[10] = 0;
         rechecksum(f, 0, 26);
       },
       "0 channels"},
      {"a block of more frames than the header's",
       [](Bytes& f) {
         // The block's frame count is its first field; the header allows 2 frames a block.
         f[34] = 3;
         rechecksum(f, 34, 42);
       },
       "block 0 at byte 34: it has 3 frames"},
      {"a short block that is not the last",
       [](Bytes& f) {
         // One frame of two would be a valid last block, but block 1 follows.
         f[34] = 1;
         rechecksum(f, 34, 42);
       },
       "block 0 at byte 34"},
      {"a stream longer than its codes",
       [](Bytes& f) {
         // One more byte in block 0, and everything after it one byte later.
         f[36] = 3;
         // The new byte goes behind the 2 bytes of the stream, at 40 and 41, and pushes the
         // checksum from 42 to 43. Block 1 moves from 50 to 51, its entry in the index from 90 to
         // 91, and the index from 68 to 69. Offsets and checksums are put right for that, so only
         // the stream's length is wrong. Block 1's own checksum moves along unchanged.
         f.insert(f.begin() + 42, 0x77);
         rechecksum(f, 34, 43);
         store_le(&f[91], std::uint64_t{51});
         rechecksum(f, 69, 99);
         store_le(&f[107], std::uint64_t{69});
       },
       "block 0 at byte 34: its codes end at byte 2 of its stream of 3"},
      {"an index that counts another block",
       [](Bytes& f) {
         // The count of blocks, 2 in the original.
         f[70] = 3;
         rechecksum(f, 68, 98);
       },
       "lists 3 blocks"},
      {"an index that counts other frames",
       [](Bytes& f) {
         // The count of frames: the original has 2 + 1 = 3.
         f[74] = 4;
         rechecksum(f, 68, 98);
       },
       "counts 4 frames"},
      {"an index that puts a block elsewhere",
       [](Bytes& f) {
         // Block 1 starts at byte 50, so its entry is now one too high.
         f[90] = 51;
         rechecksum(f, 68, 98);
       },
       "puts block 1 at byte 51"},
      {"a trailer pointing outside the file", [](Bytes& f) { store_le(&f[106], std::uint64_t{1} << 40); },
       "the trailer points"},
      {"bytes after the trailer", [](Bytes& f) { f.push_back(0); }, "goes on after its trailer"},
      {"no index", [](Bytes& f) { f.resize(68); }, "without its index"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Bytes file = original;
    c.change(file);
    const Refusal refusal = read_both_ways(file);
    EXPECT_TRUE(refusal.walk);
    EXPECT_TRUE(refusal.seek);
    // The message must name the fault meant here, otherwise a case could pass because some other
    // check refused the file.
    EXPECT_NE(refusal.walk_message.find(c.message), std::string::npos) << refusal.walk_message;
  }
}

TEST(RecordingWriter, RefusesWhatNoReaderCouldRead) {
  MemorySink sink;
  RecordingHeader header = two_blocks().header;
  // Leaves one scale for two channels.
  header.channel_scales.pop_back();
  EXPECT_THROW(RecordingWriter(sink, header), std::invalid_argument);
  // Starts again from a valid header, so that the rate is its only fault. A recording without a
  // rate leaves it unset; 0 does not mean that.
  header = two_blocks().header;
  header.sample_rate = 0.0;
  EXPECT_THROW(RecordingWriter(sink, header), std::invalid_argument);

  RecordingWriter writer(sink, two_blocks().header);
  const std::vector<std::int16_t> one_frame{1, 2}, three_frames{1, 2, 3, 4, 5, 6}, half_frame{1};
  // Six samples are three frames of two channels, more than the 2 that a block holds; a single
  // sample is not a whole frame.
  EXPECT_THROW(writer.append_samples(three_frames), std::invalid_argument);
  EXPECT_THROW(writer.append_samples(half_frame), std::invalid_argument);
  // One frame of two makes a short block, which must be the last. It is accepted although the two
  // calls before it were refused.
  writer.append_samples(one_frame);
  EXPECT_THROW(writer.append_samples(one_frame), std::logic_error);  // only the last block is short
}

// Channel names are UTF-8: a writer refuses any other bytes, and a reader
// refuses a header that holds them even when its checksum is right.
TEST(RecordingFile, ChannelNamesAreUtf8) {
  // The valid names have sequences of one to four bytes, and one is empty. The others are bytes
  // that UTF-8 never uses, overlong forms, a surrogate, a code point above U+10FFFF, a sequence
  // cut short and a continuation byte on its own.
  const struct {
    std::string name;
    bool utf8;
  } cases[] = {
      {"Fp1", true},
      {"\xC3\xA9lectrode", true},
      {"\xE2\x82\xAC", true},
      {"\xF0\x9F\xA7\xA0", true},
      {"", true},
      {"\xFF\xFE", false},
      {"\xC0\x80", false},
      {"\xE0\x80\x80", false},
      {"\xED\xA0\x80", false},
      {"\xF4\x90\x80\x80", false},
      {"C\xE2\x82", false},
      {"\x80", false},
  };
  for (const auto& named : cases) {
    SCOPED_TRACE(named.name);
    EXPECT_EQ(is_utf8(named.name), named.utf8);
    RecordingHeader header{1, 4, {0}, {1.0f}, std::nullopt, {named.name}};
    // The rest of the header is valid, so a problem can only come from the name.
    EXPECT_EQ(header_problem(header).has_value(), !named.utf8);
    // header_bytes writes what it is given, checksum and all.
    const Bytes bytes = header_bytes(header);
    MemorySource source(bytes);
    if (named.utf8) {
      EXPECT_EQ(RecordingReader(source).header().channel_names, header.channel_names);
    } else {
      try {
        RecordingReader reader(source);
        ADD_FAILURE() << "read";
      } catch (const RecordingError& error) {
        // The name's number is its channel's, counted from 0.
        EXPECT_STREQ(error.what(), "the header's channel name 0 is not UTF-8");
      }
    }
  }
}

}  // namespace
}  // namespace ostrevan::container
