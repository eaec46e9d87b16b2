// The blocks the benchmarks run on: the real recording cut into blocks of
// 160 and 4096 frames, and two synthetic signals of 4096 frames, one smooth
// (nearly every code a nibble) and one noisy (mostly two- and three-byte
// extensions).
#pragma once

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

namespace ostrevan::bench {

struct Input {
  std::string name;
  std::int16_t channel_count;
  std::int16_t frame_count;
  std::vector<std::vector<std::int16_t>> blocks;  // interleaved samples

  std::size_t samples_per_block() const { return static_cast<std::size_t>(channel_count) * frame_count; }
  std::size_t samples() const { return samples_per_block() * blocks.size(); }
};

constexpr std::int16_t kRecordingChannels = 64;

// Every whole block of `frames` frames in the recording; none when it is missing.
inline Input recording_blocks(const std::string& path, std::int16_t frames) {
  Input input{"eeg-64x" + std::to_string(frames), kRecordingChannels, frames, {}};
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (!file) return input;
  std::vector<std::int16_t> block(input.samples_per_block());
  while (std::fread(block.data(), sizeof(std::int16_t), block.size(), file) == block.size())
    input.blocks.push_back(block);
  std::fclose(file);
  return input;
}

// Slow sines of a few hundred steps with a little noise: steps of a few units.
inline Input smooth_blocks() {
  Input input{"smooth-64x4096", 64, 4096, {}};
  std::mt19937 rng(1);
  for (int b = 0; b < 2; ++b) {
    std::vector<std::int16_t> block(input.samples_per_block());
    for (int f = 0; f < input.frame_count; ++f)
      for (int k = 0; k < input.channel_count; ++k) {
        const double phase = (b * input.frame_count + f) * (0.002 + 0.0001 * k);
        block[f * input.channel_count + k] =
            static_cast<std::int16_t>(std::lround(500.0 * std::sin(phase) + static_cast<int>(rng() % 3)));
      }
    input.blocks.push_back(std::move(block));
  }
  return input;
}

// Independent samples spread over +-1500: steps of hundreds to thousands.
inline Input noisy_blocks() {
  Input input{"noisy-64x4096", 64, 4096, {}};
  std::mt19937 rng(2);
  std::uniform_int_distribution<int> sample(-1500, 1500);
  for (int b = 0; b < 2; ++b) {
    std::vector<std::int16_t> block(input.samples_per_block());
    for (auto& value : block) value = static_cast<std::int16_t>(sample(rng));
    input.blocks.push_back(std::move(block));
  }
  return input;
}

inline std::vector<Input> all_inputs(const std::string& recording_path) {
  std::vector<Input> inputs;
  for (const std::int16_t frames : {160, 4096}) {
    Input input = recording_blocks(recording_path, frames);
    if (input.blocks.empty())
      std::fprintf(stderr, "no recording at %s: its inputs are skipped\n", recording_path.c_str());
    else
      inputs.push_back(std::move(input));
  }
  inputs.push_back(smooth_blocks());
  inputs.push_back(noisy_blocks());
  return inputs;
}

// Microvolts per unit, one scale per channel, as a recorder would give them.
inline std::vector<float> channel_scales(std::int16_t channel_count) {
  std::vector<float> scales;
  for (int k = 0; k < channel_count; ++k) scales.push_back(0.1f + 0.001f * static_cast<float>(k));
  return scales;
}

}  // namespace ostrevan::bench
