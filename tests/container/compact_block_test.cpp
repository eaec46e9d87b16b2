// Compact blocks of a version 2 recording file: round trips by walking and by
// seeking, a compact block only where it is smaller, and a table of damaged
// frames (their checksums made right, so that the frame itself is judged),
// each refused by name. The asan build runs it with nothing written past the
// expansion buffer.
#include <gtest/gtest.h>
#include <zstd.h>

#include <cmath>
#include <random>

#include "container/byte_order.h"
#include "container/checksum.h"
#include "container/format_document.h"  // tests/container
#include "container/grouped_header.h"
#include "container/grouped_reader.h"
#include "container/grouped_writer.h"
#include "container/recording_error.h"
#include "support/bytes.h"

namespace ostrevan::container {
namespace {

using test::Bytes;

// A slow wave with a little noise, as EEG is: the packed stream repeats
// itself enough for zstd.
std::vector<std::int16_t> smooth_samples(int channel_count, int frame_count, std::mt19937& random) {
  std::vector<std::int16_t> samples(static_cast<std::size_t>(channel_count * frame_count));
  std::uniform_int_distribution noise(-3, 3);
  for (int f = 0; f < frame_count; ++f)
    for (int k = 0; k < channel_count; ++k)
      samples[static_cast<std::size_t>(f * channel_count + k)] =
          static_cast<std::int16_t>(200.0 * std::sin(0.05 * f + k) + noise(random));
  return samples;
}

std::vector<std::int16_t> noise_samples(std::size_t count, std::mt19937& random) {
  std::vector<std::int16_t> samples(count);
  std::uniform_int_distribution<int> any(-32768, 32767);
  for (std::int16_t& sample : samples) sample = static_cast<std::int16_t>(any(random));
  return samples;
}

struct Written {
  Bytes file;
  std::vector<bool> compact;  // per block
};

Written write_blocks(const RecordingHeader& group, const std::vector<std::vector<std::int16_t>>& blocks,
                     std::optional<int> level) {
  MemorySink sink;
  GroupedWriter writer(sink, GroupedHeader{{group}});
  Written written;
  PackedGroupBlock packed;
  for (const auto& samples : blocks) {
    pack_group_block(writer.header(), 0, samples, packed, level);
    written.compact.push_back((packed.record()[1] & kCompactBlock) != 0);
    writer.append(packed);
  }
  writer.finish();
  written.file = sink.bytes();
  return written;
}

std::vector<std::vector<std::int16_t>> read_blocks(const Bytes& file, bool through_index) {
  MemorySource source(file);
  GroupedReader reader(source);
  const RecordingHeader& group = reader.header().groups[0];
  std::vector<std::vector<std::int16_t>> blocks;
  GroupedRecord record;
  const auto take = [&] {
    check_block(group, record.block);
    blocks.emplace_back(block_codes(group, record.block.frame_count));
    unpack_samples(group, record.block, blocks.back());
  };
  if (!through_index) {
    while (reader.next(record)) take();
    return blocks;
  }
  const GroupedIndex& index = reader.read_index();
  for (std::uint32_t b = 0; b < index.group_blocks[0].size(); ++b) {
    reader.read_block(0, b, record);
    take();
  }
  return blocks;
}

TEST(CompactBlock, RoundTripsAndIsCompactOnlyWhereSmaller) {
  ASSERT_TRUE(compact_stage_available());
  std::mt19937 random(25);
  struct Case {
    int channels, frames_per_block, blocks;
    bool noise;
  };
  for (const Case& c : {Case{1, 1, 3, false}, Case{3, 100, 4, false}, Case{64, 4096, 2, false},
                        Case{8, 500, 3, true}, Case{2, 7, 5, true}}) {
    SCOPED_TRACE(std::to_string(c.channels) + " channels, " + std::to_string(c.frames_per_block) + " frames" +
                 (c.noise ? ", noise" : ""));
    const RecordingHeader group{c.channels,
                                c.frames_per_block,
                                std::vector<std::int16_t>(static_cast<std::size_t>(c.channels), 3),
                                std::vector<float>(static_cast<std::size_t>(c.channels), 1.0f),
                                std::nullopt,
                                {}};
    std::vector<std::vector<std::int16_t>> blocks;
    for (int b = 0; b < c.blocks; ++b) {
      const int frames = b + 1 == c.blocks ? (c.frames_per_block + 1) / 2 : c.frames_per_block;
      blocks.push_back(c.noise ? noise_samples(static_cast<std::size_t>(c.channels * frames), random)
                               : smooth_samples(c.channels, frames, random));
    }
    for (const int level : {kLeastCompactLevel, kDefaultCompactLevel, kMostCompactLevel}) {
      const Written compact = write_blocks(group, blocks, level);
      const Written plain = write_blocks(group, blocks, std::nullopt);
      EXPECT_LE(compact.file.size(), plain.file.size());
      EXPECT_EQ(read_blocks(compact.file, false), blocks);
      EXPECT_EQ(read_blocks(compact.file, true), blocks);
      // A block too small for a zstd frame to pay stays plain; a long
      // block of a slow signal is compact.
      if (c.frames_per_block == 1) {
        EXPECT_EQ(compact.compact, std::vector<bool>(blocks.size(), false));
      } else if (c.frames_per_block == 4096) {
        EXPECT_EQ(compact.compact, std::vector<bool>(blocks.size(), true));
      }
    }
  }
}

// The document's vector: one group of 2 channels at 64 frames a block; block
// 0 of 64 frames of (0, 0), compact; block 1 of the frame (3, -3), plain.
TEST(CompactBlock, WritesAndReadsTheDocumentsVector) {
  const RecordingHeader group{2, 64, {0, 0}, {1.0f, 1.0f}, std::nullopt, {}};
  const std::vector<std::vector<std::int16_t>> blocks{std::vector<std::int16_t>(128, 0), {3, -3}};
  const Bytes document = test::format_document_vector("compact-block");
  const Written written = write_blocks(group, blocks, kDefaultCompactLevel);
  EXPECT_EQ(test::hex(written.file), test::hex(document));
  EXPECT_EQ(written.compact, (std::vector<bool>{true, false}));
  EXPECT_EQ(read_blocks(document, false), blocks);
  EXPECT_EQ(read_blocks(document, true), blocks);
}

TEST(CompactBlock, WriterRefusesALevelOutsideTheStages) {
  const GroupedHeader header{{{1, 4, {0}, {1.0f}, std::nullopt, {}}}};
  PackedGroupBlock block;
  const std::vector<std::int16_t> samples{1, 2, 3, 4};
  EXPECT_THROW(pack_group_block(header, 0, samples, block, kLeastCompactLevel - 1), std::invalid_argument);
  EXPECT_THROW(pack_group_block(header, 0, samples, block, kMostCompactLevel + 1), std::invalid_argument);
}

// One group of 4 channels x 256 frames a block.
const RecordingHeader kGroup{4, 256, {0, 0, 0, 0}, {1.0f, 1.0f, 1.0f, 1.0f}, std::nullopt, {}};

Bytes zstd_frame(std::span<const std::uint8_t> bytes, bool with_size = true) {
  Bytes frame(ZSTD_compressBound(bytes.size()));
  ZSTD_CCtx* context = ZSTD_createCCtx();
  ZSTD_CCtx_setParameter(context, ZSTD_c_contentSizeFlag, with_size ? 1 : 0);
  const std::size_t size = ZSTD_compress2(context, frame.data(), frame.size(), bytes.data(), bytes.size());
  ZSTD_freeCCtx(context);
  EXPECT_FALSE(ZSTD_isError(size));
  frame.resize(size);
  return frame;
}

// A file's header and one compact block record holding `frame`, its checksum
// right; what follows the block does not matter to reading it.
Bytes file_with_frame(std::span<const std::uint8_t> frame, std::uint8_t flags = kCompactBlock) {
  Bytes file = grouped_header_bytes(GroupedHeader{{kGroup}});
  const std::size_t start = file.size();
  file.push_back(static_cast<std::uint8_t>(RecordKind::block));
  file.push_back(flags);
  put_le(file, std::uint16_t{0});
  put_le(file, static_cast<std::uint16_t>(kGroup.frames_per_block));
  put_le(file, static_cast<std::uint32_t>(frame.size()));
  file.insert(file.end(), frame.begin(), frame.end());
  put_le(file, checksum(std::span(file).subspan(start)));
  return file;
}

// The error reading and unpacking the file's first block gives, or "" when
// it unpacks.
std::string refusal(const Bytes& file) {
  try {
    MemorySource source(file);
    GroupedReader reader(source);
    GroupedRecord record;
    reader.next(record);
    std::vector<std::int16_t> samples(block_codes(kGroup, record.block.frame_count));
    unpack_samples(kGroup, record.block, samples);
    check_block(kGroup, record.block);
  } catch (const RecordingError& error) {
    return error.what();
  }
  return "";
}

Bytes packed_stream_of(const std::vector<std::int16_t>& samples) {
  Bytes stream(stream_bound(kGroup.channel_count, kGroup.frames_per_block));
  const PackResult packed =
      compress_checked(kGroup.channel_count, kGroup.frames_per_block, samples,
                       SampleLayout::interleaved(kGroup.channel_count), kGroup.channel_offsets, stream);
  EXPECT_EQ(packed.status, Status::ok);
  stream.resize(packed.size);
  return stream;
}

TEST(CompactBlock, RefusesEveryDamagedFrameByName) {
  std::mt19937 random(2025);
  const std::vector<std::int16_t> samples =
      smooth_samples(kGroup.channel_count, kGroup.frames_per_block, random);
  const Bytes stream = packed_stream_of(samples);
  const Bytes frame = zstd_frame(stream);
  ASSERT_EQ(refusal(file_with_frame(frame)), "");

  const std::size_t most = stream_bound(kGroup.channel_count, kGroup.frames_per_block);
  Bytes two_frames = frame;
  two_frames.insert(two_frames.end(), frame.begin(), frame.end());
  Bytes longer = stream;
  longer.push_back(0);
  struct Row {
    const char* what;
    Bytes frame;
    std::string message;
  };
  const std::vector<Row> rows{
      {"a truncated frame", Bytes(frame.begin(), frame.end() - 1), "its zstd frame is damaged"},
      {"half a frame", Bytes(frame.begin(), frame.begin() + frame.size() / 2), "its zstd frame is damaged"},
      {"no frame", Bytes{1, 2, 3, 4, 5, 6, 7, 8}, "its zstd frame is damaged"},
      {"two frames", two_frames, "its zstd frame ends at byte " + std::to_string(frame.size())},
      {"a frame of no stated size", zstd_frame(stream, false), "does not state the size"},
      {"a frame past the block's largest stream", zstd_frame(Bytes(most + 1, 0x11)),
       "expands to " + std::to_string(most + 1) + " bytes, past the " + std::to_string(most)},
      {"a frame of a stream cut short", zstd_frame(std::span(stream).first(stream.size() / 2)),
       "its expanded stream of " + std::to_string(stream.size() / 2) + " bytes ends before the codes"},
      {"a frame of a stream with a byte after its codes", zstd_frame(longer),
       "its codes end at byte " + std::to_string(stream.size()) + " of its expanded stream"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    const std::string message = refusal(file_with_frame(row.frame));
    EXPECT_NE(message.find("block 0 "), std::string::npos) << message;
    EXPECT_NE(message.find(row.message), std::string::npos) << message;
  }
  // A frame's length at or past the largest stream is refused before a byte
  // of it is read.
  EXPECT_NE(refusal(file_with_frame(Bytes(most, 0))).find("its zstd frame's length"), std::string::npos);

  // Every flipped bit: the checksum says so first; with the checksum made
  // right, the frame is refused or gives some stream, and nothing is written
  // past the buffers either way.
  const Bytes good = file_with_frame(frame);
  const std::size_t frame_at = good.size() - kChecksumBytes - frame.size();
  for (std::size_t i = 0; i < frame.size(); ++i)
    for (const std::uint8_t bit : {0x01, 0x80}) {
      Bytes flipped = good;
      flipped[frame_at + i] ^= bit;
      EXPECT_NE(refusal(flipped).find("the checksum does not match"), std::string::npos);
      Bytes damaged = frame;
      damaged[i] ^= bit;
      refusal(file_with_frame(damaged));
    }
}

TEST(CompactBlock, ReaderRefusesAFlagItDoesNotKnow) {
  const std::string message = refusal(file_with_frame(Bytes{1, 2, 3}, kCompactBlock | 0x02));
  EXPECT_NE(message.find("it sets flags 3, which this reader does not know"), std::string::npos) << message;
}

}  // namespace
}  // namespace ostrevan::container
