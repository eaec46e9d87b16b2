// The checked decoder on arbitrary bytes, with the counts and the sizes of the
// caller's buffers taken from the input:
//   channel_count (int16), frame_count (int16), a shape byte, then the stream;
//   shape bits 0-1: `values` exact (0), one element short (1), one longer (2, 3);
//   shape bit 2: `channel_scales` one short; bits 3-7: the first scale's choice.
//
// It must read nothing outside the stream (AddressSanitizer faults at once:
// the stream ends where the input's allocation does) and answer ok exactly
// when the counts are in range, the buffers are long enough and packed_size
// finds the whole stream. On an argument error the output keeps every bit; on
// a short stream the values of the counts are zeros and the rest keeps every
// bit; on ok it holds the oracle's doubles bit for bit, and the unchecked
// decoder, given only the bytes that packed_size counted, gives the same
// without reading further. The same stream decoded without the magnitude row
// gives the first K x F of those doubles, and decoded to samples, the oracle's
// running values.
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

// The caller's `values`: a pattern that no decoder writes, in the magnitude
// row too, which the checked decoder zeroes itself.
std::vector<double> caller_values(std::size_t size) {
  std::vector<double> values(size);
  for (std::size_t i = 0; i < size; ++i) {
    const std::uint64_t bits = 0xC0DE'0000'0000'0000ull | i;
    std::memcpy(&values[i], &bits, sizeof bits);
  }
  return values;
}

// The output of an error: zeros where the counts' values go when the stream
// was short, every other element as it was.
template <class T>
bool left_as_an_error_leaves(std::span<const T> output, std::span<const T> before, Status status,
                             std::size_t counted) {
  std::vector<T> expected(before.begin(), before.end());
  if (status == Status::stream_too_short) std::fill_n(expected.begin(), counted, T{0});
  return output.size() == expected.size() &&
         (expected.empty() || std::memcmp(output.data(), expected.data(), output.size_bytes()) == 0);
}

void check_samples(std::span<const std::uint8_t> stream, int channel_count, int frame_count,
                   std::span<const double> running_values, Status expected) {
  const auto channels = static_cast<std::size_t>(channel_count);
  const auto frames = static_cast<std::size_t>(frame_count);
  std::vector<std::int16_t> samples(channels * frames, std::int16_t{-12345});
  const std::vector<std::int16_t> before = samples;
  const Status status = decompress_samples(channel_count, frame_count, stream, {}, samples,
                                           SampleLayout::interleaved(channel_count));
  OSTREVAN_REQUIRE(status == expected);
  if (status != Status::ok) {
    OSTREVAN_REQUIRE(left_as_an_error_leaves<std::int16_t>(samples, before, status, samples.size()));
    return;
  }
  for (std::size_t k = 0; k < channels; ++k)
    for (std::size_t f = 0; f < frames; ++f)
      OSTREVAN_REQUIRE(samples[f * channels + k] ==
                       static_cast<std::int16_t>(running_values[k * frames + f]));
}

