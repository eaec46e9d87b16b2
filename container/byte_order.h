// Little-endian fields, written to the end of a byte vector or read from a
// position that the caller has checked lies within the bytes.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace ostrevan::container {

template <typename Unsigned>
void put_le(std::vector<std::uint8_t>& bytes, Unsigned value) {
  for (std::size_t i = 0; i < sizeof value; ++i) bytes.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

template <typename Unsigned>
void store_le(std::uint8_t* at, Unsigned value) {
  for (std::size_t i = 0; i < sizeof value; ++i) at[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

template <typename Unsigned>
Unsigned load_le(const std::uint8_t* at) {
  Unsigned value = 0;
  for (std::size_t i = 0; i < sizeof value; ++i)
    value = static_cast<Unsigned>(value | Unsigned{at[i]} << (8 * i));
  return value;
}

// Reads fields one after another, each within the bytes it was given; the
// caller has checked that they are long enough.
class FieldReader {
 public:
  explicit FieldReader(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}
  template <typename Unsigned>
  Unsigned next() {
    const auto value = load_le<Unsigned>(bytes_.data() + position_);
    position_ += sizeof(Unsigned);
    return value;
  }
  std::size_t position() const { return position_; }

 private:
  std::span<const std::uint8_t> bytes_;
  std::size_t position_ = 0;
};

}  // namespace ostrevan::container
