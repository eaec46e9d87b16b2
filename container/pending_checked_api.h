// Stand-in for the checked calls until they land in the codec's chief header:
// the same names and shapes, built on the calls that exist today.
#pragma once

#include <algorithm>
#include <cstring>
#include <vector>

#include "codec/packed_stream.h"

namespace ostrevan {

// Outcomes are returned as values, and the container code turns them into exceptions that name the
// block.
enum class Status { ok, stream_too_short, count_out_of_range, buffer_too_small, null_pointer };
inline const char* status_text(Status status) noexcept {
  switch (status) {
    case Status::ok: return "ok";
    case Status::stream_too_short: return "the stream ends before its codes do";
    case Status::count_out_of_range: return "a count is outside 1..32767";
    case Status::buffer_too_small: return "a buffer is shorter than the counts need";
    case Status::null_pointer: return "a buffer is missing";
  }
  // The switch has no default, so a compiler can warn when a new status lacks a text; this line
  // serves values outside the list.
  return "unknown status";
}
// The size counts only when the status is ok; a refusal gives 0.
struct PackResult { Status status; std::size_t size; };
// Decides how many values are asked for: 3 channels x 100 frames need 400 with the row and 300
// without.
enum class MagnitudeRow { included, omitted };

// The upper bound is the largest std::int16_t, so a count that passes keeps its value through the
// casts below.
inline bool in_range(int count) { return count >= 1 && count <= 32767; }

struct CheckedExtent { Status status; std::size_t size; };
inline CheckedExtent packed_size(std::span<const std::uint8_t> packed, int channel_count, int frame_count) noexcept {
  if (!in_range(channel_count) || !in_range(frame_count)) return {Status::count_out_of_range, 0};
  // The casts pick the codec's 16-bit overload; with plain ints the call would resolve to this
  // function again and never end.
  const StreamExtent extent = packed_size(packed, static_cast<std::int16_t>(channel_count), static_cast<std::int16_t>(frame_count));
  return {extent.status == DecodeStatus::ok ? Status::ok : Status::stream_too_short, extent.size};
}
// Checks nothing, so the counts must already fit 16 bits for the casts to keep them.
inline std::size_t max_packed_size(int channel_count, int frame_count) noexcept {
  return max_packed_size(static_cast<std::int16_t>(channel_count), static_cast<std::int16_t>(frame_count));
}

inline PackResult compress_checked(int channel_count, int frame_count, std::span<const std::int16_t> channel_offsets,
                                   std::span<const std::int16_t> samples, std::span<std::uint8_t> packed) noexcept {
  if (!in_range(channel_count) || !in_range(frame_count)) return {Status::count_out_of_range, 0};
  const auto k = static_cast<std::int16_t>(channel_count), f = static_cast<std::int16_t>(frame_count);
  std::vector<std::int16_t> zeros(static_cast<std::size_t>(k), 0);
  // No offsets at all means zero for each channel, but a list that is given must cover all the
  // channels.
  if (!channel_offsets.empty() && channel_offsets.size() < zeros.size()) return {Status::buffer_too_small, 0};
  if (samples.size() < code_count(k, f) || packed.size() < max_packed_size(k, f)) return {Status::buffer_too_small, 0};
  // Compressing into scratch space of packed_capacity bytes lets the caller's buffer be only
  // max_packed_size long.
  std::vector<std::uint8_t> buffer(packed_capacity(k, f));
  const std::size_t length = compress(k, f, channel_offsets.empty() ? zeros.data() : channel_offsets.data(),
                                      samples.data(), buffer.data());
  // The last byte that compress counts is left out of both the copy and the size. pack_block
  // stores this size as the stream length, which check_block later compares with where the codes
  // end.
  std::copy_n(buffer.begin(), length - 1, packed.begin());
  return {Status::ok, length - 1};
}

inline Status decompress_values(std::span<const std::uint8_t> packed, int channel_count, int frame_count,
                                std::span<const float> channel_scales, std::span<double> values,
                                MagnitudeRow magnitude_row = MagnitudeRow::included) noexcept {
  if (!in_range(channel_count) || !in_range(frame_count)) return Status::count_out_of_range;
  const auto k = static_cast<std::int16_t>(channel_count), f = static_cast<std::int16_t>(frame_count);
  const std::size_t codes = code_count(k, f);
  const std::size_t need = magnitude_row == MagnitudeRow::included ? codes + static_cast<std::size_t>(f) : codes;
  if (values.size() < need || channel_scales.size() < static_cast<std::size_t>(k)) return Status::buffer_too_small;
  // Measured before decoding, so that a short stream is refused with the caller's values
  // untouched.
  if (packed_size(packed, k, f).status != DecodeStatus::ok) return Status::stream_too_short;
  // Decoded whole into scratch; the magnitude row lies last, so omitting it is just copying f
  // fewer values.
  std::vector<double> all(codes + static_cast<std::size_t>(f), 0.0);
  // Frames come before channels here, unlike in the calls around it; both are 16-bit counts, so a
  // swap would still compile.
  decompress_checked(packed, f, k, all, channel_scales);
  std::copy_n(all.begin(), need, values.begin());
  return Status::ok;
}

inline Status decompress_samples(std::span<const std::uint8_t> packed, int channel_count, int frame_count,
                                 std::span<const std::int16_t> channel_offsets,
                                 std::span<std::int16_t> samples) noexcept {
  if (!in_range(channel_count) || !in_range(frame_count)) return Status::count_out_of_range;
  const auto k = static_cast<std::size_t>(channel_count), f = static_cast<std::size_t>(frame_count);
  if (samples.size() < k * f || (!channel_offsets.empty() && channel_offsets.size() < k))
    return Status::buffer_too_small;
  // Scales of one leave whole numbers in 16-bit range, which a double holds exactly, so the cast
  // back below loses nothing.
  std::vector<float> ones(k, 1.0f);
  std::vector<double> values(k * f + f, 0.0);
  // Counts and buffer sizes are settled by now, which leaves a short stream as the failure to
  // report.
  if (decompress_values(packed, channel_count, frame_count, ones, values) != Status::ok)
    return Status::stream_too_short;
  // Turns rows by channel into interleaved frames and adds the offsets back. With 2 channels x 3
  // frames, channel 1 of frame 1 moves from values[4] to samples[3].
  for (std::size_t c = 0; c < k; ++c)
    for (std::size_t i = 0; i < f; ++i)
      samples[i * k + c] = wrapping_add(static_cast<std::int16_t>(values[c * f + i]),
                                        channel_offsets.empty() ? 0 : channel_offsets[c]);
  return Status::ok;
}

}  // namespace ostrevan
