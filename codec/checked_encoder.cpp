// compress_checked: the checks, then the encoder on the chosen path.
#include "codec/checked_arguments.h"
#include "codec/coding_paths.h"
#include "codec/packed_stream.h"

namespace ostrevan {

PackResult compress_checked(int channel_count, int frame_count, std::span<const std::int16_t> samples,
                            SampleLayout layout, std::span<const std::int16_t> channel_offsets,
                            std::span<std::uint8_t> stream) noexcept {
  if (!detail::counts_in_range(channel_count, frame_count)) return {Status::count_out_of_range, 0};
  const auto channels = static_cast<std::size_t>(channel_count);
  const auto frames = static_cast<std::size_t>(frame_count);
  if (!detail::layout_valid(channels, frames, layout)) return {Status::bad_layout, 0};
  const bool offsets_fit = channel_offsets.empty() || channel_offsets.size() >= channels;
  if (!offsets_fit || samples.size() < detail::elements_spanned(channels, frames, layout) ||
      stream.size() < stream_bound(channel_count, frame_count))
    return {Status::buffer_too_small, 0};
  // The encoder writes no byte beyond the stream, so the largest stream is
  // room enough; its reported length counts one byte more.
  const std::size_t reported_length = detail::compress_using(
      detail::chosen_coding_path(), detail::narrow_count(channel_count), detail::narrow_count(frame_count),
      samples.data(), layout, channel_offsets.empty() ? nullptr : channel_offsets.data(), stream.data());
  return {Status::ok, reported_length - 1};
}

}  // namespace ostrevan
