// The checked C++ API: decompress_values gives the unchecked decoder's doubles
// on every valid stream, with or without the magnitude row, and
// decompress_samples the samples that went in; on every error they say why,
// leave the output untouched on a bad argument and zeroed on a short stream;
// compress_checked writes compress's stream and reports its own length;
// packed_size measures a stream as the encoder reports it; compress_capacity is
// exactly what the largest stream needs.
//
// Streams are handed over in buffers of exactly their own size, so that in the
// sanitizer builds a read of one byte too many faults at once.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <set>

#include "codec/coding_paths.h"
#include "codec/decoder_samples.h"
#include "codec/packed_stream.h"
#if OSTREVAN_X86
#include "codec/x86/vector_int16.h"
#endif
#include "oracle/plain_codec.h"
#include "support/bytes.h"
#include "support/coding_paths.h"
#include "support/layout_cases.h"
#include "support/oracle_stream.h"
#include "support/random_blocks.h"
#include "support/sample_layouts.h"
#include "support/stream_cases.h"

namespace ostrevan {

// So that a failure names the status.
void PrintTo(Status status, std::ostream* out) { *out << status_text(status); }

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

// What a caller passes: the sentinel everywhere, in the magnitude row too,
// which the checked decoder zeroes itself.
std::vector<double> output_for(std::int16_t channel_count, std::int16_t frame_count) {
  return sentinel_values(value_count(channel_count, frame_count));
}

// The same with the magnitude row zeroed, as the unchecked decoders need it.
std::vector<double> zeroed_output_for(std::int16_t channel_count, std::int16_t frame_count) {
  std::vector<double> values = output_for(channel_count, frame_count);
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

Stream random_stream(std::mt19937& random, int index, int max_channels, int max_frames) {
  const Block block = random_shaped_block(random, max_channels, max_frames);
  std::string name = "random block ";  // appended, not added: g++ 12 warns falsely on "..." + string
  name += std::to_string(index);
  return {name, block.channel_count, block.frame_count, oracle_stream(block), block.scales};
}

// Every valid stream of at least one code at hand: the tables the encoder and decoder are held to,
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
  // Blocks without channels or frames are the unchecked calls' alone.
  std::erase_if(streams, [](const Stream& s) { return s.channel_count <= 0 || s.frame_count <= 0; });
  return streams;
}

TEST(CheckedDecoder, DecodesEveryValidStreamAsTheUncheckedDecoderAndTheOracleDo) {
  for (const Stream& s : valid_streams()) {
    SCOPED_TRACE(s.name);
    std::vector<double> checked = output_for(s.channel_count, s.frame_count);
    std::vector<double> unchecked = zeroed_output_for(s.channel_count, s.frame_count);
    std::vector<double> oracle = unchecked;
    ASSERT_EQ(decompress_values(s.channel_count, s.frame_count, s.bytes, s.scales, checked), Status::ok);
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
    ASSERT_EQ(decompress_values(s.channel_count, s.frame_count, s.bytes, s.scales, exact), Status::ok);
    ASSERT_EQ(decompress_values(s.channel_count, s.frame_count, s.bytes, s.scales, roomy), Status::ok);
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
    ASSERT_EQ(decompress_values(s.channel_count, s.frame_count, s.bytes, s.scales, exact), Status::ok);
    ASSERT_EQ(decompress_values(s.channel_count, s.frame_count, followed, s.scales, longer), Status::ok);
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
  // A lone escape after a run of nibbles is read inside the run, by its last
  // vector step when it is that step's last code byte (byte 63 of 16- and
  // 32-byte steps), so a cut in its extension leaves the step's bytes whole.
  Bytes lone_escape(87, 0x77);
  lone_escape[63] = 0x7F;
  lone_escape[64] = kThreeByteMarker;
  lone_escape[65] = 0x05;
  lone_escape[66] = 0x00;
  streams.push_back({"a lone three-byte escape ending a run of nibbles", 1, 168, lone_escape, {1}});
  std::mt19937 random(55);
  for (int i = 0; i < 12; ++i) streams.push_back(random_stream(random, i, 3, 15));
  return streams;
}

TEST(CheckedDecoder, ReportsAStreamCutAtAnyByteAndZeroesTheOutput) {
  for (const Stream& s : streams_to_cut()) {
    SCOPED_TRACE(s.name);
    const std::size_t codes =
        static_cast<std::size_t>(s.channel_count) * static_cast<std::size_t>(s.frame_count);
    for (std::size_t cut = 0; cut < s.bytes.size(); ++cut) {
      SCOPED_TRACE("cut to " + std::to_string(cut) + " bytes");
      const Bytes prefix(s.bytes.begin(), s.bytes.begin() + static_cast<std::ptrdiff_t>(cut));
      EXPECT_EQ(measure_stream(s.channel_count, s.frame_count, prefix).status, Status::stream_too_short);
      // One element more than the counts need, which must keep its bits.
      std::vector<double> values = sentinel_values(value_count(s.channel_count, s.frame_count) + 1);
      std::vector<double> expected(values.size() - 1, 0.0);
      expected.push_back(values.back());
      EXPECT_EQ(decompress_values(s.channel_count, s.frame_count, prefix, s.scales, values),
                Status::stream_too_short);
      EXPECT_EQ(bit_patterns(values), bit_patterns(expected));
      std::vector<double> rows = sentinel_values(codes + 1);
      EXPECT_EQ(
          decompress_values(s.channel_count, s.frame_count, prefix, s.scales, rows, MagnitudeRow::omitted),
          Status::stream_too_short);
      std::vector<double> expected_rows(codes, 0.0);
      expected_rows.push_back(rows.back());
      EXPECT_EQ(bit_patterns(rows), bit_patterns(expected_rows));
      std::vector<std::int16_t> samples(codes + 1, std::int16_t{-3});
      EXPECT_EQ(decompress_samples(s.channel_count, s.frame_count, prefix, {}, samples,
                                   SampleLayout::interleaved(s.channel_count)),
                Status::stream_too_short);
      std::vector<std::int16_t> expected_samples(codes, 0);
      expected_samples.push_back(-3);
      EXPECT_EQ(samples, expected_samples);
    }
    const StreamExtent whole = measure_stream(s.channel_count, s.frame_count, s.bytes);
    EXPECT_EQ(whole.status, Status::ok);
    EXPECT_EQ(whole.size, s.bytes.size());
  }
}

// Counts as hosts get them wrong: zero, negative, one past the largest, and
// ones whose low 16 bits alone would be a valid count (65696 = 0x100A0 is 160
// there, -65533 = 0xFFFF0003 is 3).
TEST(CheckedApi, RejectsEveryCountOutsideOneTo32767AndTouchesNothing) {
  const Bytes stream(64, 0x77);
  const std::vector<float> scales(64, 1.0f);
  const std::vector<std::int16_t> samples(64, 5);
  const struct {
    int channel_count;
    int frame_count;
  } cases[] = {{0, 3},     {3, 0},      {0, 0},      {-1, 3},     {2, -1},
               {-1, -1},   {-32768, 4}, {4, -32768}, {32768, 1},  {1, 32768},
               {65696, 1}, {64, 65696}, {-65533, 1}, {1, -65533}, {1 << 30, 1 << 30}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "K " << c.channel_count << ", F " << c.frame_count);
    EXPECT_EQ(measure_stream(c.channel_count, c.frame_count, stream).status, Status::count_out_of_range);
    const std::vector<double> before = sentinel_values(64);
    std::vector<double> values = before;
    EXPECT_EQ(decompress_values(c.channel_count, c.frame_count, stream, scales, values),
              Status::count_out_of_range);
    EXPECT_EQ(
        decompress_values(c.channel_count, c.frame_count, stream, scales, values, MagnitudeRow::omitted),
        Status::count_out_of_range);
    EXPECT_EQ(bit_patterns(values), bit_patterns(before));
    std::vector<std::int16_t> decoded(64, 9);
    EXPECT_EQ(decompress_samples(c.channel_count, c.frame_count, stream, {}, decoded,
                                 SampleLayout::interleaved(c.channel_count)),
              Status::count_out_of_range);
    EXPECT_EQ(decoded, std::vector<std::int16_t>(64, 9));
    Bytes packed(64, 0xA5);
    const PackResult result = compress_checked(c.channel_count, c.frame_count, samples,
                                               SampleLayout::interleaved(c.channel_count), {}, packed);
    EXPECT_EQ(result.status, Status::count_out_of_range);
    EXPECT_EQ(packed, Bytes(64, 0xA5));
  }
}

TEST(CheckedApi, RejectsBuffersShorterThanTheCountsAndTouchesNothing) {
  const Bytes stream = {0x78, 0xFF, 0x13, 0xEC, 0x8F, 0x01, 0x4C};  // two channels of three frames
  const struct {
    std::string name;
    std::size_t values;
    std::size_t scales;
    MagnitudeRow magnitude_row;
  } cases[] = {
      {"values one short of the magnitude row", 8, 2, MagnitudeRow::included},
      {"no values", 0, 2, MagnitudeRow::included},
      {"scales one short", 9, 1, MagnitudeRow::included},
      {"no scales", 9, 0, MagnitudeRow::included},
      {"both short", 6, 1, MagnitudeRow::included},
      {"values one short without the magnitude row", 5, 2, MagnitudeRow::omitted},
      {"scales one short without the magnitude row", 6, 1, MagnitudeRow::omitted},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<double> before = sentinel_values(c.values);
    std::vector<double> values = before;
    const std::vector<float> scales(c.scales, 1.0f);
    EXPECT_EQ(decompress_values(2, 3, stream, scales, values, c.magnitude_row), Status::buffer_too_small);
    EXPECT_EQ(bit_patterns(values), bit_patterns(before));
  }

  const struct {
    std::string name;
    std::size_t offsets;
    std::size_t samples;
  } sample_cases[] = {{"samples one short", 2, 5}, {"no samples", 0, 0}, {"offsets one short", 1, 6}};
  for (const auto& c : sample_cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::int16_t> samples(c.samples, 9);
    const std::vector<std::int16_t> offsets(c.offsets, 1);
    EXPECT_EQ(decompress_samples(2, 3, stream, offsets, samples, SampleLayout::interleaved(2)),
              Status::buffer_too_small);
    EXPECT_EQ(samples, std::vector<std::int16_t>(c.samples, 9));
  }

  const std::vector<std::int16_t> samples = {10, -5, 11, -4, 30, 200};
  const struct {
    std::string name;
    std::size_t offsets;
    std::size_t samples;
    std::size_t capacity;
  } pack_cases[] = {{"capacity one short of the largest stream", 2, 6, stream_bound(2, 3) - 1},
                    {"no capacity", 2, 6, 0},
                    {"samples one short", 2, 5, stream_bound(2, 3)},
                    {"offsets one short", 1, 6, stream_bound(2, 3)}};
  for (const auto& c : pack_cases) {
    SCOPED_TRACE(c.name);
    const std::vector<std::int16_t> offsets(c.offsets, 1);
    Bytes packed(c.capacity, 0xA5);
    EXPECT_EQ(compress_checked(2, 3, std::span(samples).first(c.samples), SampleLayout::interleaved(2),
                               offsets, packed)
                  .status,
              Status::buffer_too_small);
    EXPECT_EQ(packed, Bytes(c.capacity, 0xA5));
  }
}

TEST(CheckedDecoder, WithoutTheMagnitudeRowGivesTheFirstRowsOfTheValues) {
  for (const Stream& s : valid_streams()) {
    SCOPED_TRACE(s.name);
    std::vector<double> with_row = output_for(s.channel_count, s.frame_count);
    ASSERT_EQ(decompress_values(s.channel_count, s.frame_count, s.bytes, s.scales, with_row), Status::ok);
    // One element more, which must keep its bits.
    const std::size_t codes = with_row.size() - static_cast<std::size_t>(s.frame_count);
    std::vector<double> rows = sentinel_values(codes + 1);
    const double spare = rows.back();
    ASSERT_EQ(
        decompress_values(s.channel_count, s.frame_count, s.bytes, s.scales, rows, MagnitudeRow::omitted),
        Status::ok);
    with_row.resize(codes);
    with_row.push_back(spare);
    EXPECT_EQ(bit_patterns(rows), bit_patterns(with_row));
  }
}

TEST(CheckedApi, SamplesComeBackBitForBitThroughTheCheckedCalls) {
  std::mt19937 random(7);
  for (int i = 0; i < 200; ++i) {
    const Block block = random_shaped_block(random, 9, 97);
    SCOPED_TRACE(testing::Message() << "block " << i << ": K " << block.channel_count << ", F "
                                    << block.frame_count);
    Bytes packed(stream_bound(block.channel_count, block.frame_count));
    const PackResult result =
        compress_checked(block.channel_count, block.frame_count, block.samples,
                         SampleLayout::interleaved(block.channel_count), block.offsets, packed);
    ASSERT_EQ(result.status, Status::ok);
    const Bytes expected = oracle_stream(block);
    ASSERT_EQ(result.size, expected.size());
    EXPECT_EQ(Bytes(packed.begin(), packed.begin() + static_cast<std::ptrdiff_t>(result.size)), expected);
    std::vector<std::int16_t> samples(block.samples.size() + 1, std::int16_t{-3});
    ASSERT_EQ(decompress_samples(block.channel_count, block.frame_count, expected, block.offsets, samples,
                                 SampleLayout::interleaved(block.channel_count)),
              Status::ok);
    EXPECT_EQ(samples.back(), -3);
    samples.pop_back();
    EXPECT_EQ(samples, block.samples);
  }
}

TEST(CheckedApi, NoOffsetsMeansZeroOffsets) {
  std::mt19937 random(8);
  const Block block = random_block(random, 5, 40);
  const std::vector<std::int16_t> zeros(5, 0);
  Bytes with_zeros(stream_bound(5, 40));
  Bytes without(with_zeros.size());
  const PackResult a =
      compress_checked(5, 40, block.samples, SampleLayout::interleaved(5), zeros, with_zeros);
  const PackResult b = compress_checked(5, 40, block.samples, SampleLayout::interleaved(5), {}, without);
  ASSERT_EQ(a.status, Status::ok);
  ASSERT_EQ(b.status, Status::ok);
  EXPECT_EQ(with_zeros, without);
  std::vector<std::int16_t> samples(block.samples.size());
  ASSERT_EQ(
      decompress_samples(5, 40, std::span(without).first(b.size), {}, samples, SampleLayout::interleaved(5)),
      Status::ok);
  EXPECT_EQ(samples, block.samples);
}

// The x86 paths' tiles: as many frames as a vector holds 16-bit lanes, 8 in
// the narrowest (the portable path has none) and 16 in the AVX2 path's.
#if OSTREVAN_X86
constexpr std::size_t kTileFrames = detail::Int16x8::kLanes;
constexpr std::size_t kWidestTileFrames = detail::Int16x16::kLanes;
#else
constexpr std::size_t kTileFrames = 8;
constexpr std::size_t kWidestTileFrames = 16;
#endif

struct SampleShape {
  std::size_t channels;
  std::size_t frames;
};

// The shapes at which the samples output writes otherwise, from its own
// constants: every channel count up to two tiles' width and one more, over
// frame counts either side of each path's tile frames; as many channels as are staged
// at once, and one more; and the frame counts at which the channels staged at
// once fall to 8, 4, 2 and 1 (every channel going straight out), each with
// channel counts that leave a last group of every width.
std::vector<SampleShape> sample_output_shapes() {
  std::vector<SampleShape> shapes;
  for (std::size_t channels = 1; channels <= 17; ++channels)
    for (const std::size_t frames :
         {std::size_t{1}, kTileFrames - 1, kTileFrames, kTileFrames + 1, kWidestTileFrames - 1,
          kWidestTileFrames, kWidestTileFrames + 1, 3 * kTileFrames + 5, std::size_t{160}})
      shapes.push_back({channels, frames});
  for (const std::size_t channels :
       {detail::kMostStagedChannels, detail::kMostStagedChannels + 1, 2 * detail::kMostStagedChannels + 3})
    for (const std::size_t frames : {std::size_t{3}, kTileFrames + 1}) shapes.push_back({channels, frames});
  for (const std::size_t staged : {8, 4, 2})
    for (const std::size_t frames : {detail::kStagedSamples / staged, detail::kStagedSamples / staged + 1})
      for (const std::size_t channels :
           {std::size_t{2}, std::size_t{3}, std::size_t{5}, std::size_t{9}, std::size_t{13}})
        shapes.push_back({channels, frames});
  shapes.push_back({3, static_cast<std::size_t>(kLargestCount)});
  return shapes;
}

// Each path's samples from oracle streams of those shapes, with the offsets
// and without (the values as coded), into a buffer with guards either side.
TEST(CheckedDecoder, EveryPathGivesTheSamplesAtTheSampleOutputsBoundaries) {
  constexpr std::size_t kGuard = 24;
  constexpr std::int16_t kUnwritten = -21555;
  std::mt19937 random(12);
  for (const SampleShape& shape : sample_output_shapes()) {
    SCOPED_TRACE(testing::Message() << "K " << shape.channels << ", F " << shape.frames);
    const Block block = random_block(random, static_cast<std::int16_t>(shape.channels),
                                     static_cast<std::int16_t>(shape.frames));
    const Bytes stream = oracle_stream(block);
    std::vector<std::int16_t> coded(block.samples.size());
    for (std::size_t i = 0; i < coded.size(); ++i)
      coded[i] = wrapping_sub(block.samples[i], block.offsets[i % shape.channels]);
    for (const detail::CodingPath* path : rows_with_own(&detail::CodingPath::decode_samples))
      for (const bool with_offsets : {true, false}) {
        SCOPED_TRACE(testing::Message() << path->name << " path" << (with_offsets ? "" : ", no offsets"));
        std::vector<std::int16_t> out(kGuard + block.samples.size() + kGuard, kUnwritten);
        ASSERT_EQ(path->decode_samples(stream, shape.channels, shape.frames,
                                       with_offsets ? block.offsets.data() : nullptr, out.data() + kGuard,
                                       SampleLayout::interleaved(shape.channels))
                      .status,
                  Status::ok);
        std::vector<std::int16_t> want(kGuard, kUnwritten);
        const std::vector<std::int16_t>& samples = with_offsets ? block.samples : coded;
        want.insert(want.end(), samples.begin(), samples.end());
        want.insert(want.end(), kGuard, kUnwritten);
        ASSERT_EQ(out, want);
      }
  }
}

// Each path writes the samples in every layout where that layout puts them,
// and nothing between or after them: shapes whose channels are staged in
// groups and go straight out, at one channel and one frame.
TEST(CheckedDecoder, EveryPathWritesTheSamplesInEveryLayout) {
  constexpr std::size_t kGuard = 24;
  constexpr std::int16_t kUnwritten = -21555;
  std::mt19937 random(13);
  for (const SampleShape& shape :
       {SampleShape{1, 1}, SampleShape{1, 50}, SampleShape{7, 1}, SampleShape{3, 9}, SampleShape{9, 17},
        SampleShape{17, 160}, SampleShape{2, 16385}}) {
    const auto channels = static_cast<int>(shape.channels);
    const auto frames = static_cast<int>(shape.frames);
    const Block block =
        random_block(random, static_cast<std::int16_t>(channels), static_cast<std::int16_t>(frames));
    const Bytes stream = oracle_stream(block);
    for (const NamedLayout& layout : sample_layouts(channels, frames)) {
      std::vector<std::int16_t> want = laid_out(block.samples, channels, frames, layout.layout, kUnwritten);
      want.insert(want.begin(), kGuard, kUnwritten);
      want.insert(want.end(), kGuard, kUnwritten);
      for (const detail::CodingPath* path : rows_with_own(&detail::CodingPath::decode_samples)) {
        SCOPED_TRACE(testing::Message()
                     << path->name << " path, K " << channels << ", F " << frames << ", " << layout.name);
        std::vector<std::int16_t> out(want.size(), kUnwritten);
        ASSERT_EQ(path->decode_samples(stream, shape.channels, shape.frames, block.offsets.data(),
                                       out.data() + kGuard, layout.layout)
                      .status,
                  Status::ok);
        ASSERT_EQ(out, want);
      }
    }
  }
}

// The C++ API as the layout tables take it (support/layout_cases.h).
struct CppCheckedApi {
  PackResult compress_checked(int channel_count, int frame_count, std::span<const std::int16_t> samples,
                              SampleLayout layout, std::span<const std::int16_t> channel_offsets,
                              std::span<std::uint8_t> stream) const {
    return ostrevan::compress_checked(channel_count, frame_count, samples, layout, channel_offsets, stream);
  }
  Status decompress_samples(int channel_count, int frame_count, std::span<const std::uint8_t> stream,
                            std::span<const std::int16_t> channel_offsets, std::span<std::int16_t> samples,
                            SampleLayout layout) const {
    return ostrevan::decompress_samples(channel_count, frame_count, stream, channel_offsets, samples, layout);
  }
};

TEST(CheckedLayouts, EveryLayoutPacksAndUnpacksAsInterleaved) {
  expect_every_layout_packs_and_unpacks_as_interleaved(CppCheckedApi{});
}

TEST(CheckedLayouts, EachStrideAndBufferSizeGetsItsStatus) { expect_the_layout_statuses(CppCheckedApi{}); }

TEST(CheckedLayouts, AShortStreamZeroesOnlyTheSamples) {
  expect_a_short_stream_zeroes_only_the_samples(CppCheckedApi{});
}

TEST(StatusText, GivesEachStatusItsOwnSentence) {
  const Status statuses[] = {
      Status::ok,           Status::stream_too_short, Status::count_out_of_range, Status::buffer_too_small,
      Status::null_pointer, Status::bad_layout};
  std::set<std::string> texts;
  for (const Status status : statuses) {
    ASSERT_NE(status_text(status), nullptr);
    texts.insert(status_text(status));
  }
  EXPECT_EQ(texts.size(), std::size(statuses));
  EXPECT_STREQ(status_text(static_cast<Status>(99)), "unknown status");
}

TEST(PackedSize, IsTheEncodersReportedLengthLessOne) {
  std::mt19937 random(1);
  for (int i = 0; i < 300; ++i) {
    const Block block = random_shaped_block(random, 9, 97);
    SCOPED_TRACE(testing::Message() << "block " << i << ": K " << block.channel_count << ", F "
                                    << block.frame_count);
    Bytes packed(compress_capacity(block.channel_count, block.frame_count));
    const std::size_t length = compress(block.channel_count, block.frame_count, block.offsets.data(),
                                        block.samples.data(), packed.data());
    // The whole buffer, with whatever lies after the stream.
    const StreamExtent extent = measure_stream(block.channel_count, block.frame_count, packed);
    ASSERT_EQ(extent.status, Status::ok);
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
            detail::measure_stream_using(*path, block.channel_count, block.frame_count, bytes);
        ASSERT_EQ(extent.status, Status::ok);
        EXPECT_EQ(extent.size, stream.size());
      }
      for (const std::size_t cut :
           {std::size_t{0}, stream.size() / 3, stream.size() / 2, stream.size() - 1}) {
        const Bytes prefix(stream.begin(), stream.begin() + static_cast<std::ptrdiff_t>(cut));
        EXPECT_EQ(detail::measure_stream_using(*path, block.channel_count, block.frame_count, prefix).status,
                  Status::stream_too_short)
            << "cut to " << cut;
      }
    }
  }
}

TEST(PackedSize, MeasuresTheReaderOnlyForms) {
  for (const ReaderOnlyCase& c : reader_only_cases()) {
    const StreamExtent extent = measure_stream(1, static_cast<std::int16_t>(c.values.size()), c.stream);
    EXPECT_EQ(extent.status, Status::ok) << hex(c.stream);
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
    EXPECT_EQ(compress_capacity(c.channel_count, c.frame_count), c.capacity)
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
    Bytes packed(compress_capacity(channel_count, frame_count), kCanary);
    const std::size_t length =
        compress(channel_count, frame_count, block.offsets.data(), block.samples.data(), packed.data());
    EXPECT_EQ(length, packed.size());
    EXPECT_EQ(packed.back(), kCanary);
    EXPECT_EQ(measure_stream(channel_count, frame_count, Bytes(packed.begin(), packed.end() - 1)).size,
              length - 1);
  }
}

}  // namespace
}  // namespace test
}  // namespace ostrevan
