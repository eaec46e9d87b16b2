// What the fuzz targets share: reading codec arguments out of a fuzzer's
// bytes, and stopping at once when a property fails.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <span>
#include <vector>

namespace ostrevan::fuzz {

// Stops the run with the failed property: libFuzzer keeps the input that
// broke it, and a replay of the corpus fails its test.
#define OSTREVAN_REQUIRE(property)                                                         \
  do {                                                                                     \
    if (!(property)) {                                                                     \
      std::fprintf(stderr, "%s:%d: property failed: %s\n", __FILE__, __LINE__, #property); \
      std::abort();                                                                        \
    }                                                                                      \
  } while (false)

// Reads the input from the front; past its end every byte reads as zero, so
// that every input, however short, makes a call.
class FuzzInput {
 public:
  FuzzInput(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}

  std::uint8_t take_byte() { return position_ < size_ ? data_[position_++] : 0; }
  std::int16_t take_int16() {  // little-endian, as samples are in memory
    const std::uint8_t low = take_byte();
    const std::uint8_t high = take_byte();
    return static_cast<std::int16_t>(static_cast<std::uint16_t>(low | high << 8));
  }
  std::size_t remaining() const { return size_ - position_; }
  std::span<const std::uint8_t> take_rest() {
    const std::span<const std::uint8_t> rest(data_ + position_, remaining());
    position_ = size_;
    return rest;
  }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t position_ = 0;
};

// Scales that make the products and the magnitude sums take every kind of
// double: exact, inexact, subnormal, huge, signed zeros, infinities, NaN.
// The NaN is the one the processor itself makes (sign set, no payload), as
// for 0 x infinity: when two different NaNs meet in an addition, which one
// comes out depends on the order of the operands, which the compiler may
// choose, so no two builds would be bound to agree.
inline float scale_from(unsigned choice) {
  static constexpr std::uint32_t kScaleBits[] = {
      0x3F800000,  // 1
      0x3F000000,  // 0.5
      0xC0000000,  // -2
      0x3DCCCCCD,  // 0.1
      0x38000000,  // 2^-15
      0x00000001,  // the smallest subnormal
      0x7F7FFFFF,  // the largest float
      0x00000000,  // +0
      0x80000000,  // -0
      0x7F800000,  // +infinity
      0xFF800000,  // -infinity
      0xFFC00000,  // the default NaN
      0x477FFFFF,  // 65535.996
      0xB3D6BF95,  // -1e-7
      0x3FC00000,  // 1.5
      0x5F000000,  // 2^63
  };
  float scale;
  std::memcpy(&scale, &kScaleBits[choice % std::size(kScaleBits)], sizeof scale);
  return scale;
}

inline std::vector<float> scales_from(unsigned first_choice, std::size_t channels) {
  std::vector<float> scales(channels);
  for (std::size_t k = 0; k < channels; ++k) scales[k] = scale_from(first_choice + static_cast<unsigned>(k));
  return scales;
}

// One block for the encoder, read from the input as
//   channel_count (int16), a scale choice (byte), then
//   for a positive channel_count: one offset per channel (int16) and the
//     samples (int16), as many whole frames as the input holds;
//   otherwise: frame_count (int16), and no samples.
struct FuzzBlock {
  std::int16_t channel_count = 0;
  std::int16_t frame_count = 0;
  std::vector<std::int16_t> offsets;
  std::vector<std::int16_t> samples;  // interleaved
  std::vector<float> scales;
};

inline FuzzBlock take_block(FuzzInput& input) {
  FuzzBlock block;
  block.channel_count = input.take_int16();
  const std::uint8_t scale_choice = input.take_byte();
  if (block.channel_count > 0) {
    const auto channels = static_cast<std::size_t>(block.channel_count);
    const std::size_t given_offsets = std::min(channels, input.remaining() / 2);
    for (std::size_t k = 0; k < given_offsets; ++k) block.offsets.push_back(input.take_int16());
    block.offsets.resize(channels);  // an input too short for all offsets gives zeros
    const std::size_t frames = std::min<std::size_t>(input.remaining() / 2 / channels, 32767);
    block.frame_count = static_cast<std::int16_t>(frames);
    for (std::size_t i = 0; i < channels * frames; ++i) block.samples.push_back(input.take_int16());
    block.scales = scales_from(scale_choice, channels);
  } else {
    block.frame_count = input.take_int16();
  }
  return block;
}

inline bool same_bits(std::span<const double> a, std::span<const double> b) {
  return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size_bytes()) == 0);
}

}  // namespace ostrevan::fuzz
