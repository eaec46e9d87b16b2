// The exported functions as a host calls them: bound by name from the loaded
// library, counts in 32-bit slots, buffers of exactly the caller's minimum.
#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "codec/packed_stream.h"
#include "oracle/plain_codec.h"
#include "support/bytes.h"
#include "support/count_slots.h"
#include "support/guarded_buffer.h"
#include "support/loaded_library.h"
#include "support/random_blocks.h"
#include "support/stream_case_checks.h"
#include "support/stream_cases.h"

namespace ostrevan::test {
namespace {

// Drives the loaded library's encoder and decoder through the stored stream cases and through
// blocks built from fixed seeds, so a failing block comes back on the next run. The stored cases
// go through an adapter that fits the library to the shared checks. The other tests call the
// library directly, because they need control of the raw count slots or of the page behind a
// buffer. There the plain codec supplies the expected result or the input stream, so neither
// direction is judged by the library's other half.
constexpr std::uint8_t kCanary = 0xA5;
// Exactly representable in binary and not zero, so == is reliable and a stray write of 0.0 shows.
constexpr double kUntouched = -1234.5;

// The loaded library's two exports as the stream case checks take them
// (support/stream_case_checks.h): each count in its 32-bit slot, as a host
// passes it.
struct ExportedCodec {
  // Borrowed, not owned: the LoadedLibrary must outlive the adapter, as the local in each test
  // does.
  const LoadedLibrary& library;

