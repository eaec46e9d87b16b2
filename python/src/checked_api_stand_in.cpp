/*
 * Carries out the checked calls with compress and decompress_checked: counts first, then buffer
 * sizes, then the work, so that a refusal for either leaves the caller's buffers untouched.
 * Results are built in local vectors and copied out. decompress_samples goes through
 * decompress_values with scales of one and adds the offsets back itself. When the stream does not
 * decode, both fill the requested part of the output with zeros.
 */
#include "checked_api_stand_in.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "codec/packed_stream.h"

namespace ostrevan {
namespace {

// Counts that pass fit std::int16_t, which makes the casts in the calls below lossless.
bool in_range(int count) { return count >= 1 && count <= kLargestCount; }

}  // namespace

const char* status_text(Status status) noexcept {
  // With no default, a compiler can warn when a new Status has no text; a value outside the
  // enumeration reaches the return at the end.
  switch (status) {
    case Status::ok: return "ok";
    case Status::stream_too_short: return "the stream ends before the codes of these counts do";
    case Status::count_out_of_range: return "a channel or frame count is outside 1..32767";
    case Status::buffer_too_small: return "a buffer is shorter than these counts need";
    case Status::null_pointer: return "a pointer that must point at data is null";
  }
  return "unknown status";
}

PackResult compress_checked(int channel_count, int frame_count, std::span<const std::int16_t> channel_offsets,
                            std::span<const std::int16_t> samples, std::span<std::uint8_t> packed) noexcept {
  if (!in_range(channel_count) || !in_range(frame_count)) return {Status::count_out_of_range, 0};
  const auto k = static_cast<std::int16_t>(channel_count);
  const auto f = static_cast<std::int16_t>(frame_count);
  const std::size_t n = static_cast<std::size_t>(k) * f;
  // n / f is the channel count again. Empty offsets are allowed and stand for zeros, while a
  // non-empty span that is too short is refused.
  if (samples.size() < n || (!channel_offsets.empty() && channel_offsets.size() < n / f) ||
      packed.size() < max_packed_size(k, f))
    return {Status::buffer_too_small, 0};
  std::vector<std::int16_t> zeros(k, 0);
  std::vector<std::uint8_t> room(packed_capacity(k, f));
  // compress gets packed_capacity bytes of its own, since packed need hold no more than
  // max_packed_size; the size kept is one less than compress returns.
  const std::size_t size =
      compress(k, f, channel_offsets.empty() ? zeros.data() : channel_offsets.data(), samples.data(), room.data()) - 1;
  std::copy_n(room.begin(), size, packed.begin());
  return {Status::ok, size};
}

Status decompress_values(std::span<const std::uint8_t> packed, int channel_count, int frame_count,
                         std::span<const float> channel_scales, std::span<double> values,
                         MagnitudeRow magnitude_row) noexcept {
  if (!in_range(channel_count) || !in_range(frame_count)) return Status::count_out_of_range;
  const auto k = static_cast<std::int16_t>(channel_count);
  const auto f = static_cast<std::int16_t>(frame_count);
  // The comparison adds 1 for the magnitude row: 3 channels and 100 frames need 400 values with it
  // and 300 without.
  const std::size_t rows = k + (magnitude_row == MagnitudeRow::included);
  if (channel_scales.size() < static_cast<std::size_t>(k) || values.size() < rows * f) return Status::buffer_too_small;
  // Sized for the extra row even when it is omitted; the copy at the end then takes just the
  // leading rows.
  std::vector<double> all((k + 1) * static_cast<std::size_t>(f), 0.0);
  if (decompress_checked(packed, f, k, all, channel_scales) != DecodeStatus::ok) {
    std::fill_n(values.begin(), rows * f, 0.0);
    return Status::stream_too_short;
  }
  std::copy_n(all.begin(), rows * f, values.begin());
  return Status::ok;
}

Status decompress_samples(std::span<const std::uint8_t> packed, int channel_count, int frame_count,
                          std::span<const std::int16_t> channel_offsets, std::span<std::int16_t> samples) noexcept {
  if (!in_range(channel_count) || !in_range(frame_count)) return Status::count_out_of_range;
  const auto k = static_cast<std::size_t>(channel_count);
  const auto f = static_cast<std::size_t>(frame_count);
  if (samples.size() < k * f || (!channel_offsets.empty() && channel_offsets.size() < k))
    return Status::buffer_too_small;
  std::vector<float> ones(k, 1.0f);
  std::vector<double> values(k * f);
  const Status status = decompress_values(packed, channel_count, frame_count, ones, values, MagnitudeRow::omitted);
  if (status != Status::ok) {
    std::fill_n(samples.begin(), k * f, std::int16_t{0});
    return status;
  }
  // Turns rows per channel into interleaved frames: with 2 channels, values[1 * f + 3] goes to
  // samples[3 * 2 + 1], which is samples[7].
  for (std::size_t channel = 0; channel < k; ++channel)
    for (std::size_t frame = 0; frame < f; ++frame)
      samples[frame * k + channel] = wrapping_add(channel_offsets.empty() ? 0 : channel_offsets[channel],
                                                  static_cast<std::int32_t>(values[channel * f + frame]));
  return Status::ok;
}

}  // namespace ostrevan
