// The checked decoder: packed_size, decompress_values and decompress_samples.
// The extent scan runs first, so that decoding starts only on a stream that
// holds every code.
#include <algorithm>

#include "codec/checked_arguments.h"
#include "codec/coding_paths.h"
#include "codec/decoder_blocks.h"
#include "codec/extent_scan.h"
#include "codec/floating_point_environment.h"
#include "codec/packed_stream.h"

namespace ostrevan {
namespace detail {

StreamExtent finish_extent_scan(const std::uint8_t* in, std::size_t size, std::size_t codes,
                                ScanPosition from) noexcept {
  std::size_t position = from.bytes;
  for (std::size_t code = from.codes; code < codes; code += 2) {
    if (position >= size) return {Status::stream_too_short, 0};
    const std::uint8_t code_byte = in[position++];
    const bool second_code = code + 1 < codes;
    const int escapes = ((code_byte >> 4) == kEscape) + (second_code && (code_byte & 0x0F) == kEscape);
    for (int escape = 0; escape < escapes; ++escape) {
      if (position >= size) return {Status::stream_too_short, 0};
      position += static_cast<std::size_t>(extension_length(in[position]));
      if (position > size) return {Status::stream_too_short, 0};
    }
  }
  return {Status::ok, position};
}

StreamExtent scan_extent_portable(const std::uint8_t* in, std::size_t size, std::size_t codes) noexcept {
  return finish_extent_scan(in, size, codes, {0, 0});
}

StreamExtent packed_size_using(const CodingPath& path, std::span<const std::uint8_t> packed, int channel_count,
                               int frame_count) noexcept {
  if (!counts_in_range(channel_count, frame_count)) return {Status::count_out_of_range, 0};
  return path.scan_extent(packed.data(), packed.size(), checked_code_count(channel_count, frame_count));
}

}  // namespace detail

namespace {

// Calls store(code index, running value) for each of the `codes` codes of a
// stream already measured, in code order.
template <class Store>
void for_each_running_value(const std::uint8_t* in, std::size_t codes, Store store) noexcept {
  std::int16_t running[detail::kScalarPiece];
  std::int16_t running_value = 0;
  for (std::size_t code = 0; code < codes;) {
    const detail::ParsedWindow piece = detail::read_scalar_piece(in, codes - code, running_value, running);
    for (std::size_t i = 0; i < piece.codes; ++i) store(code + i, running[i]);
    in += piece.bytes;
    code += piece.codes;
  }
}

}  // namespace

StreamExtent packed_size(std::span<const std::uint8_t> packed, int channel_count, int frame_count) noexcept {
  return detail::packed_size_using(detail::best_coding_path(), packed, channel_count, frame_count);
}

Status decompress_values(std::span<const std::uint8_t> packed, int channel_count, int frame_count,
                         std::span<const float> channel_scales, std::span<double> values,
                         MagnitudeRow magnitude_row) noexcept {
  // Both ways widen the scales, which denormals-are-zero would read as 0.
  const detail::DefaultFloatingPointEnvironment environment;
  if (!detail::counts_in_range(channel_count, frame_count)) return Status::count_out_of_range;
  const auto channels = static_cast<std::size_t>(channel_count);
  const auto frames = static_cast<std::size_t>(frame_count);
  const std::size_t codes = channels * frames;
  const std::size_t value_count = magnitude_row == MagnitudeRow::included ? codes + frames : codes;
  if (channel_scales.size() < channels || values.size() < value_count) return Status::buffer_too_small;
  const StreamExtent extent = packed_size(packed, channel_count, frame_count);
  if (extent.status != Status::ok) {
    std::fill_n(values.data(), value_count, 0.0);
    return extent.status;
  }
  if (magnitude_row == MagnitudeRow::included) {
    std::fill_n(values.data() + codes, frames, 0.0);
    detail::decompress_using(detail::best_coding_path(), packed.data(), detail::narrow_count(frame_count),
                             detail::narrow_count(channel_count), values.data(), channel_scales.data());
  } else {
    // The product of a 16-bit value and a widened float is exact, as the
    // decoder's paths compute it.
    for_each_running_value(packed.data(), codes, [&](std::size_t code, std::int16_t running_value) {
      values[code] = running_value * static_cast<double>(channel_scales[code / frames]);
    });
  }
  return Status::ok;
}

Status decompress_samples(std::span<const std::uint8_t> packed, int channel_count, int frame_count,
                          std::span<const std::int16_t> channel_offsets, std::span<std::int16_t> samples) noexcept {
  if (!detail::counts_in_range(channel_count, frame_count)) return Status::count_out_of_range;
  const auto channels = static_cast<std::size_t>(channel_count);
  const auto frames = static_cast<std::size_t>(frame_count);
  const std::size_t codes = channels * frames;
  const bool offsets_fit = channel_offsets.empty() || channel_offsets.size() >= channels;
  if (!offsets_fit || samples.size() < codes) return Status::buffer_too_small;
  const StreamExtent extent = packed_size(packed, channel_count, frame_count);
  if (extent.status != Status::ok) {
    std::fill_n(samples.data(), codes, std::int16_t{0});
    return extent.status;
  }
  for_each_running_value(packed.data(), codes, [&](std::size_t code, std::int16_t running_value) {
    const std::size_t channel = code / frames;
    const std::size_t frame = code % frames;
    const std::int16_t offset = channel_offsets.empty() ? std::int16_t{0} : channel_offsets[channel];
    samples[frame * channels + channel] = wrapping_add(offset, running_value);
  });
  return Status::ok;
}

}  // namespace ostrevan
