// The checked decoder on arbitrary bytes, with the counts and the sizes of the
// caller's buffers taken from the input:
//   channel_count (int16), frame_count (int16), a shape byte, then the stream;
//   shape bits 0-1: `values` exact (0), one element short (1), one longer (2, 3);
//   shape bit 2: `channel_scales` one short; bits 3-7: the first scale's choice.
//
// It must read nothing outside the stream (AddressSanitizer faults at once:
// the stream ends where the input's allocation does) and answer ok exactly
// when the counts are in range, the buffers are long enough and packed_size
// finds the whole stream. On an error `values` keeps every bit; on ok it holds
// the oracle's doubles bit for bit, and the unchecked decoder, given only the
// bytes that packed_size counted, gives the same without reading further.
#include <cstdint>
#include <vector>

#include "codec/packed_stream.h"
#include "fuzz/fuzz_input.h"
#include "oracle/plain_codec.h"

namespace ostrevan::fuzz {
namespace {

// Blocks of more values than this are only checked for the short buffer:
// filling and comparing theirs would slow every run far more than the rare
// input long enough to hold their stream would teach.
constexpr std::size_t kMostValues = std::size_t{1} << 13;

// The caller's `values`: rows holding a pattern no decoder writes, the
// magnitude row (where it fits) zeroed.
std::vector<double> caller_values(std::size_t size, std::size_t codes, std::size_t frames) {
  std::vector<double> values(size);
  for (std::size_t i = 0; i < size; ++i) {
    const std::uint64_t bits = 0xC0DE'0000'0000'0000ull | i;
    std::memcpy(&values[i], &bits, sizeof bits);
  }
  std::fill(values.begin() + static_cast<std::ptrdiff_t>(std::min(codes, size)),
            values.begin() + static_cast<std::ptrdiff_t>(std::min(codes + frames, size)), 0.0);
  return values;
}

void check(FuzzInput& input) {
  const std::int16_t channel_count = input.take_int16();
  const std::int16_t frame_count = input.take_int16();
  const std::uint8_t shape = input.take_byte();
  const std::span<const std::uint8_t> stream = input.take_rest();

  const bool counts_in_range = channel_count >= 0 && frame_count >= 0;
  const StreamExtent extent = packed_size(stream, channel_count, frame_count);
  OSTREVAN_REQUIRE((extent.status == DecodeStatus::counts_out_of_range) == !counts_in_range);
  OSTREVAN_REQUIRE(extent.status != DecodeStatus::buffer_too_small);
  if (extent.status == DecodeStatus::ok) {
    OSTREVAN_REQUIRE(extent.size <= stream.size());
    if (extent.size > 0)  // and not one byte fewer would do
      OSTREVAN_REQUIRE(packed_size(stream.first(extent.size - 1), channel_count, frame_count).status ==
                       DecodeStatus::stream_too_short);
  }
  if (!counts_in_range) {
    std::vector<double> values(4);
    OSTREVAN_REQUIRE(decompress_checked(stream, frame_count, channel_count, values, {}) ==
                     DecodeStatus::counts_out_of_range);
    return;
  }

  const auto channels = static_cast<std::size_t>(channel_count);
  const auto frames = static_cast<std::size_t>(frame_count);
  const std::size_t codes = channels * frames;
  const std::size_t needed_values = codes + frames;
  if (needed_values > kMostValues) {
    std::vector<double> values(16);
    OSTREVAN_REQUIRE(decompress_checked(stream, frame_count, channel_count, values, {}) ==
                     DecodeStatus::buffer_too_small);
    return;
  }

  std::size_t value_size = needed_values;
  if ((shape & 3) == 1 && value_size > 0) value_size -= 1;
  if ((shape & 3) >= 2) value_size += 1;
  const std::size_t scale_size = (shape & 4) && channels > 0 ? channels - 1 : channels;
  const std::vector<float> scales = scales_from(shape >> 3, scale_size);
  const std::vector<double> before = caller_values(value_size, codes, frames);
  std::vector<double> values = before;

  const DecodeStatus status = decompress_checked(stream, frame_count, channel_count, values, scales);
  const bool buffers_long_enough = value_size >= needed_values && scale_size >= channels;
  OSTREVAN_REQUIRE((status == DecodeStatus::ok) ==
                   (buffers_long_enough && extent.status == DecodeStatus::ok));
  if (status != DecodeStatus::ok) {
    OSTREVAN_REQUIRE(status == DecodeStatus::buffer_too_small || status == DecodeStatus::stream_too_short);
    OSTREVAN_REQUIRE(status != DecodeStatus::buffer_too_small || !buffers_long_enough);
    OSTREVAN_REQUIRE(status != DecodeStatus::stream_too_short ||
                     extent.status == DecodeStatus::stream_too_short);
    OSTREVAN_REQUIRE(same_bits(values, before));
    return;
  }

  std::vector<double> oracle = before;
  plain::decompress(stream.data(), frame_count, channel_count, oracle.data(), scales.data());
  OSTREVAN_REQUIRE(same_bits(values, oracle));

  const std::vector<std::uint8_t> measured(stream.begin(),
                                           stream.begin() + static_cast<std::ptrdiff_t>(extent.size));
  std::vector<double> unchecked = before;
  decompress(measured.data(), frame_count, channel_count, unchecked.data(), scales.data());
  OSTREVAN_REQUIRE(same_bits(unchecked, values));
}

}  // namespace
}  // namespace ostrevan::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  ostrevan::fuzz::FuzzInput input(data, size);
  ostrevan::fuzz::check(input);
  return 0;
}
