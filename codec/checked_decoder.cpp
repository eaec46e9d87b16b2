// The checked decoder: packed_size, decompress_values and decompress_samples.
// The decoders read the stream in one pass, each reader bounded by the span
// as well as by the codes left (decoder_blocks.h); a stream that ends early is
// found by the scalar reader at its end, and the output is then zeroed. The
// decoders also give the codes' extent (measured_decoder.h).
#include <algorithm>

#include "codec/checked_arguments.h"
#include "codec/coding_paths.h"
#include "codec/decoder_blocks.h"
#include "codec/extent_scan.h"
#include "codec/floating_point_environment.h"
#include "codec/measured_decoder.h"
#include "codec/packed_stream.h"

namespace ostrevan {
namespace detail {

StreamExtent packed_size_using(const CodingPath& path, std::span<const std::uint8_t> packed,
                               int channel_count, int frame_count) noexcept {
  if (!counts_in_range(channel_count, frame_count)) return {Status::count_out_of_range, 0};
  return path.scan_extent(packed.data(), packed.size(), checked_code_count(channel_count, frame_count));
}

}  // namespace detail

StreamExtent packed_size(std::span<const std::uint8_t> packed, int channel_count, int frame_count) noexcept {
  return detail::packed_size_using(detail::chosen_coding_path(), packed, channel_count, frame_count);
}

namespace detail {

StreamExtent decompress_values_measured(std::span<const std::uint8_t> packed, int channel_count,
                                        int frame_count, std::span<const float> channel_scales,
                                        std::span<double> values, MagnitudeRow magnitude_row) noexcept {
  // As decompress: the same bits whatever the caller's environment (denormals-
  // are-zero alone would read a subnormal scale as 0).
  const DefaultFloatingPointEnvironment environment;
  if (!counts_in_range(channel_count, frame_count)) return {Status::count_out_of_range, 0};
  const auto channels = static_cast<std::size_t>(channel_count);
  const auto frames = static_cast<std::size_t>(frame_count);
  const std::size_t codes = channels * frames;
  const std::size_t value_count = magnitude_row == MagnitudeRow::included ? codes + frames : codes;
  if (channel_scales.size() < channels || values.size() < value_count) return {Status::buffer_too_small, 0};
  if (magnitude_row == MagnitudeRow::included) std::fill_n(values.data() + codes, frames, 0.0);
  const StreamExtent extent = chosen_coding_path().decode_values(
      packed, channels, frames, channel_scales.data(), values.data(), magnitude_row);
  // The stream ended early: what was decoded before is no result.
  if (extent.status != Status::ok) std::fill_n(values.data(), value_count, 0.0);
  return extent;
}

StreamExtent decompress_samples_measured(std::span<const std::uint8_t> packed, int channel_count,
                                         int frame_count, std::span<const std::int16_t> channel_offsets,
                                         std::span<std::int16_t> samples) noexcept {
  if (!counts_in_range(channel_count, frame_count)) return {Status::count_out_of_range, 0};
  const auto channels = static_cast<std::size_t>(channel_count);
  const auto frames = static_cast<std::size_t>(frame_count);
  const std::size_t codes = channels * frames;
  const bool offsets_fit = channel_offsets.empty() || channel_offsets.size() >= channels;
  if (!offsets_fit || samples.size() < codes) return {Status::buffer_too_small, 0};
  const StreamExtent extent = chosen_coding_path().decode_samples(
      packed, channels, frames, channel_offsets.empty() ? nullptr : channel_offsets.data(), samples.data(),
      SampleLayout::interleaved(channel_count));
  if (extent.status != Status::ok) std::fill_n(samples.data(), codes, std::int16_t{0});
  return extent;
}

}  // namespace detail

Status decompress_values(std::span<const std::uint8_t> packed, int channel_count, int frame_count,
                         std::span<const float> channel_scales, std::span<double> values,
                         MagnitudeRow magnitude_row) noexcept {
  return detail::decompress_values_measured(packed, channel_count, frame_count, channel_scales, values,
                                            magnitude_row)
      .status;
}

Status decompress_samples(std::span<const std::uint8_t> packed, int channel_count, int frame_count,
                          std::span<const std::int16_t> channel_offsets,
                          std::span<std::int16_t> samples) noexcept {
  return detail::decompress_samples_measured(packed, channel_count, frame_count, channel_offsets, samples)
      .status;
}

}  // namespace ostrevan
