// The library's two plain entry points, defined against the public header
// so that their declarations and definitions cannot drift apart. They narrow
// the counts from their 32-bit argument slots (only the low 16 bits are read,
// sign-extended) and hand over to the codec, which also sets the
// floating-point environment it computes in; nothing else happens here.
#include <climits>
#include <cstdint>

#include "codec/packed_stream.h"
#include "entry_attributes.h"
#include "ostrevan.h"

// The header speaks in built-in types; these are the widths it promises.
static_assert(sizeof(short) * CHAR_BIT == 16 && sizeof(int) * CHAR_BIT == 32);

namespace {

std::int16_t count_from_slot(int slot) noexcept {
  return static_cast<std::int16_t>(static_cast<std::uint16_t>(slot));
}

}  // namespace

extern "C" OSTREVAN_ENTRY void OSTREVAN_CALL ostrevan_compress(int channel_count, int frame_count,
                                                               int* reported_length,
                                                               const short* channel_offsets,
                                                               const short* samples,
                                                               unsigned char* packed) OSTREVAN_NOEXCEPT {
  const std::size_t length = ostrevan::compress(count_from_slot(channel_count), count_from_slot(frame_count),
                                                channel_offsets, samples, packed);
  *reported_length = static_cast<int>(length);
}

extern "C" OSTREVAN_ENTRY void OSTREVAN_CALL
ostrevan_decompress(const unsigned char* packed, int frame_count, int channel_count, double* values,
                    const float* channel_scales) OSTREVAN_NOEXCEPT {
  ostrevan::decompress(packed, count_from_slot(frame_count), count_from_slot(channel_count), values,
                       channel_scales);
}
