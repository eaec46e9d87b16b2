// Compact chunks: the document's vector, round trips over one and several
// runs in both orientations, a chunk compact only where it is smaller, and a
// table of damaged zstd frames (the checksum made right, so that the frame
// itself is judged), each refused with a ChunkError that names it.
#include <gtest/gtest.h>
#include <zstd.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "chunk/chunk.h"
#include "container/byte_order.h"
#include "container/checksum.h"
#include "container/format_document.h"  // tests/container

namespace ostrevan::chunk {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Where the stream bytes, or the zstd frame in their place, begin. The tests below also reach into
// the header by offset: the flags at byte 5, the length L at bytes 13 to 16.
constexpr std::size_t kHeader = 17;
// The checksum ends the chunk and covers every byte before it.
constexpr std::size_t kChecksum = 8;

// Packs into a buffer of the largest size the shape can need, then cuts it to the size write_chunk
// returns. Without a level the chunk is plain; with one it may be compact.
Bytes written(const ChunkShape& shape, std::span<const std::int16_t> samples, std::optional<int> level) {
  Bytes chunk(chunk_bound(shape));
  container::CompactStage stage;
  chunk.resize(write_chunk(shape, samples, c_order_layout(shape), chunk, level, &stage));
  return chunk;
}

// Both steps may throw ChunkError: check_chunk before the samples are sized from the header's
// shape, read_chunk while it unpacks. Callers that expect a refusal need not know which.
std::vector<std::int16_t> read(const Bytes& chunk) {
  const CheckedChunk checked = check_chunk(chunk);
  std::vector<std::int16_t> samples(static_cast<std::size_t>(checked.shape().channel_count) *
                                    checked.shape().frame_count);
  read_chunk(checked, samples, c_order_layout(checked.shape()));
  return samples;
}

// The sine moves by at most 300 * 0.01 = 3 from one element to the next and the noise by at most
// 4, so neighbours differ by 7 at most and the streams leave zstd something to gain.
std::vector<std::int16_t> slow_wave(std::size_t count, std::mt19937& random) {
  std::vector<std::int16_t> samples(count);
  std::uniform_int_distribution noise(-2, 2);
  for (std::size_t i = 0; i < count; ++i)
    samples[i] = static_cast<std::int16_t>(300.0 * std::sin(0.01 * static_cast<double>(i)) + noise(random));
  return samples;
}

TEST(CompactChunk, WritesAndReadsTheDocumentsVector) {
  const ChunkShape shape{2, 64, Orientation::frames_by_channels};
  const std::vector<std::int16_t> zeros(128, 0);
  const Bytes document = test::format_document_vector("chunk-compact");
  // The level matters here, as the bytes zstd writes depend on it.
  EXPECT_EQ(written(shape, zeros, 1), document);
  EXPECT_EQ(document[5], 1);  // the compact flag
  EXPECT_EQ(read(document), zeros);
}

TEST(CompactChunk, RoundTripsAndIsCompactOnlyWhereSmaller) {
  std::mt19937 random(2502);
  struct Case {
    int channels;
    std::uint32_t frames;
    Orientation orientation;
  };
  // One sample is too little to gain from zstd, while 40000 frames exceed the 32767 of one run and
  // split into 32767 and 7233.
  for (const Case& c :
       {Case{1, 1, Orientation::frames_by_channels}, Case{3, 1000, Orientation::frames_by_channels},
        Case{2, 40000, Orientation::channels_by_frames}, Case{64, 4096, Orientation::frames_by_channels}}) {
    const ChunkShape shape{c.channels, c.frames, c.orientation};
    const std::vector<std::int16_t> samples =
        slow_wave(static_cast<std::size_t>(c.channels) * c.frames, random);
    const Bytes plain = written(shape, samples, std::nullopt);
    for (const int level : {1, 19}) {
      SCOPED_TRACE(std::to_string(c.channels) + " x " + std::to_string(c.frames) + " at level " +
                   std::to_string(level));
      const Bytes compact = written(shape, samples, level);
      EXPECT_LE(compact.size(), plain.size());
      // The flag must be set exactly when bytes were saved; a tie stays plain.
      EXPECT_EQ(compact[5] == 1, compact.size() < plain.size());
      // A single sample packs into 4 bytes at most, fewer than a zstd frame's own magic and
      // headers take, so that case must stay plain at both levels.
      EXPECT_EQ(compact[5] == 1, c.frames > 1);
      EXPECT_EQ(read(compact), samples);
      // A stage of the reader's own gives the same.
      container::CompactStage stage;
      std::vector<std::int16_t> again(samples.size());
      read_chunk(check_chunk(compact), again, c_order_layout(shape), &stage);
      EXPECT_EQ(again, samples);
    }
  }
}

// ZSTD_compress knows the whole input, so it states the content size in the frame's header, which
// the understated frame below relies on.
Bytes zstd_frame(std::span<const std::uint8_t> bytes) {
  Bytes frame(ZSTD_compressBound(bytes.size()));
  frame.resize(ZSTD_compress(frame.data(), frame.size(), bytes.data(), bytes.size(), 1));
  return frame;
}

// A compact chunk of `shape` whose L bytes are `frame`, its checksum right.
Bytes compact_chunk(const ChunkShape& shape, std::span<const std::uint8_t> frame) {
  Bytes chunk(kHeader);
  // A plain chunk of zeros lends its header, so the shape fields are right whatever the frame
  // holds; only the flags and L are then replaced.
  const Bytes plain = written(
      shape, std::vector<std::int16_t>(static_cast<std::size_t>(shape.channel_count) * shape.frame_count),
      std::nullopt);
  std::copy_n(plain.begin(), kHeader, chunk.begin());
  chunk[5] = 1;
  container::store_le(&chunk[13], static_cast<std::uint32_t>(frame.size()));
  chunk.insert(chunk.end(), frame.begin(), frame.end());
  // The checksum comes last, since a later change to the chunk would be refused for its checksum
  // and not for its frame.
  container::put_le(chunk, container::checksum(chunk));
  return chunk;
}

TEST(CompactChunk, RefusesEveryDamagedFrameByName) {
  std::mt19937 random(7);
  const ChunkShape shape{4, 300, Orientation::frames_by_channels};
  const std::vector<std::int16_t> samples = slow_wave(1200, random);
  const Bytes plain = written(shape, samples, std::nullopt);
  // The bare streams, without header and checksum, are what a compact chunk's frame expands to.
  const Bytes streams(plain.begin() + kHeader, plain.end() - kChecksum);
  const Bytes frame = zstd_frame(streams);
  // The undamaged frame must be accepted first, or the refusals below could come from a mistake in
  // compact_chunk.
  ASSERT_EQ(read(compact_chunk(shape, frame)), samples);
  // For 4 x 300 = 1200 codes this is 600 code bytes and 3 extension bytes for each code, 4200 in
  // all, so the row one past it expands to 4201.
  const std::size_t most = stream_bound(shape.channel_count, static_cast<int>(shape.frame_count));
  Bytes two_frames = frame;
  two_frames.insert(two_frames.end(), frame.begin(), frame.end());
  Bytes longer = streams;
  longer.push_back(0);
  // The frame's header states a size one byte short of what it holds.
  Bytes understated = frame;
  ASSERT_EQ(understated[4] & 0xE0, 0x60);  // single segment, a 2-byte content size
  // Byte 5 is the low byte of the content size: four bytes of magic and the descriptor precede it,
  // and a single-segment frame has no window byte between.
  --understated[5];
  struct Row {
    const char* what;
    Bytes frame;
    std::string words;
  };
  // The last three rows hold sound zstd frames, so their refusals must come from the stream bytes
  // inside: 1200 codes at two to a byte need at least 600, and 10 cannot hold them.
  const std::vector<Row> rows{
      {"a truncated frame", Bytes(frame.begin(), frame.end() - 1), "its zstd frame is damaged"},
      {"not a frame", Bytes{1, 2, 3, 4, 5, 6, 7, 8}, "its zstd frame is damaged"},
      {"two frames", two_frames, "its zstd frame ends at byte " + std::to_string(frame.size())},
      {"a frame past the streams' largest size", zstd_frame(Bytes(most + 1, 0x11)),
       "expands to " + std::to_string(most + 1) + " bytes, more than"},
      {"a frame that holds more than it states", understated, "its zstd frame is damaged"},
      {"a frame of too few stream bytes", zstd_frame(Bytes(10, 0x77)), "10 stream bytes cannot hold"},
      {"a frame of a stream cut short", zstd_frame(std::span(streams).first(streams.size() - 1)),
       "end before the codes"},
      {"a frame of a stream with a byte after its codes", zstd_frame(longer), "1 bytes after their codes"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    try {
      read(compact_chunk(shape, row.frame));
      ADD_FAILURE() << "accepted";
    } catch (const ChunkError& error) {
      // Matching the words shows that the intended check refused the chunk, not another one that
      // happened to come first.
      EXPECT_NE(std::string(error.what()).find(row.words), std::string::npos) << error.what();
    }
  }
  // Every flipped bit of the frame, the checksum made right: refused, or
  // some samples, and nothing written past the buffers either way.
  for (std::size_t i = 0; i < frame.size(); ++i)
    for (const std::uint8_t bit : {0x01, 0x40}) {
      // Copied afresh from the good frame, so that each try differs from it in one bit.
      Bytes damaged = frame;
      damaged[i] ^= bit;
      try {
        // The samples are not compared: ZSTD_compress adds no checksum of its own to the frame, so
        // a changed literal can still decode, to other values.
        read(compact_chunk(shape, damaged));
      } catch (const ChunkError&) {
      }
    }
}

}  // namespace
}  // namespace ostrevan::chunk
