// The codec's C++ API against the stream tables, byte for byte and bit for
// bit; library/exported_cases_test.cpp holds the loaded library to the same.
#include "support/stream_cases.h"

#include <gtest/gtest.h>

#include "codec/packed_stream.h"
#include "support/stream_case_checks.h"

namespace ostrevan::test {
namespace {

// Wraps the free functions in an object, the form in which the shared case checks take a codec. It
// has no state, so each test can pass a temporary.
struct CppCodec {
  std::size_t compress(std::int16_t channel_count, std::int16_t frame_count, const std::int16_t* offsets,
                       const std::int16_t* samples, std::uint8_t* packed) const {
    // The namespace qualifier is needed: inside the struct the plain name finds this member first,
    // which would call itself without end.
    return ostrevan::compress(channel_count, frame_count, offsets, samples, packed);
  }
  void decompress(const std::uint8_t* packed, std::int16_t frame_count, std::int16_t channel_count,
                  double* values, const float* scales) const {
    ostrevan::decompress(packed, frame_count, channel_count, values, scales);
  }
};

class EncoderCaseTest : public testing::TestWithParam<EncoderCase> {};

TEST_P(EncoderCaseTest, WritesTheStreamAndDecodesBack) { expect_the_encoder_case(CppCodec{}, GetParam()); }

// Each table entry becomes a test of its own, so one failing stream does not keep the others from
// running.
INSTANTIATE_TEST_SUITE_P(Streams, EncoderCaseTest, testing::ValuesIn(encoder_cases()));

class DecoderCaseTest : public testing::TestWithParam<DecoderCase> {};

TEST_P(DecoderCaseTest, GivesTheDoublesBitForBit) { expect_the_decoder_case(CppCodec{}, GetParam()); }

INSTANTIATE_TEST_SUITE_P(Streams, DecoderCaseTest, testing::ValuesIn(decoder_cases()));

// These cases run as a single test, with the codec as the only argument.
TEST(ReaderOnlyStreams, DecodeByTheReadersRules) { expect_the_reader_only_cases(CppCodec{}); }

}  // namespace
}  // namespace ostrevan::test
