// The checked C++ API: decompress_checked gives the unchecked decoder's doubles
// on every valid stream and, on every error, says why and leaves `values`
// untouched; packed_size measures a stream as the encoder reports it;
// packed_capacity is exactly what the largest stream needs.
//
// Streams are handed over in buffers of exactly their own size, so that in the
// sanitizer builds a read of one byte too many faults at once.
#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "codec/coding_paths.h"
#include "codec/packed_stream.h"
#include "oracle/plain_codec.h"
#include "support/bytes.h"
#include "support/coding_paths.h"
#include "support/random_blocks.h"
#include "support/stream_cases.h"

namespace ostrevan {

// So that a failure names the status.
void PrintTo(DecodeStatus status, std::ostream* out) {
  switch (status) {
    case DecodeStatus::ok:
      *out << "ok";
      return;
    case DecodeStatus::stream_too_short:
      *out << "stream_too_short";
      return;
    case DecodeStatus::counts_out_of_range:
      *out << "counts_out_of_range";
      return;
    case DecodeStatus::buffer_too_small:
      *out << "buffer_too_small";
      return;
  }
  *out << "DecodeStatus " << static_cast<int>(status);
}

namespace test {
namespace {

std::size_t value_count(std::int16_t channel_count, std::int16_t frame_count) {
  return (static_cast<std::size_t>(channel_count) + 1) * static_cast<std::size_t>(frame_count);
}

// A pattern that no decoder writes: a distinct negative double per element,
// set by its bits so that no floating-point load can alter it.
std::vector<double> sentinel_values(std::size_t count) {
  std::vector<double> values(count);
  for (std::size_t i = 0; i < count; ++i) {
    const std::uint64_t bits = 0xC0DE'0000'0000'0000ull | i;
    std::memcpy(&values[i], &bits, sizeof bits);
  }
  return values;
}

// What a caller passes on a valid call: rows holding the sentinel, the
// magnitude row zeroed.
std::vector<double> output_for(std::int16_t channel_count, std::int16_t frame_count) {
  std::vector<double> values = sentinel_values(value_count(channel_count, frame_count));
  std::fill(values.end() - frame_count, values.end(), 0.0);
  return values;
}

struct Stream {
  std::string name;
  std::int16_t channel_count;
  std::int16_t frame_count;
  Bytes bytes;
  std::vector<float> scales;
};

Bytes oracle_stream(const Block& block) {
  Bytes packed(packed_capacity(block.channel_count, block.frame_count));
  const std::int32_t length = plain::compress(block.channel_count, block.frame_count, block.offsets.data(),
                                              block.samples.data(), packed.data());
  packed.resize(static_cast<std::size_t>(length - 1));
  return packed;
}

Stream random_stream(std::mt19937& random, int index, int max_channels, int max_frames) {
  const Block block = random_shaped_block(random, max_channels, max_frames);
  std::string name = "random block ";  // appended, not added: g++ 12 warns falsely on "..." + string
  name += std::to_string(index);
  return {name, block.channel_count, block.frame_count, oracle_stream(block), block.scales};
}

// Every valid stream at hand: the tables the encoder and decoder are held to,
// the reader-only forms, and random blocks packed by the oracle.
std::vector<Stream> valid_streams() {
  std::vector<Stream> streams;
  for (const EncoderCase& c : encoder_cases())
    streams.push_back({c.name, c.channel_count, c.frame_count, c.stream,
                       std::vector<float>(static_cast<std::size_t>(c.channel_count), 0.5f)});
  for (const DecoderCase& c : decoder_cases())
    streams.push_back({c.name, c.channel_count, c.frame_count, c.stream, c.scales});
  for (const ReaderOnlyCase& c : reader_only_cases())
    streams.push_back(
        {"reader-only " + hex(c.stream), 1, static_cast<std::int16_t>(c.values.size()), c.stream, {1}});
  std::mt19937 random(5);
  for (int i = 0; i < 60; ++i) streams.push_back(random_stream(random, i, 9, 61));
  return streams;
}

TEST(CheckedDecoder, DecodesEveryValidStreamAsTheUncheckedDecoderAndTheOracleDo) {
  for (const Stream& s : valid_streams()) {
    SCOPED_TRACE(s.name);
    std::vector<double> checked = output_for(s.channel_count, s.frame_count);
    std::vector<double> unchecked = checked;
    std::vector<double> oracle = checked;
    ASSERT_EQ(decompress_checked(s.bytes, s.frame_count, s.channel_count, checked, s.scales),
              DecodeStatus::ok);
    decompress(s.bytes.data(), s.frame_count, s.channel_count, unchecked.data(), s.scales.data());
    plain::decompress(s.bytes.data(), s.frame_count, s.channel_count, oracle.data(), s.scales.data());
    EXPECT_EQ(bit_patterns(checked), bit_patterns(unchecked));
    EXPECT_EQ(bit_patterns(checked), bit_patterns(oracle)) << "got\n"
                                                           << bits(checked) << "want\n"
                                                           << bits(oracle);
  }
}

TEST(CheckedDecoder, WritesNothingBeyondTheValuesOfTheCounts) {
  constexpr std::size_t kSpare = 5;
  for (const Stream& s : valid_streams()) {
    SCOPED_TRACE(s.name);
    std::vector<double> exact = output_for(s.channel_count, s.frame_count);
    std::vector<double> roomy = exact;
    const std::vector<double> spare = sentinel_values(kSpare);
    roomy.insert(roomy.end(), spare.begin(), spare.end());
    ASSERT_EQ(decompress_checked(s.bytes, s.frame_count, s.channel_count, exact, s.scales), DecodeStatus::ok);
    ASSERT_EQ(decompress_checked(s.bytes, s.frame_count, s.channel_count, roomy, s.scales), DecodeStatus::ok);
    exact.insert(exact.end(), spare.begin(), spare.end());
    EXPECT_EQ(bit_patterns(roomy), bit_patterns(exact));
  }
}

TEST(CheckedDecoder, IgnoresTheBytesAfterTheStream) {
  for (const Stream& s : valid_streams()) {
    SCOPED_TRACE(s.name);
    Bytes followed = s.bytes;
    followed.insert(followed.end(), {0xFF, 0x00, 0xF0});
    std::vector<double> exact = output_for(s.channel_count, s.frame_count);
    std::vector<double> longer = exact;
    ASSERT_EQ(decompress_checked(s.bytes, s.frame_count, s.channel_count, exact, s.scales), DecodeStatus::ok);
    ASSERT_EQ(decompress_checked(followed, s.frame_count, s.channel_count, longer, s.scales),
              DecodeStatus::ok);
    EXPECT_EQ(bit_patterns(longer), bit_patterns(exact));
  }
}

// Streams whose cuts fall in every place a stream can end early: between code
// bytes, between a code byte and its extension, between the two extensions of
// one code byte, inside a two- and a three-byte extension, and in a last code
// byte that holds only one code.
std::vector<Stream> streams_to_cut() {
  std::vector<Stream> streams = {
      {"mixed forms", 1, 3, {0xF7, 0x01, 0x48, 0xF0, 0x00, 0x7C, 0xFC}, {1}},
      {"two escapes in one code byte", 1, 2, {0xFF, 0x08, 0x08}, {1}},
      {"two-byte then three-byte in one code byte", 1, 2, {0xFF, 0x07, 0x7F, 0x00, 0x00, 0x80}, {1}},
      {"odd N, last code escaped to three bytes", 1, 3, {0x8A, 0xF0, 0x00, 0x05, 0x00}, {1}},
      {"odd N, last code escaped to two bytes", 3, 1, {0x8A, 0xF0, 0xF9, 0x00}, {1, 1, 1}},
      {"odd N, escape in the ignored low nibble", 1, 3, {0x8A, 0x8F}, {1}},
      {"across the channel boundary", 2, 3, {0x78, 0xFF, 0x13, 0xEC, 0x8F, 0x01, 0x4C}, {1, 0.5f}},
  };
  std::mt19937 random(55);
  for (int i = 0; i < 12; ++i) streams.push_back(random_stream(random, i, 3, 15));
  return streams;
}

TEST(CheckedDecoder, ReportsAStreamCutAtAnyByteAndLeavesValuesUntouched) {
  for (const Stream& s : streams_to_cut()) {
    SCOPED_TRACE(s.name);
    for (std::size_t cut = 0; cut < s.bytes.size(); ++cut) {
      SCOPED_TRACE("cut to " + std::to_string(cut) + " bytes");
      const Bytes prefix(s.bytes.begin(), s.bytes.begin() + static_cast<std::ptrdiff_t>(cut));
      const std::vector<double> before = sentinel_values(value_count(s.channel_count, s.frame_count));
      std::vector<double> values = before;
      EXPECT_EQ(packed_size(prefix, s.channel_count, s.frame_count).status, DecodeStatus::stream_too_short);
      EXPECT_EQ(decompress_checked(prefix, s.frame_count, s.channel_count, values, s.scales),
                DecodeStatus::stream_too_short);
      EXPECT_EQ(bit_patterns(values), bit_patterns(before));
    }
    const StreamExtent whole = packed_size(s.bytes, s.channel_count, s.frame_count);
    EXPECT_EQ(whole.status, DecodeStatus::ok);
    EXPECT_EQ(whole.size, s.bytes.size());
  }
}

TEST(CheckedDecoder, RejectsNegativeCountsAndLeavesValuesUntouched) {
  const Bytes stream(64, 0x77);
  const std::vector<float> scales(8, 1.0f);
  const struct {
    std::int16_t channel_count;
    std::int16_t frame_count;
  } cases[] = {{-1, 3}, {2, -1}, {-1, 0}, {0, -1}, {-1, -1}, {-32768, 4}, {4, -32768}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "K " << c.channel_count << ", F " << c.frame_count);
    const std::vector<double> before = sentinel_values(64);
    std::vector<double> values = before;
    EXPECT_EQ(packed_size(stream, c.channel_count, c.frame_count).status, DecodeStatus::counts_out_of_range);
    EXPECT_EQ(decompress_checked(stream, c.frame_count, c.channel_count, values, scales),
              DecodeStatus::counts_out_of_range);
    EXPECT_EQ(bit_patterns(values), bit_patterns(before));
  }
}

TEST(CheckedDecoder, RejectsBuffersShorterThanTheCountsAndLeavesValuesUntouched) {
  const Bytes stream = {0x78, 0xFF, 0x13, 0xEC, 0x8F, 0x01, 0x4C};  // two channels of three frames
  const struct {
    std::string name;
    std::int16_t channel_count;
    std::size_t values;
    std::size_t scales;
  } cases[] = {
      {"values one short of the magnitude row", 2, 8, 2},
      {"no values", 2, 0, 2},
      {"scales one short", 2, 9, 1},
      {"no scales", 2, 9, 0},
      {"both short", 2, 6, 1},
      {"no channels, magnitude row one short", 0, 2, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<double> before = sentinel_values(c.values);
    std::vector<double> values = before;
    const std::vector<float> scales(c.scales, 1.0f);
    EXPECT_EQ(decompress_checked(stream, 3, c.channel_count, values, scales), DecodeStatus::buffer_too_small);
    EXPECT_EQ(bit_patterns(values), bit_patterns(before));
  }
}

TEST(CheckedDecoder, WithoutFramesReadsAndWritesNothing) {
  std::vector<double> values = sentinel_values(4);
  const std::vector<double> before = values;
  const std::vector<float> scales(3, 1.0f);
  EXPECT_EQ(decompress_checked({}, 0, 3, {}, scales), DecodeStatus::ok);
  EXPECT_EQ(decompress_checked({}, 0, 3, values, scales), DecodeStatus::ok);
  EXPECT_EQ(bit_patterns(values), bit_patterns(before));
  EXPECT_EQ(packed_size({}, 3, 0).status, DecodeStatus::ok);
  EXPECT_EQ(packed_size({}, 3, 0).size, 0u);
}

TEST(CheckedDecoder, WithoutChannelsTakesTheRootsOfTheMagnitudeRow) {
  std::vector<double> values = {0, 16, 2};
  EXPECT_EQ(decompress_checked({}, 3, 0, values, {}), DecodeStatus::ok);
  EXPECT_EQ(values, (std::vector<double>{0, 4, 1.4142135623730951}));
}

TEST(PackedSize, IsTheEncodersReportedLengthLessOne) {
  std::mt19937 random(1);
  for (int i = 0; i < 300; ++i) {
    const Block block = random_shaped_block(random, 9, 97);
    SCOPED_TRACE(testing::Message() << "block " << i << ": K " << block.channel_count << ", F "
                                    << block.frame_count);
    Bytes packed(packed_capacity(block.channel_count, block.frame_count));
    const std::size_t length = compress(block.channel_count, block.frame_count, block.offsets.data(),
                                        block.samples.data(), packed.data());
    // The whole buffer, with whatever lies after the stream.
    const StreamExtent extent = packed_size(packed, block.channel_count, block.frame_count);
    ASSERT_EQ(extent.status, DecodeStatus::ok);
    EXPECT_EQ(extent.size, length - 1);
    EXPECT_EQ(extent.size, oracle_stream(block).size());
  }
}

// Each extent scan of the dispatch table, forced, on streams long enough for
// its vector windows: whole, with bytes after it, and cut short at a few
// places, the last one byte from the end.
TEST(PackedSize, EveryExtentScanMeasuresLongStreamsAndTheirCuts) {
  std::mt19937 random(11);
  for (int i = 0; i < 40; ++i) {
    const Block block = random_shaped_block(random, 9, 2000);
    const Bytes stream = oracle_stream(block);
    Bytes followed = stream;
    followed.insert(followed.end(), 40, 0xFF);
    for (const detail::CodingPath* path : rows_with_own(&detail::CodingPath::scan_extent)) {
      SCOPED_TRACE(testing::Message() << path->name << ", block " << i << ": K " << block.channel_count
                                      << ", F " << block.frame_count);
      for (const Bytes& bytes : {stream, followed}) {
        const StreamExtent extent =
            detail::packed_size_using(*path, bytes, block.channel_count, block.frame_count);
        ASSERT_EQ(extent.status, DecodeStatus::ok);
        EXPECT_EQ(extent.size, stream.size());
      }
      for (const std::size_t cut :
           {std::size_t{0}, stream.size() / 3, stream.size() / 2, stream.size() - 1}) {
        const Bytes prefix(stream.begin(), stream.begin() + static_cast<std::ptrdiff_t>(cut));
        EXPECT_EQ(detail::packed_size_using(*path, prefix, block.channel_count, block.frame_count).status,
                  DecodeStatus::stream_too_short)
            << "cut to " << cut;
      }
    }
  }
}

TEST(PackedSize, MeasuresTheReaderOnlyForms) {
  for (const ReaderOnlyCase& c : reader_only_cases()) {
    const StreamExtent extent = packed_size(c.stream, 1, static_cast<std::int16_t>(c.values.size()));
    EXPECT_EQ(extent.status, DecodeStatus::ok) << hex(c.stream);
    EXPECT_EQ(extent.size, c.stream.size()) << hex(c.stream);
  }
}

TEST(PackedCapacity, IsTheLargestStreamAndTheOneByteTheLengthCountsBeyondIt) {
  const struct {
    std::int16_t channel_count;
    std::int16_t frame_count;
    std::uint64_t capacity;
  } cases[] = {
      {0, 0, 1},          {3, 0, 1},           {0, 5, 1},
      {-1, 4, 1},         {4, -1, 1},          {1, 1, 5},
      {1, 2, 8},          {1, 3, 12},          {2, 3, 22},
      {3, 3, 33},         {64, 160, 35841},    {32767, 1, 114686},
      {1, 32767, 114686}, {-32768, -32768, 1}, {32767, 32767, 3757867013u},
  };
  for (const auto& c : cases)
    EXPECT_EQ(packed_capacity(c.channel_count, c.frame_count), c.capacity)
        << "K " << c.channel_count << ", F " << c.frame_count;
}

// Every difference of this block needs a three-byte extension: in code order
// the values alternate between 20000 and -20000, 40000 apart, which wraps to
// +-25536.
Block worst_block(std::int16_t channel_count, std::int16_t frame_count) {
  const auto channels = static_cast<std::size_t>(channel_count);
  const auto frames = static_cast<std::size_t>(frame_count);
  Block block{channel_count,
              frame_count,
              std::vector<std::int16_t>(channels),
              std::vector<std::int16_t>(channels * frames),
              {}};
  for (std::size_t k = 0; k < channels; ++k)
    for (std::size_t f = 0; f < frames; ++f)
      block.samples[f * channels + k] = (k * frames + f) % 2 ? -20000 : 20000;
  return block;
}

TEST(PackedCapacity, IsExactlyWhatTheLargestStreamNeeds) {
  constexpr std::uint8_t kCanary = 0xA5;
  for (const auto& [channel_count, frame_count] :
       {std::pair<std::int16_t, std::int16_t>{1, 1}, {1, 2}, {3, 5}, {4, 4}}) {
    SCOPED_TRACE(testing::Message() << "K " << channel_count << ", F " << frame_count);
    const Block block = worst_block(channel_count, frame_count);
    Bytes packed(packed_capacity(channel_count, frame_count), kCanary);
    const std::size_t length =
        compress(channel_count, frame_count, block.offsets.data(), block.samples.data(), packed.data());
    EXPECT_EQ(length, packed.size());
    EXPECT_EQ(packed.back(), kCanary);
    EXPECT_EQ(packed_size(Bytes(packed.begin(), packed.end() - 1), channel_count, frame_count).size,
              length - 1);
  }
}

}  // namespace
}  // namespace test
}  // namespace ostrevan
