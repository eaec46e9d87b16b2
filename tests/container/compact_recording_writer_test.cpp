// A recording packed compact is never a larger file than the plain one: a
// table of signals and block sizes, each written by CompactRecordingWriter as
// on a file (version 2, written anew as the plain file where that is no
// larger) and as on a pipe (the version chosen from the first blocks), read
// back bit for bit, and the version 1 file byte for byte the plain writer's.
#include "container/compact_recording_writer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "container/grouped_reader.h"
#include "container/recording_error.h"
#include "container/recording_reader.h"
#include "support/bytes.h"

namespace ostrevan::container {
namespace {

using test::Bytes;
using Samples = std::vector<std::int16_t>;

// A slow wave with a little noise, as EEG is: its packed streams repeat
// themselves enough for zstd.
Samples smooth(int channels, int frames, std::mt19937& random) {
  Samples samples;
  std::uniform_int_distribution noise(-3, 3);
  for (int f = 0; f < frames; ++f)
    for (int k = 0; k < channels; ++k)
      samples.push_back(static_cast<std::int16_t>(200.0 * std::sin(0.05 * f + k) + noise(random)));
  return samples;
}

// Each channel steps by differences drawn evenly from -7..7: every code a
// nibble of its own, in which zstd finds nothing to take.
Samples noisy(int channels, int frames, std::mt19937& random) {
  Samples samples(static_cast<std::size_t>(channels * frames));
  std::uniform_int_distribution step(-7, 7);
  for (std::size_t i = static_cast<std::size_t>(channels); i < samples.size(); ++i)
    samples[i] = static_cast<std::int16_t>(samples[i - static_cast<std::size_t>(channels)] + step(random));
  return samples;
}

RecordingHeader header_of(int channels, int frames_per_block) {
  const auto k = static_cast<std::size_t>(channels);
  return {channels, frames_per_block, std::vector<std::int16_t>(k, 7), std::vector<float>(k, 0.5f), 160.0,
          {}};
}

// The recording's blocks, interleaved, the last one shorter where the
// samples end within a block.
std::vector<std::span<const std::int16_t>> blocks_of(const RecordingHeader& header, const Samples& samples) {
  const std::size_t block = block_codes(header, header.frames_per_block);
  std::vector<std::span<const std::int16_t>> blocks;
  for (std::size_t start = 0; start < samples.size(); start += block)
    blocks.push_back(std::span(samples).subspan(start, std::min(block, samples.size() - start)));
  return blocks;
}

Bytes plain_file(const RecordingHeader& header, const Samples& samples) {
  MemorySink sink;
  RecordingWriter writer(sink, header);
  for (const auto block : blocks_of(header, samples)) writer.append_samples(block);
  writer.finish();
  return sink.bytes();
}

struct Compacted {
  Bytes file;
  std::optional<int> version;
  std::uint64_t reported_size = 0;  // what the writer says the file holds
  std::uint64_t compact_size = 0;   // of the version 2 file, written or not
  std::uint64_t compact_blocks = 0;
};

// As a file target does it: version 2, then the plain copy where that is no
// larger. With held blocks, as a pipe does it: the writer's own choice.
Compacted compacted(const RecordingHeader& header, const Samples& samples, std::optional<std::size_t> held) {
  MemorySink sink;
  CompactRecordingWriter writer(sink, header, kDefaultCompactLevel, held);
  for (const auto block : blocks_of(header, samples)) writer.append_samples(block);
  writer.finish();
  EXPECT_EQ(writer.size(), sink.bytes().size());
  if (!held) {
    EXPECT_EQ(writer.version(), kGroupedVersion);
  }
  if (!writer.plain_smaller())
    return {sink.bytes(), writer.version(), writer.size(), writer.size(), writer.compact_block_count()};
  MemorySource written(sink.bytes());
  MemorySink copy;
  write_plain_copy(written, copy);
  EXPECT_EQ(writer.plain_size(), copy.bytes().size());
  return {copy.bytes(), kVersion, writer.plain_size(), writer.size(), 0};
}

// Every sample of a file of either version, walked, each block checked.
Samples read_back(const Bytes& file) {
  MemorySource source(file);
  Samples samples;
  const auto take = [&](const RecordingHeader& header, const BlockRecord& block) {
    Samples unpacked(block_codes(header, block.frame_count));
    unpack_samples(header, block, unpacked);
    samples.insert(samples.end(), unpacked.begin(), unpacked.end());
  };
  if (file.at(8) == kVersion) {
    RecordingReader reader(source);
    BlockRecord block;
    while (reader.next_block(block)) take(reader.header(), block);
  } else {
    GroupedReader reader(source);
    GroupedRecord record;
    while (reader.next(record)) take(reader.header().groups[0], record.block);
  }
  return samples;
}

TEST(CompactRecordingWriter, NeverWritesALargerFileThanThePlainOne) {
  ASSERT_TRUE(compact_stage_available());
  std::mt19937 random(2025);
  struct Case {
    const char* name;
    int channels, frames_per_block;
    Samples samples;
    int version;  // that the compact file is written in; 0 where either may be smaller
  };
  Samples mixed = smooth(8, 2000, random), mostly_noise = smooth(8, 40, random);
  const Samples noise = noisy(8, 3000, random);
  mixed.insert(mixed.end(), noise.begin(), noise.begin() + 8 * 500);
  mostly_noise.insert(mostly_noise.end(), noise.begin(), noise.end());
  const Case cases[] = {
      {"noise", 8, 500, noisy(8, 2100, random), 1},
      {"blocks of one frame", 1, 1, smooth(1, 300, random), 1},
      {"blocks of two frames", 3, 2, smooth(3, 301, random), 1},
      {"smooth", 64, 4096, smooth(64, 9000, random), 2},
      {"smooth, then some noise", 8, 500, mixed, 2},
      {"a little smooth, then noise", 8, 500, mostly_noise, 0},
      {"no frames", 4, 100, {}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const RecordingHeader header = header_of(c.channels, c.frames_per_block);
    const Bytes plain = plain_file(header, c.samples);
    const Compacted file = compacted(header, c.samples, std::nullopt);
    const int version = file.file.at(8);
    if (c.version != 0) {
      EXPECT_EQ(version, c.version);
    }
    EXPECT_EQ(file.reported_size, file.file.size());
    // The smaller of the two files, the plain one where they are even.
    EXPECT_EQ(file.file.size(), std::min<std::uint64_t>(plain.size(), file.compact_size));
    EXPECT_EQ(version == kVersion, plain.size() <= file.compact_size);
    if (version == kVersion) {
      EXPECT_EQ(test::hex(file.file), test::hex(plain));
    } else {
      EXPECT_LT(file.file.size(), plain.size());
      EXPECT_GT(file.compact_blocks, 0u);
    }
    EXPECT_EQ(read_back(file.file), c.samples);
    // On a pipe: every block held, the same file; one block held, the
    // version that the first block chooses, read back as well.
    const Compacted all_held = compacted(header, c.samples, blocks_of(header, c.samples).size() + 1);
    EXPECT_EQ(all_held.file, file.file);
    EXPECT_EQ(all_held.reported_size, file.file.size());
    const Compacted first_held = compacted(header, c.samples, 1);
    EXPECT_EQ(read_back(first_held.file), c.samples);
    if (version == kVersion) {
      EXPECT_EQ(first_held.file.size(), plain.size());
    }
  }
}

// Where the first blocks gain nothing, a pipe gets the plain file, however
// the rest would have gained: the choice is made before the rest comes.
TEST(CompactRecordingWriter, OnAPipeTheFirstBlocksChoose) {
  std::mt19937 random(7);
  Samples samples = noisy(4, 400, random);
  const Samples rest = smooth(4, 20000, random);
  samples.insert(samples.end(), rest.begin(), rest.end());
  const RecordingHeader header = header_of(4, 200);
  const Compacted first_held = compacted(header, samples, 2);
  EXPECT_EQ(first_held.version, kVersion);
  EXPECT_EQ(test::hex(first_held.file), test::hex(plain_file(header, samples)));
  const Compacted file = compacted(header, samples, std::nullopt);
  EXPECT_EQ(file.file.at(8), kGroupedVersion);
  EXPECT_LT(file.file.size(), first_held.file.size());
  EXPECT_EQ(read_back(file.file), samples);

  // The other way round, the first blocks gain and the rest is noise: the
  // pipe keeps version 2, above the plain file by at most the 7 bytes a
  // block of its framing, where a file is written plain.
  Samples turning = smooth(4, 400, random);
  const Samples noise = noisy(4, 20000, random);
  turning.insert(turning.end(), noise.begin(), noise.end());
  const Bytes plain = plain_file(header, turning);
  const Compacted early = compacted(header, turning, 2);
  EXPECT_EQ(early.version, kGroupedVersion);
  EXPECT_GT(early.file.size(), plain.size());
  EXPECT_LE(early.file.size(), plain.size() + 7 * blocks_of(header, turning).size());
  EXPECT_EQ(read_back(early.file), turning);
  EXPECT_EQ(compacted(header, turning, std::nullopt).file, plain);
}

TEST(CompactRecordingWriter, RefusesWhatVersionOneCannotHold) {
  const RecordingHeader header = header_of(2, 4);
  const Samples samples{1, 2, 3, 4, 5, 6, 7, 8};
  MemorySink sink;
  CompactRecordingWriter writer(sink, header, kDefaultCompactLevel);
  writer.append_samples(std::span(samples).first(4));
  EXPECT_THROW(writer.append_samples(samples), std::logic_error);  // after a shorter block
  EXPECT_THROW(CompactRecordingWriter(sink, header, kMostCompactLevel + 1), std::invalid_argument);

  const auto copy_of = [](const GroupedHeader& groups, bool section) {
    MemorySink file;
    GroupedWriter grouped(file, groups);
    if (section) grouped.append_section(SectionType::source_header, Bytes{1, 2});
    grouped.finish();
    MemorySource source(file.bytes());
    MemorySink copy;
    write_plain_copy(source, copy);
  };
  EXPECT_THROW(copy_of(GroupedHeader{{header}}, true), RecordingError);
  EXPECT_THROW(copy_of(GroupedHeader{{header, header}}, false), RecordingError);
  EXPECT_NO_THROW(copy_of(GroupedHeader{{header}}, false));
}

}  // namespace
}  // namespace ostrevan::container
