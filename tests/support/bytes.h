// Small helpers the tests share: byte strings in hex, and doubles as bits.
#pragma once

#include <bit>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace ostrevan::test {

using Bytes = std::vector<std::uint8_t>;

inline std::string hex(const std::uint8_t* data, std::size_t size) {
  std::string text;
  char digits[4];
  for (std::size_t i = 0; i < size; ++i) {
    std::snprintf(digits, sizeof digits, i ? " %02X" : "%02X", data[i]);
    text += digits;
  }
  return text;
}
inline std::string hex(const Bytes& bytes) { return hex(bytes.data(), bytes.size()); }

// A double printed with its bit pattern, so that a failure shows which bits differ.
inline std::string bits(double value) {
  char text[64];
  std::snprintf(text, sizeof text, "%.17g (0x%016llX)", value,
                static_cast<unsigned long long>(std::bit_cast<std::uint64_t>(value)));
  return text;
}

inline std::string bits(const std::vector<double>& values) {
  std::string text;
  for (double value : values) {
    text += bits(value);
    text += '\n';
  }
  return text;
}

inline std::vector<std::uint64_t> bit_patterns(const std::vector<double>& values) {
  std::vector<std::uint64_t> patterns;
  for (double value : values) patterns.push_back(std::bit_cast<std::uint64_t>(value));
  return patterns;
}

}  // namespace ostrevan::test
