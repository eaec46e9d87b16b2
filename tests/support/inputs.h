// The inputs that the benchmarks run on, which the tests of the paths take
// too: the real recording cut into blocks of 160 and 4096 frames; a synthetic
// signal of every code form, cut the same way; and two synthetic signals of
// 4096 frames, one smooth (nearly every code a nibble) and one noisy (mostly
// two- and three-byte extensions).
#pragma once

#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "codec/packed_stream.h"

namespace ostrevan::inputs {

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

// A busier recording than the shared one, of 42 channels: about 23% of its
// codes nibbles, 50% one-byte, 18% two-byte and 9% three-byte extensions.
// Each channel walks by steps whose form is drawn from that mix, or, half the
// time, is the form of the step before (bursts, as a recording has, without
// changing the mix); a step that would leave +-16000 goes the other way. The
// same signal, from one seed, is cut into blocks of `frames` frames.
constexpr std::int16_t kMixedFormChannels = 42;
constexpr int kMixedFormFrames = 16384;

inline Input mixed_form_blocks(std::int16_t frames) {
  Input input{"mixed-42x" + std::to_string(frames), kMixedFormChannels, frames, {}};
  std::mt19937 rng(3);
  std::discrete_distribution<int> fresh_form({23, 50, 18, 9});
  std::bernoulli_distribution repeat_form(0.5);
  // Magnitudes of each form's steps; the two-byte form's range is kept
  // symmetric so that a step turned round keeps its form.
  std::uniform_int_distribution<int> magnitudes[] = {
      std::uniform_int_distribution<int>(0, kLargestNibbleStep),
      std::uniform_int_distribution<int>(kLargestNibbleStep + 1, kLargestOneByteStep),
      std::uniform_int_distribution<int>(kLargestOneByteStep + 1, -kSmallestTwoByteStep),
      std::uniform_int_distribution<int>(kLargestTwoByteStep + 1, 6000)};
  constexpr int kBound = 16000;
  std::vector<std::int16_t> signal(static_cast<std::size_t>(kMixedFormFrames) * kMixedFormChannels);
  for (int k = 0; k < kMixedFormChannels; ++k) {
    int value = 0;
    int form = fresh_form(rng);
    for (int f = 0; f < kMixedFormFrames; ++f) {
      if (!repeat_form(rng)) form = fresh_form(rng);
      int step = magnitudes[form](rng) * (rng() % 2 ? 1 : -1);
      if (value + step > kBound || value + step < -kBound) step = -step;
      value += step;
      signal[static_cast<std::size_t>(f) * kMixedFormChannels + k] = static_cast<std::int16_t>(value);
    }
  }
  for (std::size_t start = 0; start + input.samples_per_block() <= signal.size();
       start += input.samples_per_block())
    input.blocks.emplace_back(signal.begin() + start, signal.begin() + start + input.samples_per_block());
  return input;
}

// The share of the input's codes in each form: nibble, one-, two- and
// three-byte extension.
inline std::array<double, 4> code_mix(const Input& input) {
  std::array<double, 4> counts{};
  const std::size_t K = input.channel_count;
  const std::size_t F = input.frame_count;
  for (const auto& block : input.blocks) {
    std::int16_t running_value = 0;
    for (std::size_t k = 0; k < K; ++k)
      for (std::size_t f = 0; f < F; ++f) {
        const int d = wrapping_sub(block[f * K + k], running_value);
        running_value = block[f * K + k];
        const int form = (d >= -kLargestNibbleStep && d <= kLargestNibbleStep)     ? 0
                         : (d >= -kLargestOneByteStep && d <= kLargestOneByteStep) ? 1
                         : (d >= kSmallestTwoByteStep && d <= kLargestTwoByteStep) ? 2
                                                                                   : 3;
        counts[form] += 1;
      }
  }
  for (double& count : counts) count /= static_cast<double>(input.samples());
  return counts;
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
  for (const std::int16_t frames : {160, 4096}) inputs.push_back(mixed_form_blocks(frames));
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

}  // namespace ostrevan::inputs
