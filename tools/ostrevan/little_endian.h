// The byte order of the command's files: samples and doubles are little-endian
// whatever the machine's own order.
#pragma once

#include <bit>
#include <cstdint>
#include <span>
#include <vector>

namespace ostrevan::tool {

inline constexpr std::size_t kSampleBytes = 2;
inline constexpr std::size_t kDoubleBytes = 8;

// Samples from kSampleBytes bytes each; `bytes` holds a whole number of them.
inline void read_samples(std::span<const std::uint8_t> bytes, std::span<std::int16_t> samples) {
  for (std::size_t i = 0; i < samples.size(); ++i)
    samples[i] = static_cast<std::int16_t>(bytes[kSampleBytes * i] | bytes[kSampleBytes * i + 1] << 8);
}

inline std::vector<std::uint8_t> float64_bytes(std::span<const double> values) {
  std::vector<std::uint8_t> bytes;
  bytes.reserve(kDoubleBytes * values.size());
  for (const double value : values) {
    const auto bits = std::bit_cast<std::uint64_t>(value);
    for (std::size_t i = 0; i < kDoubleBytes; ++i)
      bytes.push_back(static_cast<std::uint8_t>(bits >> (8 * i)));
  }
  return bytes;
}

}  // namespace ostrevan::tool
