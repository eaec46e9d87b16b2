// The plain codec: a literal, line-by-line rendering of the encoder's and the
// decoder's algorithms, kept as the oracle that the library's fast paths are
// checked against bit for bit. Readable first; never optimised.
#pragma once

#include <cstdint>

namespace ostrevan::plain {

// Same contract as ostrevan::compress; returns the reported length.
std::int32_t compress(std::int16_t channel_count, std::int16_t frame_count,
                      const std::int16_t* channel_offsets, const std::int16_t* samples, std::uint8_t* packed);

// Same contract as ostrevan::decompress.
void decompress(const std::uint8_t* packed, std::int16_t frame_count, std::int16_t channel_count,
                double* values, const float* channel_scales);

}  // namespace ostrevan::plain
