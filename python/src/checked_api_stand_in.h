// Stand-in for the codec's checked calls while they are being written
// elsewhere: the same declarations, done with the unchecked calls. Goes when
// the codec's own land.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace ostrevan {

inline constexpr int kLargestCount = 32767;

enum class Status { ok, stream_too_short, count_out_of_range, buffer_too_small, null_pointer };
const char* status_text(Status status) noexcept;

struct PackResult {
  Status status;
  std::size_t size;
};
PackResult compress_checked(int channel_count, int frame_count, std::span<const std::int16_t> channel_offsets,
                            std::span<const std::int16_t> samples, std::span<std::uint8_t> packed) noexcept;

enum class MagnitudeRow { included, omitted };
Status decompress_values(std::span<const std::uint8_t> packed, int channel_count, int frame_count,
                         std::span<const float> channel_scales, std::span<double> values,
                         MagnitudeRow magnitude_row = MagnitudeRow::included) noexcept;
Status decompress_samples(std::span<const std::uint8_t> packed, int channel_count, int frame_count,
                          std::span<const std::int16_t> channel_offsets, std::span<std::int16_t> samples) noexcept;

}  // namespace ostrevan
