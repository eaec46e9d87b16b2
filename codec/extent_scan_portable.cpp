// The extent scan code byte after code byte: the portable row's, and how a
// vector scan finishes.
#include "codec/extent_scan.h"

namespace ostrevan::detail {

StreamExtent finish_extent_scan(const std::uint8_t* in, std::size_t size, std::size_t codes,
                                ScanPosition from) noexcept {
  std::size_t position = from.bytes;
  for (std::size_t code = from.codes; code < codes; code += 2) {
    if (position >= size) return {Status::stream_too_short, 0};
    const std::uint8_t code_byte = in[position++];
    // With an odd count the last code byte's low nibble is no code, so a 15 there must not be
    // taken for an escape.
    const bool second_code = code + 1 < codes;
    const int escapes = ((code_byte >> 4) == kEscape) + (second_code && (code_byte & 0x0F) == kEscape);
    for (int escape = 0; escape < escapes; ++escape) {
      if (position >= size) return {Status::stream_too_short, 0};
      // Only the first byte has been checked here, so a two- or three-byte form can carry position
      // past size; the test below catches that.
      position += static_cast<std::size_t>(extension_length(in[position]));
      if (position > size) return {Status::stream_too_short, 0};
    }
  }
  // Bytes left after the codes are no error; the caller can compare this extent with size.
  return {Status::ok, position};
}

StreamExtent scan_extent_portable(const std::uint8_t* in, std::size_t size, std::size_t codes) noexcept {
  return finish_extent_scan(in, size, codes, {0, 0});
}

}  // namespace ostrevan::detail
