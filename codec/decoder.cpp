// decompress: the path for the richest instruction set this processor has,
// chosen on every call.
#include "decoder_paths.h"
#include "floating_point_environment.h"
#include "packed_stream.h"

namespace ostrevan {
namespace detail {

void decompress_using(InstructionSet set, const std::uint8_t* packed, std::int16_t frame_count,
                      std::int16_t channel_count, double* values, const float* channel_scales) noexcept {
  switch (set) {
#if defined(__x86_64__) || defined(__i386__)
    case InstructionSet::avx2:
      return decompress_avx2(packed, frame_count, channel_count, values, channel_scales);
    // SSSE3 and SSE4.1 have nothing that pays for a path of their own here.
    case InstructionSet::sse41:
    case InstructionSet::ssse3:
    case InstructionSet::sse2:
      return decompress_sse2(packed, frame_count, channel_count, values, channel_scales);
#endif
    default:
      return decompress_portable(packed, frame_count, channel_count, values, channel_scales);
  }
}

}  // namespace detail

void decompress(const std::uint8_t* packed, std::int16_t frame_count, std::int16_t channel_count,
                double* values, const float* channel_scales) noexcept {
  const detail::DefaultFloatingPointEnvironment environment;
  detail::decompress_using(detail::best_instruction_set(), packed, frame_count, channel_count, values,
                           channel_scales);
}

}  // namespace ostrevan
