// The codec's C++ API against the stream tables, byte for byte and bit for bit.
#include "support/stream_cases.h"

#include <gtest/gtest.h>

#include "codec/packed_stream.h"
#include "support/bytes.h"

namespace ostrevan::test {
namespace {

constexpr std::uint8_t kCanary = 0xA5;

class EncoderCaseTest : public testing::TestWithParam<EncoderCase> {};

TEST_P(EncoderCaseTest, WritesTheStreamAndCountsOneByteMore) {
  const EncoderCase& c = GetParam();
  Bytes packed(compress_capacity(c.channel_count, c.frame_count), kCanary);
  const std::size_t length =
      compress(c.channel_count, c.frame_count, c.offsets.data(), c.samples.data(), packed.data());
  ASSERT_EQ(length, c.stream.size() + 1);
  EXPECT_EQ(hex(packed.data(), c.stream.size()), hex(c.stream));
  for (std::size_t i = c.stream.size(); i < packed.size(); ++i) ASSERT_EQ(packed[i], kCanary) << "byte " << i;
}

TEST_P(EncoderCaseTest, DecodesBackToTheValues) {
  const EncoderCase& c = GetParam();
  const auto channels = static_cast<std::size_t>(c.channel_count);
  const auto frames = static_cast<std::size_t>(c.frame_count);
  std::vector<double> values((channels + 1) * frames, 0.0);
  const std::vector<float> scales(channels, 1.0f);
  decompress(c.stream.data(), c.frame_count, c.channel_count, values.data(), scales.data());
  for (std::size_t k = 0; k < channels; ++k)
    for (std::size_t f = 0; f < frames; ++f)
      EXPECT_EQ(values[k * frames + f], wrapping_sub(c.samples[f * channels + k], c.offsets[k]))
          << "channel " << k << " frame " << f;
}

INSTANTIATE_TEST_SUITE_P(Streams, EncoderCaseTest, testing::ValuesIn(encoder_cases()));

class DecoderCaseTest : public testing::TestWithParam<DecoderCase> {};

TEST_P(DecoderCaseTest, GivesTheDoublesBitForBit) {
  const DecoderCase& c = GetParam();
  std::vector<double> values(c.values.size() - c.magnitudes_on_entry.size(), -1.0);
  values.insert(values.end(), c.magnitudes_on_entry.begin(), c.magnitudes_on_entry.end());
  decompress(c.stream.data(), c.frame_count, c.channel_count, values.data(), c.scales.data());
  EXPECT_EQ(bit_patterns(values), bit_patterns(c.values)) << "got\n"
                                                          << bits(values) << "want\n"
                                                          << bits(c.values);
}

INSTANTIATE_TEST_SUITE_P(Streams, DecoderCaseTest, testing::ValuesIn(decoder_cases()));

TEST(ReaderOnlyStreams, DecodeByTheReadersRules) {
  for (const ReaderOnlyCase& c : reader_only_cases()) {
    const auto frames = static_cast<std::int16_t>(c.values.size());
    std::vector<double> values(2 * c.values.size(), 0.0);
    const float scale = 1.0f;
    decompress(c.stream.data(), frames, 1, values.data(), &scale);
    values.resize(c.values.size());
    EXPECT_EQ(values, c.values) << "stream " << hex(c.stream);
  }
}

}  // namespace
}  // namespace ostrevan::test
