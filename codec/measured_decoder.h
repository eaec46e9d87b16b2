// The checked decoder with the extent that decoding found: what
// decompress_values and decompress_samples do, and on success the bytes the
// codes occupied, so that a reader that also refuses bytes after the codes
// (the recording file's) reads each stream once instead of measuring it first.
// Internal to the codec and the programs built with it; not exported.
#pragma once

#include <cstdint>
#include <span>

#include "codec/packed_stream.h"

namespace ostrevan::detail {

StreamExtent decompress_values_measured(int channel_count, int frame_count,
                                        std::span<const std::uint8_t> stream,
                                        std::span<const float> channel_scales, std::span<double> values,
                                        MagnitudeRow magnitude_row) noexcept;

StreamExtent decompress_samples_measured(int channel_count, int frame_count,
                                         std::span<const std::uint8_t> stream,
                                         std::span<const std::int16_t> channel_offsets,
                                         std::span<std::int16_t> samples, SampleLayout layout) noexcept;

}  // namespace ostrevan::detail
