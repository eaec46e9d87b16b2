/*
 * Builds test blocks backwards from the differences that the encoder should meet: each difference
 * is drawn first, and the sample that produces it is computed from it. The caller's generator
 * supplies all randomness, so the order of draws is part of the result, and adding or moving a
 * draw changes every later value for the same seed.
 */
#include "support/random_blocks.h"

#include <array>
#include <limits>

#include "codec/packed_stream.h"

namespace ostrevan::test {
namespace {

// Values on either side of the limits between the coded forms: 7 and 8, 127 and 128, -896 and
// -897, 1023 and 1024, and the 16-bit extremes.
constexpr std::array<int, 20> kBoundaryDifferences = {0,    1,     -1,     7,      -7,   8,     -8,
                                                      127,  -127,  128,    -128,   -896, -897,  1023,
                                                      1024, 32767, -32767, -32768, 4000, -20000};

// Picks evenly among half-byte differences, one-byte differences, the full 16-bit range, and a
// listed boundary moved by -1, 0 or 1.
int random_difference(std::mt19937& random) {
  switch (random() % 4) {
    case 0:
      return static_cast<int>(random() % 15) - 7;
    case 1:
      return static_cast<int>(random() % 255) - 127;
    case 2:
      return static_cast<int>(random() % 65536) - 32768;
    default: {
      const int jitter = static_cast<int>(random() % 3) - 1;
      return kBoundaryDifferences[random() % kBoundaryDifferences.size()] + jitter;
    }
  }
}

}  // namespace

Block random_block(std::mt19937& random, std::int16_t channel_count, std::int16_t frame_count) {
  const auto channels = static_cast<std::size_t>(channel_count);
  const auto frames = static_cast<std::size_t>(frame_count);
  // Braced initialisers run left to right, so the scales are drawn before the offsets and
  // differences.
  Block block{channel_count, frame_count, std::vector<std::int16_t>(channels),
              std::vector<std::int16_t>(channels * frames), random_scales(random, channels)};
  for (auto& offset : block.offsets) offset = wrap16(static_cast<std::int32_t>(random()));
  std::int16_t running_value = 0;
  // Channels form the outer loop and the running value is not reset between them, matching the
  // order in which the stream is coded. In any other order the drawn differences would not be the
  // ones encoded.
  for (std::size_t channel = 0; channel < channels; ++channel) {
    for (std::size_t frame = 0; frame < frames; ++frame) {
      running_value = wrapping_add(running_value, random_difference(random));
      block.samples[frame * channels + channel] = wrapping_add(running_value, block.offsets[channel]);
    }
  }
  return block;
}

Block random_shaped_block(std::mt19937& random, int max_channels, int max_frames) {
  // The maximum must be at least 1, or the remainder divides by zero, and at most 32767 to fit the
  // count.
  const auto channels = static_cast<std::int16_t>(1 + random() % static_cast<std::uint32_t>(max_channels));
  const auto frames = static_cast<std::int16_t>(1 + random() % static_cast<std::uint32_t>(max_frames));
  return random_block(random, channels, frames);
}

std::vector<float> random_scales(std::mt19937& random, std::size_t count) {
  constexpr std::array<float, 8> kScales = {1.0f,      0.1f,        -0.5f,    3.0e38f,
                                            -1.0e-42f, 0.19073486f, 1.0e-30f, 7.0f};
  std::vector<float> scales(count);
  for (auto& scale : scales) {
    // The distribution's algorithm is left to the standard library, so one seed can give other
    // scales on another implementation.
    scale = random() % 2 ? kScales[random() % kScales.size()]
                         : std::uniform_real_distribution<float>(-2.0f, 2.0f)(random);
  }
  return scales;
}

std::vector<double> random_magnitudes(std::mt19937& random, std::size_t count) {
  std::vector<double> magnitudes(count, 0.0);
  if (random() % 2) {
    for (auto& magnitude : magnitudes) magnitude = std::uniform_real_distribution<double>(0.0, 100.0)(random);
  }
  return magnitudes;
}

}  // namespace ostrevan::test
