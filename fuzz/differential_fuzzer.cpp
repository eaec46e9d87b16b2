// The library against the oracle, bit for bit. The input is a block (read as
// fuzz_input.h's take_block says) and, read again from its start, a stream
// for the same counts. Both encoders must give the same stream and reported
// length for the block; both decoders the same doubles for that stream and,
// when the input holds a whole stream for the counts, for the input itself,
// starting from a magnitude row that already holds values (negative, huge,
// infinite and NaN among them). Each row of the codec's dispatch table that
// runs here is held to the oracle in the same way, and its extent scan to
// packed_size.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "codec/coding_paths.h"
#include "codec/packed_stream.h"
#include "fuzz/fuzz_input.h"
#include "oracle/plain_codec.h"

namespace ostrevan::fuzz {
namespace {

// The caller's `values`: rows holding a pattern no decoder writes, the
// magnitude row what the choice picks from doubles that are awkward to add to.
std::vector<double> caller_values(std::size_t codes, std::size_t frames, std::uint8_t choice) {
  // The NaN is the default one, for the reason fuzz_input.h gives at scale_from.
  static constexpr double kMagnitudesOnEntry[] = {0.0,    9.0,      -100.0,    -0.0, 1e308,
                                                  -1e308, HUGE_VAL, -HUGE_VAL, -NAN, 5e-324};
  std::vector<double> values(codes + frames);
  for (std::size_t i = 0; i < codes; ++i) {
    const std::uint64_t bits = 0xC0DE'0000'0000'0000ull | i;
    std::memcpy(&values[i], &bits, sizeof bits);
  }
  for (std::size_t f = 0; f < frames; ++f)
    values[codes + f] = choice < 128 ? 0.0 : kMagnitudesOnEntry[(choice + f) % std::size(kMagnitudesOnEntry)];
  return values;
}

void check_decoders(std::span<const std::uint8_t> stream, const FuzzBlock& block, std::uint8_t choice) {
  const std::int16_t channel_count = block.channel_count;
  const std::int16_t frame_count = block.frame_count;
  const auto channels = static_cast<std::size_t>(channel_count);
  const auto frames = static_cast<std::size_t>(frame_count);
  const std::vector<double> before = caller_values(channels * frames, frames, choice);
  std::vector<double> oracle = before;
  plain::decompress(stream.data(), frame_count, channel_count, oracle.data(), block.scales.data());

  std::vector<double> values = before;
  decompress(stream.data(), frame_count, channel_count, values.data(), block.scales.data());
  OSTREVAN_REQUIRE(same_bits(values, oracle));
  if (channel_count > 0 && frame_count > 0) {
    // The checked decoder zeroes the magnitude row itself.
    std::vector<double> zeroed = before;
    std::fill(zeroed.end() - frame_count, zeroed.end(), 0.0);
    std::vector<double> oracle_from_zeros = zeroed;
    plain::decompress(stream.data(), frame_count, channel_count, oracle_from_zeros.data(),
                      block.scales.data());
    values = before;
    OSTREVAN_REQUIRE(decompress_values(channel_count, frame_count, stream, block.scales, values) ==
                     Status::ok);
    OSTREVAN_REQUIRE(same_bits(values, oracle_from_zeros));
  }
  const StreamExtent extent = measure_stream(channel_count, frame_count, stream);
  for (const detail::CodingPath* path : detail::coding_paths()) {
    values = before;
    detail::decompress_using(*path, stream.data(), frame_count, channel_count, values.data(),
                             block.scales.data());
    OSTREVAN_REQUIRE(same_bits(values, oracle));
    const StreamExtent forced = detail::measure_stream_using(*path, channel_count, frame_count, stream);
    OSTREVAN_REQUIRE(forced.status == extent.status && forced.size == extent.size);
  }
}

void check(const std::uint8_t* data, std::size_t size) {
  FuzzInput input(data, size);
  const FuzzBlock block = take_block(input);
  const std::int16_t channel_count = block.channel_count;
  const std::int16_t frame_count = block.frame_count;
  const std::uint8_t magnitude_choice = size > 2 ? data[2] : 0;  // the scale choice byte, used again

  const std::size_t capacity = compress_capacity(channel_count, frame_count);
  std::vector<std::uint8_t> oracle_packed(capacity);
  const auto expected_length = static_cast<std::size_t>(plain::compress(
      channel_count, frame_count, block.offsets.data(), block.samples.data(), oracle_packed.data()));
  // Exactly the stream's size, so that a decoder reading on faults.
  const std::vector<std::uint8_t> expected(
      oracle_packed.begin(), oracle_packed.begin() + static_cast<std::ptrdiff_t>(expected_length - 1));

  std::vector<std::uint8_t> packed(capacity);
  const std::size_t length =
      compress(channel_count, frame_count, block.offsets.data(), block.samples.data(), packed.data());
  OSTREVAN_REQUIRE(length == expected_length);
  OSTREVAN_REQUIRE(std::equal(expected.begin(), expected.end(), packed.begin()));
  for (const detail::CodingPath* path : detail::coding_paths()) {
    std::vector<std::uint8_t> forced(capacity);
    const std::size_t forced_length =
        detail::compress_using(*path, channel_count, frame_count, block.samples.data(),
                               SampleLayout::interleaved(channel_count), block.offsets.data(), forced.data());
    OSTREVAN_REQUIRE(forced_length == expected_length);
    OSTREVAN_REQUIRE(std::equal(expected.begin(), expected.end(), forced.begin()));
  }

  if (channel_count < 0 || frame_count < 0) return;
  check_decoders(expected, block, magnitude_choice);
  const std::span<const std::uint8_t> input_as_stream(data, size);
  const bool whole_stream = channel_count == 0 || frame_count == 0 ||
                            measure_stream(channel_count, frame_count, input_as_stream).status == Status::ok;
  if (whole_stream) check_decoders(input_as_stream, block, magnitude_choice);
}

}  // namespace
}  // namespace ostrevan::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  ostrevan::fuzz::check(data, size);
  return 0;
}
