// Random blocks whose steps fall into every code form about equally often, so
// that a few hundred blocks exercise nibbles, all three extension forms and
// their mixtures at every position of a code byte. Deterministic: a seed gives
// the same block in every build (the raw mt19937 sequence is fixed by the
// standard; the standard distributions are not, so none is used).
#pragma once

#include <cstdint>
#include <random>
#include <vector>

namespace ostrevan::test {

struct Block {
  std::int16_t channel_count;
  std::int16_t frame_count;
  std::vector<std::int16_t> offsets;
  std::vector<std::int16_t> samples;  // interleaved: channel k of frame f at f * K + k
  std::vector<float> scales;
};

// A step of at most 7, 127, 1023 or 32767 in size, each limit a quarter of the
// time: the smaller limits stay inside one form, the largest reaches all.
inline std::int32_t random_step(std::mt19937& random) {
  static constexpr std::uint32_t kLimits[] = {7, 127, 1023, 32767};
  const std::uint32_t limit = kLimits[random() % 4];
  const auto magnitude = static_cast<std::int32_t>(random() % (limit + 1));
  return (random() % 2) ? -magnitude : magnitude;
}

inline float random_scale(std::mt19937& random) {
  static constexpr float kScales[] = {1.0f, 0.5f, -2.0f, 0.1f, 3.0517578125e-05f, 1.0e-40f, 7.0e30f, 0.0f};
  return kScales[random() % (sizeof kScales / sizeof kScales[0])];
}

inline Block random_block(std::mt19937& random, std::int16_t channel_count, std::int16_t frame_count) {
  const auto channels = static_cast<std::size_t>(channel_count);
  const auto frames = static_cast<std::size_t>(frame_count);
  Block block{channel_count, frame_count, {}, std::vector<std::int16_t>(channels * frames), {}};
  for (std::size_t k = 0; k < channels; ++k) {
    block.offsets.push_back(static_cast<std::int16_t>(random()));
    block.scales.push_back(random_scale(random));
    auto sample = static_cast<std::int32_t>(static_cast<std::int16_t>(random()));
    for (std::size_t f = 0; f < frames; ++f) {
      sample = static_cast<std::int16_t>(sample + random_step(random));
      block.samples[f * channels + k] = static_cast<std::int16_t>(sample);
    }
  }
  return block;
}

// A block of random shape: 1 to max_channels channels of 1 to max_frames frames.
inline Block random_shaped_block(std::mt19937& random, int max_channels, int max_frames) {
  const auto channels = static_cast<std::int16_t>(1 + random() % static_cast<std::uint32_t>(max_channels));
  const auto frames = static_cast<std::int16_t>(1 + random() % static_cast<std::uint32_t>(max_frames));
  return random_block(random, channels, frames);
}

}  // namespace ostrevan::test
