// decompress: the decoder of the dispatch table's chosen row, chosen on every
// call.
#include "codec/coding_paths.h"
#include "codec/floating_point_environment.h"
#include "codec/packed_stream.h"

namespace ostrevan {

void decompress(const std::uint8_t* packed, std::int16_t frame_count, std::int16_t channel_count,
                double* values, const float* channel_scales) noexcept {
  const detail::DefaultFloatingPointEnvironment environment;
  detail::decompress_using(detail::chosen_coding_path(), packed, frame_count, channel_count, values,
                           channel_scales);
}

}  // namespace ostrevan
