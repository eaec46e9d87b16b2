// compress_checked: the checks, then the encoder on the chosen path.
#include "codec/checked_arguments.h"
#include "codec/coding_paths.h"
#include "codec/packed_stream.h"

namespace ostrevan {

PackResult compress_checked(int channel_count, int frame_count, std::span<const std::int16_t> channel_offsets,
                            std::span<const std::int16_t> samples, std::span<std::uint8_t> packed) noexcept {
  if (!detail::counts_in_range(channel_count, frame_count)) return {Status::count_out_of_range, 0};
  const std::int16_t channels = detail::narrow_count(channel_count);
  const std::int16_t frames = detail::narrow_count(frame_count);
  const bool offsets_fit =
      channel_offsets.empty() || channel_offsets.size() >= static_cast<std::size_t>(channels);
  if (!offsets_fit || samples.size() < detail::checked_code_count(channel_count, frame_count) ||
      packed.size() < max_packed_size(channels, frames))
    return {Status::buffer_too_small, 0};
  // The encoder writes no byte beyond the stream, so the largest stream is
  // room enough; its reported length counts one byte more.
  const std::size_t reported_length = detail::compress_using(
      detail::chosen_coding_path(), channels, frames, samples.data(), SampleLayout::interleaved(channels),
      channel_offsets.empty() ? nullptr : channel_offsets.data(), packed.data());
  return {Status::ok, reported_length - 1};
}

}  // namespace ostrevan
