// The stream cases (docs/FORMAT.md's vectors) through any API with the two
// plain calls, so that the C++ API and the loaded library are held to the
// same vectors by the same checks. As in concurrency/workload.h, Codec is
// anything with the calls as const members, counts as the C++ API takes them:
//   std::size_t compress(channel_count, frame_count, offsets, samples, packed)
//   void decompress(packed, frame_count, channel_count, values, scales)
// returning and taking what the C++ API does.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "codec/packed_stream.h"
#include "support/bytes.h"
#include "support/guarded_buffer.h"
#include "support/stream_cases.h"

namespace ostrevan::test {

// The stream's bytes, the reported length one more, and the byte at the last
// counted position and after it untouched; decoded back at scale 1, the
// samples less their offsets.
template <class Codec>
void expect_the_encoder_case(const Codec& codec, const EncoderCase& c) {
  constexpr std::uint8_t kCanary = 0xA5;
  Bytes packed(compress_capacity(c.channel_count, c.frame_count), kCanary);
  const std::size_t length =
      codec.compress(c.channel_count, c.frame_count, c.offsets.data(), c.samples.data(), packed.data());
  ASSERT_EQ(length, c.stream.size() + 1);
  EXPECT_EQ(hex(packed.data(), c.stream.size()), hex(c.stream));
  for (std::size_t i = c.stream.size(); i < packed.size(); ++i) ASSERT_EQ(packed[i], kCanary) << "byte " << i;

  const auto channels = static_cast<std::size_t>(c.channel_count);
  const auto frames = static_cast<std::size_t>(c.frame_count);
  std::vector<double> values((channels + 1) * frames, 0.0);
  const std::vector<float> scales(channels, 1.0f);
  codec.decompress(c.stream.data(), c.frame_count, c.channel_count, values.data(), scales.data());
  for (std::size_t k = 0; k < channels; ++k)
    for (std::size_t f = 0; f < frames; ++f)
      EXPECT_EQ(values[k * frames + f], wrapping_sub(c.samples[f * channels + k], c.offsets[k]))
          << "channel " << k << " frame " << f;
}

// The doubles bit for bit, from a stream that ends where a page that may not
// be touched begins.
template <class Codec>
void expect_the_decoder_case(const Codec& codec, const DecoderCase& c) {
  std::vector<double> values(c.values.size() - c.magnitudes_on_entry.size(), -1234.5);
  values.insert(values.end(), c.magnitudes_on_entry.begin(), c.magnitudes_on_entry.end());
  GuardedBuffer stream(c.stream.size());
  if (!c.stream.empty()) std::memcpy(stream.data(), c.stream.data(), c.stream.size());
  codec.decompress(stream.data(), c.frame_count, c.channel_count, values.data(), c.scales.data());
  EXPECT_EQ(bit_patterns(values), bit_patterns(c.values)) << "got\n"
                                                          << bits(values) << "want\n"
                                                          << bits(c.values);
}

// Streams the writer never produces, decoded by the reader's rules.
template <class Codec>
void expect_the_reader_only_cases(const Codec& codec) {
  for (const ReaderOnlyCase& c : reader_only_cases()) {
    const auto frames = static_cast<std::int16_t>(c.values.size());
    std::vector<double> values(2 * c.values.size(), 0.0);
    const float scale = 1.0f;
    codec.decompress(c.stream.data(), frames, 1, values.data(), &scale);
    values.resize(c.values.size());
    EXPECT_EQ(values, c.values) << "stream " << hex(c.stream);
  }
}

}  // namespace ostrevan::test
