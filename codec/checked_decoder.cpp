// packed_size and decompress_checked: the extent scan first, so that the
// decoder runs only on a stream that holds every code.
#include "codec/coding_paths.h"
#include "codec/extent_scan.h"
#include "codec/packed_stream.h"

namespace ostrevan {
namespace detail {

StreamExtent finish_extent_scan(const std::uint8_t* in, std::size_t size, std::size_t codes,
                                ScanPosition from) noexcept {
  std::size_t position = from.bytes;
  for (std::size_t code = from.codes; code < codes; code += 2) {
    if (position >= size) return {DecodeStatus::stream_too_short, 0};
    const std::uint8_t code_byte = in[position++];
    const bool second_code = code + 1 < codes;
    const int escapes = ((code_byte >> 4) == kEscape) + (second_code && (code_byte & 0x0F) == kEscape);
    for (int escape = 0; escape < escapes; ++escape) {
      if (position >= size) return {DecodeStatus::stream_too_short, 0};
      position += static_cast<std::size_t>(extension_length(in[position]));
      if (position > size) return {DecodeStatus::stream_too_short, 0};
    }
  }
  return {DecodeStatus::ok, position};
}

StreamExtent scan_extent_portable(const std::uint8_t* in, std::size_t size, std::size_t codes) noexcept {
  return finish_extent_scan(in, size, codes, {0, 0});
}

StreamExtent packed_size_using(const CodingPath& path, std::span<const std::uint8_t> packed,
                               std::int16_t channel_count, std::int16_t frame_count) noexcept {
  if (channel_count < 0 || frame_count < 0) return {DecodeStatus::counts_out_of_range, 0};
  return path.scan_extent(packed.data(), packed.size(), code_count(channel_count, frame_count));
}

}  // namespace detail

StreamExtent packed_size(std::span<const std::uint8_t> packed, std::int16_t channel_count,
                         std::int16_t frame_count) noexcept {
  return detail::packed_size_using(detail::best_coding_path(), packed, channel_count, frame_count);
}

DecodeStatus decompress_checked(std::span<const std::uint8_t> packed, std::int16_t frame_count,
                                std::int16_t channel_count, std::span<double> values,
                                std::span<const float> channel_scales) noexcept {
  if (channel_count < 0 || frame_count < 0) return DecodeStatus::counts_out_of_range;
  const auto channels = static_cast<std::size_t>(channel_count);
  const auto frames = static_cast<std::size_t>(frame_count);
  if (values.size() < (channels + 1) * frames || channel_scales.size() < channels)
    return DecodeStatus::buffer_too_small;
  const StreamExtent extent = packed_size(packed, channel_count, frame_count);
  if (extent.status != DecodeStatus::ok) return extent.status;
  decompress(packed.data(), frame_count, channel_count, values.data(), channel_scales.data());
  return DecodeStatus::ok;
}

}  // namespace ostrevan
