// An extension read as the decoder reads it, for every reader of a stream:
// the decoders and the command's walk code by code.
#pragma once

#include <cstdint>

#include "codec/packed_stream.h"

namespace ostrevan::detail {

struct Extension {
  int difference;
  int length;
};

// The reader's rule: the first byte alone picks the form. Reads only the
// bytes of that form.
inline Extension read_extension(const std::uint8_t* in) noexcept {
  const auto first = static_cast<std::int8_t>(in[0]);
  switch (extension_length(in[0])) {
    case 3:
      return {static_cast<std::int16_t>(static_cast<std::uint16_t>(in[1] | (in[2] << 8))), 3};
    case 2:
      return {first * (1 << kTwoByteShift) + static_cast<std::int8_t>(in[1]), 2};
    default:
      return {first, 1};
  }
}

}  // namespace ostrevan::detail
