// The byte order of the command's files: samples and doubles are little-endian
// whatever the machine's own order.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>
#include <span>
#include <vector>

namespace ostrevan::tool {

inline constexpr std::size_t kSampleBytes = 2;
inline constexpr std::size_t kDoubleBytes = 8;

// Samples from kSampleBytes bytes each; `bytes` holds a whole number of them.
inline void read_samples(std::span<const std::uint8_t> bytes, std::span<std::int16_t> samples) {
  if constexpr (std::endian::native == std::endian::little) {
    std::memcpy(samples.data(), bytes.data(), kSampleBytes * samples.size());
  } else {
    for (std::size_t i = 0; i < samples.size(); ++i)
      samples[i] = static_cast<std::int16_t>(bytes[kSampleBytes * i] | bytes[kSampleBytes * i + 1] << 8);
  }
}

// Samples read as bytes into their own storage, put in the machine's order in
// place (nothing to do on a little-endian machine). Also the inverse: samples
// in the machine's order put into the file's, in place.
inline void swap_samples_to_or_from_little_endian(std::span<std::int16_t> samples) {
  if constexpr (std::endian::native != std::endian::little)
    for (std::int16_t& sample : samples) {
      const auto bits = static_cast<std::uint16_t>(sample);
      sample = static_cast<std::int16_t>(static_cast<std::uint16_t>(bits << 8 | bits >> 8));
    }
}

// The inverse of read_samples: `bytes` holds kSampleBytes per sample.
inline void write_samples(std::span<const std::int16_t> samples, std::span<std::uint8_t> bytes) {
  if constexpr (std::endian::native == std::endian::little) {
    std::memcpy(bytes.data(), samples.data(), kSampleBytes * samples.size());
    return;
  }
  for (std::size_t i = 0; i < samples.size(); ++i) {
    const auto bits = static_cast<std::uint16_t>(samples[i]);
    bytes[kSampleBytes * i] = static_cast<std::uint8_t>(bits);
    bytes[kSampleBytes * i + 1] = static_cast<std::uint8_t>(bits >> 8);
  }
}

// `bytes` holds kDoubleBytes per value.
inline void write_float64s(std::span<const double> values, std::span<std::uint8_t> bytes) {
  for (std::size_t i = 0; i < values.size(); ++i) {
    const auto bits = std::bit_cast<std::uint64_t>(values[i]);
    for (std::size_t b = 0; b < kDoubleBytes; ++b)
      bytes[kDoubleBytes * i + b] = static_cast<std::uint8_t>(bits >> (8 * b));
  }
}

inline std::vector<std::uint8_t> float64_bytes(std::span<const double> values) {
  std::vector<std::uint8_t> bytes(kDoubleBytes * values.size());
  write_float64s(values, bytes);
  return bytes;
}

}  // namespace ostrevan::tool
