#include "canonical_form.h"

#include <algorithm>
#include <array>

#include "codec/packed_stream.h"

namespace ostrevan::tool {

std::optional<std::string> non_canonical_note(const Code& code) {
  if (code.form == Form::nibble) return std::nullopt;  // a nibble code has one way to say its difference
  // The encoder itself is the judge: a one-value block codes its value as
  // the difference from 0, so its stream is the encoder's form of that difference.
  constexpr std::int16_t kOneValue = 1;
  constexpr std::int16_t kNoOffset = 0;
  std::array<std::uint8_t, compress_capacity(kOneValue, kOneValue)> packed{};
  const auto difference = static_cast<std::int16_t>(code.difference);
  const std::size_t stream_size = compress(kOneValue, kOneValue, &kNoOffset, &difference, packed.data()) - 1;
  const int nibble = packed[0] >> 4;
  const std::span<const std::uint8_t> extension(packed.data() + 1, stream_size - 1);
  if (nibble == kEscape && std::ranges::equal(extension, code.extension)) return std::nullopt;

  std::string note = "non-canonical: the encoder writes ";
  if (nibble != kEscape) return note + "nibble " + "0123456789ABCDE"[nibble];
  return note + std::string(form_name(form_of(extension[0]))) + " " + hex_bytes(extension);
}

}  // namespace ostrevan::tool
