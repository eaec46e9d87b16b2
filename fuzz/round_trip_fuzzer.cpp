// Arbitrary samples, offsets and counts (read as fuzz_input.h's take_block
// says) through compress and the checked calls.
//
// compress must write nothing beyond compress_capacity (AddressSanitizer: the
// buffer is exactly that long) and nothing from the reported length - 1 on:
// it runs twice, over buffers filled with two different canaries, and both
// canaries must survive there. packed_size must count reported length - 1
// bytes, and decompress_values, given exactly those, must say ok and give
// every value as (sample - offset) x scale exactly and each frame's magnitude
// as the root of the sum of its squares in channel order. compress_checked,
// given exactly stream_bound bytes, must write the same stream and report
// its length; decompress_samples must give every sample back.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "codec/packed_stream.h"
#include "fuzz/fuzz_input.h"

namespace ostrevan::fuzz {
namespace {

std::uint64_t bits_of(double value) {
  std::uint64_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  return bits;
}

// Packs the block into a buffer of exactly compress_capacity bytes of `canary`
// and checks that the canary is left from the last counted byte on.
std::vector<std::uint8_t> pack(const FuzzBlock& block, std::uint8_t canary) {
  std::vector<std::uint8_t> packed(compress_capacity(block.channel_count, block.frame_count), canary);
  const std::size_t length = compress(block.channel_count, block.frame_count, block.offsets.data(),
                                      block.samples.data(), packed.data());
  OSTREVAN_REQUIRE(length >= 1 && length <= packed.size());
  OSTREVAN_REQUIRE(std::all_of(packed.begin() + static_cast<std::ptrdiff_t>(length - 1), packed.end(),
                               [canary](std::uint8_t byte) { return byte == canary; }));
  // A copy of exactly the stream's size, so that a decoder reading on faults.
  return {packed.begin(), packed.begin() + static_cast<std::ptrdiff_t>(length - 1)};
}

void check(FuzzInput& input) {
  const FuzzBlock block = take_block(input);
  const std::int16_t channel_count = block.channel_count;
  const std::int16_t frame_count = block.frame_count;
  const std::vector<std::uint8_t> stream = pack(block, 0xA5);
  OSTREVAN_REQUIRE(pack(block, 0x5A) == stream);

  if (channel_count <= 0 || frame_count <= 0) {
    OSTREVAN_REQUIRE(stream.empty());
    OSTREVAN_REQUIRE(decompress_values(channel_count, frame_count, stream, {}, {}) ==
                     Status::count_out_of_range);
    OSTREVAN_REQUIRE(
        compress_checked(channel_count, frame_count, {}, SampleLayout::interleaved(channel_count), {}, {})
            .status == Status::count_out_of_range);
    return;
  }
  const StreamExtent extent = measure_stream(channel_count, frame_count, stream);
  OSTREVAN_REQUIRE(extent.status == Status::ok && extent.size == stream.size());

  std::vector<std::uint8_t> checked_stream(stream_bound(channel_count, frame_count));
  const PackResult packed =
      compress_checked(channel_count, frame_count, block.samples, SampleLayout::interleaved(channel_count),
                       block.offsets, checked_stream);
  OSTREVAN_REQUIRE(packed.status == Status::ok && packed.size == stream.size());
  OSTREVAN_REQUIRE(std::equal(stream.begin(), stream.end(), checked_stream.begin()));

  std::vector<std::int16_t> samples(block.samples.size());
  OSTREVAN_REQUIRE(decompress_samples(channel_count, frame_count, stream, block.offsets, samples,
                                      SampleLayout::interleaved(channel_count)) == Status::ok);
  OSTREVAN_REQUIRE(samples == block.samples);

  const auto channels = static_cast<std::size_t>(channel_count);
  const auto frames = static_cast<std::size_t>(frame_count);
  std::vector<double> values((channels + 1) * frames, -1.0);
  OSTREVAN_REQUIRE(decompress_values(channel_count, frame_count, stream, block.scales, values) == Status::ok);
  for (std::size_t f = 0; f < frames; ++f) {
    double sum_of_squares = 0.0;
    for (std::size_t k = 0; k < channels; ++k) {
      const std::int16_t value = wrapping_sub(block.samples[f * channels + k], block.offsets[k]);
      const double scaled = static_cast<double>(value) * static_cast<double>(block.scales[k]);
      OSTREVAN_REQUIRE(bits_of(values[k * frames + f]) == bits_of(scaled));
      sum_of_squares = scaled * scaled + sum_of_squares;
    }
    OSTREVAN_REQUIRE(bits_of(values[channels * frames + f]) == bits_of(std::sqrt(sum_of_squares)));
  }
}

}  // namespace
}  // namespace ostrevan::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  ostrevan::fuzz::FuzzInput input(data, size);
  ostrevan::fuzz::check(input);
  return 0;
}
