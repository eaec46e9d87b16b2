#include "instruction_sets.h"
#include "packed_stream.h"
#include "stream_extent.h"

namespace ostrevan {

StreamExtent packed_size(std::span<const std::uint8_t> packed, std::int16_t channel_count,
                         std::int16_t frame_count) noexcept {
  if (channel_count < 0 || frame_count < 0) return {DecodeStatus::counts_out_of_range, 0};
  const std::size_t codes = code_count(channel_count, frame_count);
  const std::size_t end = packed.size();
  std::size_t position = 0;
  std::size_t code = 0;
#if defined(__x86_64__) || defined(__i386__)
  if (detail::best_instruction_set() == detail::InstructionSet::avx2) {
    const detail::SkippedCodes skipped = detail::skip_codes_avx2(packed.data(), end, codes);
    position = skipped.bytes;
    code = skipped.codes;
  }
#endif
  for (; code < codes; code += 2) {
    if (position >= end) return {DecodeStatus::stream_too_short, 0};
    const std::uint8_t code_byte = packed[position++];
    const bool second_code = code + 1 < codes;
    const int escapes = ((code_byte >> 4) == kEscape) + (second_code && (code_byte & 0x0F) == kEscape);
    for (int escape = 0; escape < escapes; ++escape) {
      if (position >= end) return {DecodeStatus::stream_too_short, 0};
      position += static_cast<std::size_t>(extension_length(packed[position]));
      if (position > end) return {DecodeStatus::stream_too_short, 0};
    }
  }
  return {DecodeStatus::ok, position};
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
