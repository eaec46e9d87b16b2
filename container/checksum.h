// The file's checksum: XXH64 with seed 0, as the lz4 frame uses it.
#pragma once

#include <cstdint>
#include <span>

namespace ostrevan::container {

std::uint64_t checksum(std::span<const std::uint8_t> bytes) noexcept;

}  // namespace ostrevan::container
