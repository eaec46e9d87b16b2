// The library's two exported entry points. They narrow the counts from their
// 32-bit argument slots (only the low 16 bits are read, sign-extended) and
// hand over to the codec; nothing else happens here.
#include <cstdint>

#include "codec/packed_stream.h"
#include "floating_point_environment.h"

// 32-bit Windows hosts call with stdcall and, when built with MSVC, Delphi or
// .NET, with a stack aligned to 4 bytes only; SSE spills need 16.
#if defined(_WIN32) && defined(__i386__)
#define OSTREVAN_ENTRY extern "C" __attribute__((force_align_arg_pointer)) void __stdcall
#else
#define OSTREVAN_ENTRY extern "C" __attribute__((visibility("default"))) void
#endif

namespace {

std::int16_t count_from_slot(std::uint32_t slot) noexcept {
  return static_cast<std::int16_t>(static_cast<std::uint16_t>(slot));
}

}  // namespace

OSTREVAN_ENTRY ostrevan_compress(std::uint32_t channel_count_slot, std::uint32_t frame_count_slot,
                                 std::int32_t* packed_length, const std::int16_t* channel_offsets,
                                 const std::int16_t* samples, std::uint8_t* packed) noexcept {
  const std::size_t length = ostrevan::compress(count_from_slot(channel_count_slot),
                                                count_from_slot(frame_count_slot), channel_offsets,
                                                samples, packed);
  *packed_length = static_cast<std::int32_t>(length);
}

OSTREVAN_ENTRY ostrevan_decompress(const std::uint8_t* packed, std::uint32_t frame_count_slot,
                                   std::uint32_t channel_count_slot, double* values,
                                   const float* channel_scales) noexcept {
  const ostrevan::module::DefaultFloatingPointEnvironment environment;
  ostrevan::decompress(packed, count_from_slot(frame_count_slot), count_from_slot(channel_count_slot),
                       values, channel_scales);
}