  std::size_t compress(std::int16_t channel_count, std::int16_t frame_count, const std::int16_t* offsets,
                       const std::int16_t* samples, std::uint8_t* packed) const {
    // If the library never stored a length, -1 would turn into the largest std::size_t below and
    // match no real length.
    std::int32_t length = -1;
    // Going through uint16_t keeps the upper half of the slot zero: a count of -1 travels as
    // 0x0000FFFF, not sign-extended to 0xFFFFFFFF.
    library.compress(static_cast<std::uint16_t>(channel_count), static_cast<std::uint16_t>(frame_count),
                     &length, offsets, samples, packed);
    return static_cast<std::size_t>(length);
  }
  // Frames come before channels here, the reverse of compress. Both are int16_t, so the compiler
  // would not notice a swap.
  void decompress(const std::uint8_t* packed, std::int16_t frame_count, std::int16_t channel_count,
                  double* values, const float* scales) const {
    library.decompress(packed, static_cast<std::uint16_t>(frame_count),
                       static_cast<std::uint16_t>(channel_count), values, scales);
  }
};

class ExportedEncoderCase : public testing::TestWithParam<EncoderCase> {};

TEST_P(ExportedEncoderCase, WritesTheStreamAndDecodesBack) {
  LoadedLibrary library;
  expect_the_encoder_case(ExportedCodec{library}, GetParam());
}

// Each case becomes a test of its own, so one failing stream does not hide the rest.
INSTANTIATE_TEST_SUITE_P(Streams, ExportedEncoderCase, testing::ValuesIn(encoder_cases()));

class ExportedDecoderCase : public testing::TestWithParam<DecoderCase> {};

TEST_P(ExportedDecoderCase, GivesTheDoublesBitForBit) {
  LoadedLibrary library;
  expect_the_decoder_case(ExportedCodec{library}, GetParam());
}

INSTANTIATE_TEST_SUITE_P(Streams, ExportedDecoderCase, testing::ValuesIn(decoder_cases()));

// Encoding and decoding back can't reach these streams, so they need cases of their own.
TEST(ExportedDecoder, ReadsStreamsTheWriterNeverProduces) {
  LoadedLibrary library;
  expect_the_reader_only_cases(ExportedCodec{library});
}

// The library gets the full slots while the expected result is worked out from the 16-bit counts,
// so any use of the upper half shows as a difference. A slot of 0xABCD0002, for example, must
// count as 2.
TEST(ExportedEncoder, ReadsOnlyTheLowHalfOfEachCountSlot) {
  LoadedLibrary library;
  std::mt19937 random(7);
  for (const CountSlots& slots : kCountSlots) {
    SCOPED_TRACE(testing::Message() << std::hex << "slots 0x" << slots.channel_slot << ", 0x"
                                    << slots.frame_slot);
    std::int32_t length = -1;
    if (code_count(slots.channel_count, slots.frame_count) == 0) {
      // No sample or offset is read: both point at a page that may not be touched.
      GuardedBuffer nothing(0);
      const auto* untouchable = reinterpret_cast<const std::int16_t*>(nothing.data());
      Bytes packed(16, kCanary);
      library.compress(slots.channel_slot, slots.frame_slot, &length, untouchable, untouchable,
                       packed.data());
      // The reported length is one more than the bytes in the stream: a 7-byte stream gives 8, an
      // empty one gives 1.
      EXPECT_EQ(length, 1);
      EXPECT_EQ(packed, Bytes(16, kCanary));
      continue;
    }
    const Block block = random_block(random, slots.channel_count, slots.frame_count);
    const std::size_t capacity = compress_capacity(slots.channel_count, slots.frame_count);
    // Both buffers start with the same fill, so comparing them over the whole capacity also covers
    // the bytes after the stream's end.
    Bytes packed(capacity, kCanary);
    Bytes expected(capacity, kCanary);
    library.compress(slots.channel_slot, slots.frame_slot, &length, block.offsets.data(),
                     block.samples.data(), packed.data());
    // This call also fills expected, so it has to run before the buffers are compared.
    EXPECT_EQ(length, plain::compress(slots.channel_count, slots.frame_count, block.offsets.data(),
                                      block.samples.data(), expected.data()));
    EXPECT_EQ(packed, expected);
  }
}

TEST(ExportedDecoder, ReadsOnlyTheLowHalfOfEachCountSlot) {
  LoadedLibrary library;
  std::mt19937 random(8);
  for (const CountSlots& slots : kCountSlots) {
    // The decoder takes the frame count first: swap the roles of the slots.
    SCOPED_TRACE(testing::Message() << std::hex << "slots 0x" << slots.frame_slot << ", 0x"
                                    << slots.channel_slot);
    const std::int16_t channels = slots.channel_count;
    const std::int16_t frames = slots.frame_count;
    // Zero channels with a positive frame count does not belong here: the output still has its
    // magnitude row, one value per frame.
    if (frames <= 0 || channels < 0) {
      // Nothing to decode: the stream points at a page that may not be touched
      // and every element a host might have passed keeps its value.
      GuardedBuffer nothing(0);
      std::vector<double> values(64, kUntouched);
      const std::vector<float> scales(64, 1.0f);
      library.decompress(nothing.data(), slots.frame_slot, slots.channel_slot, values.data(), scales.data());
      EXPECT_EQ(values, std::vector<double>(64, kUntouched));
      continue;
    }
    const Block block = random_block(random, channels, frames);
    Bytes packed(compress_capacity(channels, frames));
    plain::compress(channels, frames, block.offsets.data(), block.samples.data(), packed.data());
    const std::vector<float> scales = random_scales(random, block.offsets.size());
    // One row per channel plus the magnitude row: 2 channels of 3 frames take 9 doubles. The row's
    // contents on entry can affect the result, so it starts at zero, and expected is a copy so
    // that both decoders start alike.
    std::vector<double> values((block.offsets.size() + 1) * static_cast<std::size_t>(frames), 0.0);
    std::vector<double> expected = values;
    library.decompress(packed.data(), slots.frame_slot, slots.channel_slot, values.data(), scales.data());
    plain::decompress(packed.data(), frames, channels, expected.data(), scales.data());
    // Comparing bits lets equal NaNs match and tells -0.0 from 0.0, which == on doubles would not.
    EXPECT_EQ(bit_patterns(values), bit_patterns(expected));
  }
}

// Each stream is cut to its exact size and placed against the no-access page, so reading even one
// byte too many faults.
TEST(ExportedDecoder, NeverReadsPastTheLastExtension) {
  LoadedLibrary library;
  std::mt19937 random(9);
  for (int round = 0; round < 300; ++round) {
    // Both counts are at least 1, giving 1 to 9 channels and 1 to 200 frames, so every round has a
    // first frame to check.
    const auto channels = static_cast<std::int16_t>(1 + random() % 9);
    const auto frames = static_cast<std::int16_t>(1 + random() % 200);
    const Block block = random_block(random, channels, frames);
    Bytes packed(compress_capacity(channels, frames));
    // The length counts one more than the stream holds. Without the -1 the buffer would have a
    // spare byte and an overread of one would go unnoticed.
    const std::size_t size = static_cast<std::size_t>(
        plain::compress(channels, frames, block.offsets.data(), block.samples.data(), packed.data()) - 1);
    // The stream ends where the no-access page begins.
    GuardedBuffer stream(size);
    std::memcpy(stream.data(), packed.data(), size);
    const std::vector<float> scales(block.offsets.size(), 1.0f);
    std::vector<double> values((block.offsets.size() + 1) * static_cast<std::size_t>(frames), 0.0);
    library.decompress(stream.data(), static_cast<std::uint16_t>(frames),
                       static_cast<std::uint16_t>(channels), values.data(), scales.data());
    // Samples are interleaved but values are stored by channel: with 3 frames, channel 1 starts at
    // values[3] and its first sample is samples[1]. With a scale of 1 that value is just the
    // sample less its offset.
    for (std::size_t k = 0; k < block.offsets.size(); ++k)
      ASSERT_EQ(values[k * static_cast<std::size_t>(frames)],
                wrapping_sub(block.samples[k], block.offsets[k]));
  }
}

}  // namespace
}  // namespace ostrevan::test
