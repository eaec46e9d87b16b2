#include "checksum.h"

// Header-only: the hash is compiled into this file, so the library needs no
// libxxhash at run time and cross builds need only the header.
#define XXH_INLINE_ALL
#include <xxhash.h>

namespace ostrevan::container {

std::uint64_t checksum(std::span<const std::uint8_t> bytes) noexcept {
  return XXH64(bytes.data(), bytes.size(), 0);
}

}  // namespace ostrevan::container
