// Random blocks whose coded values step by differences clustered at the
// boundaries between the stream's forms, where an off-by-one would show.
#pragma once

#include <cstdint>
#include <random>
#include <vector>

namespace ostrevan::test {

struct Block {
  std::int16_t channel_count;
  std::int16_t frame_count;
  std::vector<std::int16_t> offsets;
  std::vector<std::int16_t> samples;  // interleaved
  std::vector<float> scales;          // one per channel, for decoding
};

Block random_block(std::mt19937& random, std::int16_t channel_count, std::int16_t frame_count);

// A block of 1 to max_channels channels of 1 to max_frames frames.
Block random_shaped_block(std::mt19937& random, int max_channels, int max_frames);

// Scales of every kind: negative, subnormal, huge, inexact like 0.1f.
std::vector<float> random_scales(std::mt19937& random, std::size_t count);

// A magnitude row as a caller might pass it: zeros, or small values already in it.
std::vector<double> random_magnitudes(std::mt19937& random, std::size_t count);

}  // namespace ostrevan::test
