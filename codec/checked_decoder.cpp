// The checked decoder: measure_stream, decompress_values and decompress_samples.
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

StreamExtent measure_stream_using(const CodingPath& path, int channel_count, int frame_count,
                                  std::span<const std::uint8_t> stream) noexcept {
  if (!counts_in_range(channel_count, frame_count)) return {Status::count_out_of_range, 0};
  return path.scan_extent(stream.data(), stream.size(), checked_code_count(channel_count, frame_count));
}

}  // namespace detail

StreamExtent measure_stream(int channel_count, int frame_count,
                            std::span<const std::uint8_t> stream) noexcept {
  return detail::measure_stream_using(detail::chosen_coding_path(), channel_count, frame_count, stream);
}

namespace detail {

StreamExtent decompress_values_measured(int channel_count, int frame_count,
                                        std::span<const std::uint8_t> stream,
                                        std::span<const float> channel_scales, std::span<double> values,
                                        MagnitudeRow magnitude_row) noexcept {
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
      stream, channels, frames, channel_scales.data(), values.data(), magnitude_row);
  // The stream ended early: what was decoded before is no result.
  if (extent.status != Status::ok) std::fill_n(values.data(), value_count, 0.0);
  return extent;
}

StreamExtent decompress_samples_measured(int channel_count, int frame_count,
                                         std::span<const std::uint8_t> stream,
                                         std::span<const std::int16_t> channel_offsets,
                                         std::span<std::int16_t> samples, SampleLayout layout) noexcept {
  if (!counts_in_range(channel_count, frame_count)) return {Status::count_out_of_range, 0};
  const auto channels = static_cast<std::size_t>(channel_count);
  const auto frames = static_cast<std::size_t>(frame_count);
  if (!layout_valid(channels, frames, layout)) return {Status::bad_layout, 0};
  const bool offsets_fit = channel_offsets.empty() || channel_offsets.size() >= channels;
  if (!offsets_fit || samples.size() < elements_spanned(channels, frames, layout))
    return {Status::buffer_too_small, 0};
  const StreamExtent extent = chosen_coding_path().decode_samples(
      stream, channels, frames, channel_offsets.empty() ? nullptr : channel_offsets.data(), samples.data(),
      layout);
  // The stream ended early: the block's samples are zeroed, and the elements
  // between them, which are not the block's, keep what they held.
  if (extent.status != Status::ok)
    for (std::size_t k = 0; k < channels; ++k)
      for (std::size_t f = 0; f < frames; ++f)
        samples[k * layout.channel_stride + f * layout.frame_stride] = 0;
  return extent;
}

}  // namespace detail

Status decompress_values(int channel_count, int frame_count, std::span<const std::uint8_t> stream,
                         std::span<const float> channel_scales, std::span<double> values,
                         MagnitudeRow magnitude_row) noexcept {
  return detail::decompress_values_measured(channel_count, frame_count, stream, channel_scales, values,
                                            magnitude_row)
      .status;
}

Status decompress_samples(int channel_count, int frame_count, std::span<const std::uint8_t> stream,
                          std::span<const std::int16_t> channel_offsets, std::span<std::int16_t> samples,
                          SampleLayout layout) noexcept {
  return detail::decompress_samples_measured(channel_count, frame_count, stream, channel_offsets, samples,
                                             layout)
      .status;
}

}  // namespace ostrevan
