// Every coding path of the encoder, forced in turn, against the plain oracle:
// the same bytes, the same reported length, and nothing written at or after
// the last counted byte.
#include <gtest/gtest.h>

#include <cstdio>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "codec/coding_paths.h"
#include "codec/encoder_kernels.h"
#include "codec/packed_stream.h"
#include "oracle/plain_codec.h"
#include "support/bytes.h"
#include "support/coding_paths.h"
#include "support/inputs.h"
#include "support/recording.h"
#include "support/sample_layouts.h"

namespace ostrevan::test {
namespace {

constexpr std::uint8_t kCanary = 0xA5;

struct Block {
  std::int16_t channel_count;
  std::int16_t frame_count;
  std::vector<std::int16_t> offsets;
  std::vector<std::int16_t> samples;
};

std::string shape(const Block& block) {
  return std::to_string(block.channel_count) + " x " + std::to_string(block.frame_count);
}

// Codes every available path writes for `block`, each into a buffer of
// exactly compress_capacity bytes, against the oracle's.
void expect_every_path_matches_the_oracle(const Block& block) {
  const std::size_t capacity = compress_capacity(block.channel_count, block.frame_count);
  Bytes expected(capacity, kCanary);
  const auto expected_length = static_cast<std::size_t>(plain::compress(
      block.channel_count, block.frame_count, block.offsets.data(), block.samples.data(), expected.data()));
  for (const detail::CodingPath* path : rows_with_own(&detail::CodingPath::encoder)) {
    SCOPED_TRACE(std::string(path->name) + ", block " + shape(block));
    Bytes packed(capacity, kCanary);
    const std::size_t length = detail::compress_using(
        *path, block.channel_count, block.frame_count, block.samples.data(),
        SampleLayout::interleaved(block.channel_count), block.offsets.data(), packed.data());
    ASSERT_EQ(length, expected_length);
    for (std::size_t i = 0; i + 1 < length; ++i)
      ASSERT_EQ(packed[i], expected[i]) << "byte " << i << " of " << length - 1 << "; around it: "
                                        << hex(packed.data() + (i < 8 ? 0 : i - 8),
                                               std::min<std::size_t>(16, length - 1 - (i < 8 ? 0 : i - 8)));
    for (std::size_t i = length - 1; i < capacity; ++i)
      ASSERT_EQ(packed[i], kCanary) << "byte " << i << " written; the stream ends before " << length - 1;
  }
}

// Differences that sit on either side of every boundary between code forms,
// and at the ends of the 16-bit range, where sums wrap.
constexpr std::int16_t kBoundaries[] = {0,    6,    7,    8,    9,    -6,    -7,     -8,    -9,   126,
                                        127,  128,  129,  -126, -127, -128,  -129,   -895,  -896, -897,
                                        -898, 1022, 1023, 1024, 1025, 32767, -32767, -32768};

enum class Mix { boundaries, smooth, noisy };

// A block whose differences in code order are drawn from `mix`, with random
// offsets; the samples follow from the running value.
Block random_block(std::int16_t channel_count, std::int16_t frame_count, Mix mix, std::mt19937& random) {
  Block block{channel_count, frame_count, std::vector<std::int16_t>(channel_count), {}};
  block.samples.resize(static_cast<std::size_t>(channel_count) * static_cast<std::size_t>(frame_count));
  std::uniform_int_distribution<int> any(-32768, 32767);
  std::uniform_int_distribution<std::size_t> boundary(0, std::size(kBoundaries) - 1);
  std::uniform_int_distribution<int> small(-9, 9);
  std::uniform_int_distribution<int> choice(0, 9);
  for (auto& offset : block.offsets) offset = static_cast<std::int16_t>(any(random));
  std::int16_t running_value = 0;
  for (std::int16_t channel = 0; channel < channel_count; ++channel) {
    for (std::int16_t frame = 0; frame < frame_count; ++frame) {
      int difference = 0;
      const int pick = choice(random);
      switch (mix) {
        case Mix::boundaries:
          difference = pick < 8 ? kBoundaries[boundary(random)] : any(random);
          break;
        case Mix::smooth:
          difference = pick < 9 ? small(random) : kBoundaries[boundary(random)];
          break;
        case Mix::noisy:
          difference = pick < 7 ? any(random) / (pick + 1) : small(random);
          break;
      }
      running_value = wrapping_add(running_value, difference);
      block.samples[static_cast<std::size_t>(frame) * channel_count + channel] =
          wrapping_add(running_value, block.offsets[channel]);
    }
  }
  return block;
}

// The block whose differences in code order are `differences` (K x F of
// them), with these offsets; the samples follow from the running value.
Block block_of_differences(std::int16_t channel_count, std::int16_t frame_count,
                           std::vector<std::int16_t> offsets, const std::vector<std::int16_t>& differences) {
  Block block{channel_count, frame_count, std::move(offsets), {}};
  block.samples.resize(differences.size());
  std::int16_t running_value = 0;
  std::size_t code = 0;
  for (std::int16_t channel = 0; channel < channel_count; ++channel)
    for (std::int16_t frame = 0; frame < frame_count; ++frame) {
      running_value = wrapping_add(running_value, differences[code++]);
      block.samples[static_cast<std::size_t>(frame) * channel_count + channel] =
          wrapping_add(running_value, block.offsets[channel]);
    }
  return block;
}

struct Shape {
  std::int16_t channel_count;
  std::int16_t frame_count;
};

// One channel and many; one frame; odd and even code counts; sizes on either
// side of the tile widths; blocks of more than 65535 codes; channel counts
// that leave one to seven channels after the wide and narrow bands.
constexpr Shape kFixedShapes[] = {
    {1, 1},     {1, 2},     {1, 3},     {1, 7},    {1, 8},     {1, 9},     {1, 15},    {1, 16},   {1, 17},
    {1, 27},    {1, 28},    {1, 29},    {1, 31},   {1, 33},    {1, 36},    {1, 63},    {1, 65},   {1, 100},
    {1, 16383}, {1, 16385}, {1, 32767}, {2, 1},    {2, 17},    {3, 11},    {3, 30000}, {4, 9},    {4, 4095},
    {4, 4097},  {5, 33},    {7, 8},     {8, 1},    {8, 2},     {8, 9},     {8, 2048},  {8, 2049}, {8, 4096},
    {9, 17},    {9, 2049},  {12, 1000}, {13, 1},   {16, 7},    {16, 1024}, {17, 9},    {64, 160}, {64, 161},
    {64, 4096}, {100, 701}, {255, 257}, {4097, 3}, {32767, 2}, {4, 18},    {8, 18},    {42, 9},   {42, 16},
    {42, 17},   {42, 160},  {42, 4096}, {10, 17},  {11, 100},  {15, 33},   {6, 2049},  {7, 4096}, {5, 4097},
};

// Sizes either side of the widths the encoder's own constants set: each
// row's batch and the codes that must follow a batch, the stretch, the blocks
// whose bands just fill a stretch, and those whose stretch holds fewer rows
// than a band.
std::vector<Shape> shapes() {
  std::vector<Shape> shapes(std::begin(kFixedShapes), std::end(kFixedShapes));
  const auto either_side = [&](std::size_t channels, std::size_t frames) {
    for (const std::size_t f : {frames - 1, frames, frames + 1})
      shapes.push_back({static_cast<std::int16_t>(channels), static_cast<std::int16_t>(f)});
  };
  for (const detail::CodingPath* path : detail::coding_paths()) {
    either_side(1, path->encoder->batch_codes);
    either_side(1, path->encoder->codes_after_batch + path->encoder->batch_codes);
  }
  either_side(1, detail::kStretchCodes);
  for (const std::size_t band : {detail::kNarrowBand, detail::kWideBand}) {
    either_side(band, detail::kStretchCodes / band);
    either_side(band + 1, detail::kStretchCodes / band);
  }
  // Stretches that hold two rows, one, or none, of more channels than a band.
  either_side(detail::kNarrowBand + 2, detail::kStretchCodes / 2);
  either_side(detail::kNarrowBand + 1, detail::kStretchCodes);
  return shapes;
}
const std::vector<Shape> kShapes = shapes();

TEST(EncoderPaths, MatchTheOracleOnRandomBlocks) {
  std::mt19937 random(20261218);
  for (const Shape& s : kShapes)
    for (const Mix mix : {Mix::boundaries, Mix::smooth, Mix::noisy})
      expect_every_path_matches_the_oracle(random_block(s.channel_count, s.frame_count, mix, random));
}

TEST(EncoderPaths, WriteNothingForNonPositiveCounts) {
  const std::int16_t offsets[4] = {1, 2, 3, 4};
  const std::int16_t samples[16] = {5, -5, 300, -300, 9, 9, 9, 9, 1000, 2000, 3000, 4000, 0, 0, 0, 0};
  for (const Shape& s : {Shape{0, 4}, Shape{4, 0}, Shape{0, 0}, Shape{-1, 4}, Shape{4, -1}, Shape{-4, -4}})
    for (const detail::CodingPath* path : rows_with_own(&detail::CodingPath::encoder)) {
      Bytes packed(64, kCanary);
      EXPECT_EQ(detail::compress_using(*path, s.channel_count, s.frame_count, samples,
                                       SampleLayout::interleaved(s.channel_count), offsets, packed.data()),
                1u)
          << path->name << ", block " << s.channel_count << " x " << s.frame_count;
      EXPECT_EQ(packed, Bytes(64, kCanary)) << path->name;
    }
}

// Every run of four forms (the keys of the vector paths' shuffle tables)
// starting at every place a code can take in a batch of sixteen, with values
// from each end of each form's range.
TEST(EncoderPaths, MatchTheOracleOnEveryRunOfFourForms) {
  constexpr std::int16_t kOfForm[4][4] = {
      {0, 7, -7, 3}, {8, -127, 127, -8}, {128, -896, 1023, -128}, {1024, -897, 32767, -32768}};
  constexpr int kRuns = 4 * 4 * 4 * 4;
  std::vector<std::int16_t> runs;
  for (int run = 0; run < kRuns; ++run)
    for (int code = 0; code < 4; ++code) runs.push_back(kOfForm[(run >> (2 * code)) & 3][(run + code) % 4]);
  std::mt19937 random(4);
  std::uniform_int_distribution<int> any(-32768, 32767);
  for (const Shape& s : {Shape{1, 1040}, Shape{8, 130}, Shape{42, 25}, Shape{5, 2050}})
    for (std::size_t lead = 0; lead < 16; ++lead) {
      std::vector<std::int16_t> differences(lead, 1);
      differences.insert(differences.end(), runs.begin(), runs.end());
      differences.resize(static_cast<std::size_t>(s.channel_count) * s.frame_count, -1);
      std::vector<std::int16_t> offsets(s.channel_count);
      for (auto& offset : offsets) offset = static_cast<std::int16_t>(any(random));
      expect_every_path_matches_the_oracle(
          block_of_differences(s.channel_count, s.frame_count, offsets, differences));
    }
}

// Every path packs a block in every layout to the stream of the same block
// interleaved, the elements between the samples never read into it: shapes
// that take each way through the encoder (one channel, narrow and wide bands,
// stretches of fewer rows than a band, and of part of a channel).
TEST(EncoderPaths, PackEveryLayoutToTheInterleavedStream) {
  std::mt19937 random(31);
  for (const Shape& s : {Shape{1, 1}, Shape{1, 40}, Shape{3, 17}, Shape{5, 1}, Shape{8, 33}, Shape{13, 160},
                         Shape{6, 2049}, Shape{2, 16385}, Shape{9, 4100}})
    for (const Mix mix : {Mix::boundaries, Mix::smooth}) {
      const Block block = random_block(s.channel_count, s.frame_count, mix, random);
      const std::size_t capacity = compress_capacity(s.channel_count, s.frame_count);
      Bytes expected(capacity, kCanary);
      const std::size_t expected_length = plain::compress(
          s.channel_count, s.frame_count, block.offsets.data(), block.samples.data(), expected.data());
      for (const NamedLayout& layout : sample_layouts(s.channel_count, s.frame_count)) {
        const std::vector<std::int16_t> samples =
            laid_out(block.samples, s.channel_count, s.frame_count, layout.layout, 0x5A5A);
        for (const detail::CodingPath* path : rows_with_own(&detail::CodingPath::encoder)) {
          SCOPED_TRACE(std::string(path->name) + ", block " + shape(block) + ", " + layout.name);
          Bytes packed(capacity, kCanary);
          ASSERT_EQ(detail::compress_using(*path, s.channel_count, s.frame_count, samples.data(),
                                           layout.layout, block.offsets.data(), packed.data()),
                    expected_length);
          ASSERT_EQ(packed, expected);
        }
      }
    }
}

// The benchmark's signal of 42 channels with codes of every form, in blocks
// of 160 and 4096 frames, with offsets of zero and at random.
TEST(EncoderPaths, MatchTheOracleOnTheMixedFormSignal) {
  std::mt19937 random(42);
  std::uniform_int_distribution<int> any(-32768, 32767);
  for (const std::int16_t frames : {std::int16_t{160}, std::int16_t{4096}}) {
    const inputs::Input input = inputs::mixed_form_blocks(frames);
    for (std::size_t b = 0; b < input.blocks.size(); ++b) {
      Block block{input.channel_count, frames, std::vector<std::int16_t>(input.channel_count, 0),
                  input.blocks[b]};
      if (b % 2 == 1)
        for (auto& offset : block.offsets) offset = static_cast<std::int16_t>(any(random));
      expect_every_path_matches_the_oracle(block);
    }
  }
}

// The real recording: 64 interleaved channels, cut into blocks of one second,
// of four (the excerpt's length) and of 4096 frames (when it is that long),
// and taken whole.
void expect_every_path_matches_the_oracle_on(const std::vector<std::int16_t>& recording) {
  constexpr std::int16_t kChannels = kRecordingChannels;
  const auto frames = static_cast<std::int16_t>(recording.size() / kChannels);
  std::mt19937 random(160);
  std::uniform_int_distribution<int> any(-32768, 32767);
  for (const std::int16_t block_frames : {std::int16_t{160}, std::int16_t{640}, std::int16_t{4096}, frames}) {
    for (int first_frame = 0; first_frame + block_frames <= frames; first_frame += block_frames) {
      Block block{kChannels, block_frames, std::vector<std::int16_t>(kChannels, 0), {}};
      if (first_frame % 2 == 1)
        for (auto& offset : block.offsets) offset = static_cast<std::int16_t>(any(random));
      const auto begin = recording.begin() + first_frame * kChannels;
      block.samples.assign(begin, begin + block_frames * kChannels);
      expect_every_path_matches_the_oracle(block);
    }
  }
}

TEST(EncoderPaths, MatchTheOracleOnTheRecording) {
  expect_every_path_matches_the_oracle_on(load_recording_or_excerpt());
}

}  // namespace
}  // namespace ostrevan::test