void check(FuzzInput& input) {
  const int channel_count = input.take_int16();
  const int frame_count = input.take_int16();
  const std::uint8_t shape = input.take_byte();
  const std::span<const std::uint8_t> stream = input.take_rest();

  const bool counts_in_range = channel_count > 0 && frame_count > 0;
  const StreamExtent extent = measure_stream(channel_count, frame_count, stream);
  OSTREVAN_REQUIRE((extent.status == Status::count_out_of_range) == !counts_in_range);
  OSTREVAN_REQUIRE(extent.status != Status::buffer_too_small && extent.status != Status::null_pointer);
  if (extent.status == Status::ok) {
    OSTREVAN_REQUIRE(extent.size <= stream.size());
    OSTREVAN_REQUIRE(measure_stream(channel_count, frame_count, stream.first(extent.size - 1)).status ==
                     Status::stream_too_short);  // and not one byte fewer would do
  }
  if (!counts_in_range) {
    std::vector<double> values(4);
    OSTREVAN_REQUIRE(decompress_values(channel_count, frame_count, stream, {}, values) ==
                     Status::count_out_of_range);
    std::vector<std::int16_t> samples(4);
    OSTREVAN_REQUIRE(decompress_samples(channel_count, frame_count, stream, {}, samples,
                                        SampleLayout::interleaved(channel_count)) ==
                     Status::count_out_of_range);
    return;
  }

  const auto channels = static_cast<std::size_t>(channel_count);
  const auto frames = static_cast<std::size_t>(frame_count);
  const std::size_t codes = channels * frames;
  const std::size_t needed_values = codes + frames;
  if (needed_values > kMostValues) {
    std::vector<double> values(16);
    OSTREVAN_REQUIRE(decompress_values(channel_count, frame_count, stream, {}, values) ==
                     Status::buffer_too_small);
    return;
  }

  std::size_t value_size = needed_values;
  if ((shape & 3) == 1) value_size -= 1;
  if ((shape & 3) >= 2) value_size += 1;
  const std::size_t scale_size = (shape & 4) ? channels - 1 : channels;
  const std::vector<float> scales = scales_from(shape >> 3, scale_size);
  const std::vector<double> before = caller_values(value_size);
  std::vector<double> values = before;

  const Status status = decompress_values(channel_count, frame_count, stream, scales, values);
  const bool buffers_long_enough = value_size >= needed_values && scale_size >= channels;
  OSTREVAN_REQUIRE((status == Status::ok) == (buffers_long_enough && extent.status == Status::ok));
  if (status != Status::ok) {
    OSTREVAN_REQUIRE(status == Status::buffer_too_small || status == Status::stream_too_short);
    OSTREVAN_REQUIRE(status != Status::buffer_too_small || !buffers_long_enough);
    OSTREVAN_REQUIRE(status != Status::stream_too_short ||
                     (buffers_long_enough && extent.status == Status::stream_too_short));
    OSTREVAN_REQUIRE(left_as_an_error_leaves<double>(values, before, status, needed_values));
    if (status == Status::stream_too_short) check_samples(stream, channel_count, frame_count, {}, status);
    return;
  }

  std::vector<double> oracle = before;
  std::fill_n(oracle.begin() + static_cast<std::ptrdiff_t>(codes), frames, 0.0);
  const std::vector<double> zeroed_magnitudes = oracle;
  plain::decompress(stream.data(), static_cast<std::int16_t>(frame_count),
                    static_cast<std::int16_t>(channel_count), oracle.data(), scales.data());
  OSTREVAN_REQUIRE(same_bits(values, oracle));

  const std::vector<std::uint8_t> measured(stream.begin(),
                                           stream.begin() + static_cast<std::ptrdiff_t>(extent.size));
  std::vector<double> unchecked = zeroed_magnitudes;
  decompress(measured.data(), static_cast<std::int16_t>(frame_count),
             static_cast<std::int16_t>(channel_count), unchecked.data(), scales.data());
  OSTREVAN_REQUIRE(same_bits(unchecked, values));

  std::vector<double> without_magnitudes(codes);
  OSTREVAN_REQUIRE(decompress_values(channel_count, frame_count, stream, scales, without_magnitudes,
                                     MagnitudeRow::omitted) == Status::ok);
  OSTREVAN_REQUIRE(same_bits(without_magnitudes, std::span(values).first(codes)));

  // With unit scales the doubles are the running values themselves.
  std::vector<double> running_values(needed_values);
  const std::vector<float> unit_scales(channels, 1.0f);
  OSTREVAN_REQUIRE(decompress_values(channel_count, frame_count, stream, unit_scales, running_values) ==
                   Status::ok);
  check_samples(stream, channel_count, frame_count, running_values, Status::ok);
}

}  // namespace
}  // namespace ostrevan::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  ostrevan::fuzz::FuzzInput input(data, size);
  ostrevan::fuzz::check(input);
  return 0;
}
