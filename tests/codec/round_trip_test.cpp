// Blocks through the encoder and back through the decoder, checked against the
// plain codec and against what the values must be: (sample - offset) x scale,
// and per frame the root of the sum of squares taken in channel order.
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "codec/packed_stream.h"
#include "oracle/plain_codec.h"
#include "support/bytes.h"
#include "support/random_blocks.h"
#include "support/recording.h"

namespace ostrevan::test {
namespace {

// The values a block must decode to, computed from the samples alone.
std::vector<double> expected_values(const Block& block, const std::vector<float>& scales,
                                    const std::vector<double>& magnitudes_on_entry) {
  // Samples lie frame by frame, f * channels + k, while decoded values lie channel by channel, k *
  // frames + f. With 2 channels and 17 frames, channel 1 of frame 3 is read from index 7 and
  // written to index 20. The frame magnitudes follow all the channel values.
  const auto channels = static_cast<std::size_t>(block.channel_count);
  const auto frames = static_cast<std::size_t>(block.frame_count);
  std::vector<double> values(channels * frames);
  // Each frame's sum starts from the magnitude passed in, not from zero, so the caller must supply
  // one entry per frame.
  std::vector<double> magnitudes = magnitudes_on_entry;
  // Channels form the outer loop, so each frame adds its squares in channel order. Floating-point
  // addition rounds at each step, and another order could change the last bits that the comparison
  // checks.
  for (std::size_t k = 0; k < channels; ++k) {
    for (std::size_t f = 0; f < frames; ++f) {
      const double scaled =
          wrapping_sub(block.samples[f * channels + k], block.offsets[k]) * static_cast<double>(scales[k]);
      values[k * frames + f] = scaled;
      magnitudes[f] = scaled * scaled + magnitudes[f];
    }
  }
  for (double magnitude : magnitudes) values.push_back(std::sqrt(magnitude));
  return values;
}

void expect_round_trip(const Block& block, const std::vector<float>& scales,
                       const std::vector<double>& magnitudes) {
  const std::size_t capacity = compress_capacity(block.channel_count, block.frame_count);
  // Both buffers get the same fill, so comparing them whole also covers the bytes past the
  // stream's end. A byte that only one encoder touched shows up unless it happens to equal the
  // fill.
  Bytes packed(capacity, 0xA5);
  Bytes plain_packed(capacity, 0xA5);
  const std::size_t length = compress(block.channel_count, block.frame_count, block.offsets.data(),
                                      block.samples.data(), packed.data());
  const std::int32_t plain_length =
      plain::compress(block.channel_count, block.frame_count, block.offsets.data(), block.samples.data(),
                      plain_packed.data());
  ASSERT_EQ(length, static_cast<std::size_t>(plain_length));
  ASSERT_EQ(packed, plain_packed) << "streams differ";

  // The tail holds the starting magnitudes on entry and their roots on return, so it must be
  // filled before decoding.
  std::vector<double> values(block.samples.size());
  values.insert(values.end(), magnitudes.begin(), magnitudes.end());
  // The copy has to be taken before the first decoder overwrites its input magnitudes.
  std::vector<double> plain_values = values;
  // Both decoders read the same stream. Their calls take the frame count before the channel count,
  // the reverse of compress, and a swap would still compile because both are 16-bit integers.
  decompress(packed.data(), block.frame_count, block.channel_count, values.data(), scales.data());
  plain::decompress(packed.data(), block.frame_count, block.channel_count, plain_values.data(),
                    scales.data());
  const std::vector<double> expected = expected_values(block, scales, magnitudes);
  // Comparing bit patterns tells 0.0 from -0.0 and allows no rounding tolerance.
  ASSERT_EQ(bit_patterns(values), bit_patterns(expected));
  ASSERT_EQ(bit_patterns(plain_values), bit_patterns(expected));
}

struct Shape {
  std::int16_t channel_count;
  std::int16_t frame_count;
};

class RandomBlockTest : public testing::TestWithParam<Shape> {};

TEST_P(RandomBlockTest, DecodesToTheScaledValuesBitForBit) {
  const Shape shape = GetParam();
  // The seed depends only on the shape, so a failure repeats: 2x17 gives 12345 + 262 + 17 = 12624.
  // The rounds share one generator, so reaching a later round's block means drawing the earlier
  // ones first.
  std::mt19937 random(12345u + static_cast<unsigned>(shape.channel_count) * 131u +
                      static_cast<unsigned>(shape.frame_count));
  for (int round = 0; round < 8; ++round) {
    SCOPED_TRACE(testing::Message() << "round " << round);
    const Block block = random_block(random, shape.channel_count, shape.frame_count);
    expect_round_trip(block, block.scales,
                      random_magnitudes(random, static_cast<std::size_t>(shape.frame_count)));
  }
}

// The largest shape holds 90000 samples, more than a 16-bit count can express. Each shape must
// stay unique, since its test name is built from it.
INSTANTIATE_TEST_SUITE_P(Shapes, RandomBlockTest,
                         testing::Values(Shape{1, 1}, Shape{1, 2}, Shape{1, 3}, Shape{3, 1}, Shape{2, 17},
                                         Shape{7, 33}, Shape{64, 160}, Shape{1, 4099}, Shape{300, 300}),
                         [](const testing::TestParamInfo<Shape>& info) {
                           return std::to_string(info.param.channel_count) + "x" +
                                  std::to_string(info.param.frame_count);
                         });

void expect_every_second_round_trips(const std::vector<std::int16_t>& recording) {
  const std::size_t block_size = static_cast<std::size_t>(kRecordingChannels) * kRecordingFramesPerSecond;
  std::mt19937 random(2024);
  // Only whole blocks are taken, so two and a half seconds give two round trips and the remainder
  // is left out.
  for (std::size_t start = 0; start + block_size <= recording.size(); start += block_size) {
    SCOPED_TRACE(testing::Message() << "block at sample " << start);
    Block block{
        kRecordingChannels, kRecordingFramesPerSecond, std::vector<std::int16_t>(kRecordingChannels),
        std::vector<std::int16_t>(recording.begin() + static_cast<std::ptrdiff_t>(start),
                                  recording.begin() + static_cast<std::ptrdiff_t>(start + block_size)),
        std::vector<float>(kRecordingChannels, 0.1f)};
    // The remainder 0 to 200 becomes an offset from -100 to 100. The cast to int comes before the
    // subtraction, which would otherwise wrap in unsigned arithmetic.
    for (auto& offset : block.offsets)
      offset = static_cast<std::int16_t>(static_cast<int>(random() % 201) - 100);
    expect_round_trip(block, block.scales, std::vector<double>(kRecordingFramesPerSecond, 0.0));
  }
}

TEST(RecordingTest, EverySecondDecodesToItsSamplesLessOffsets) {
  expect_every_second_round_trips(load_recording_or_excerpt());
}

}  // namespace
}  // namespace ostrevan::test
