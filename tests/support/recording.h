// The real 64-channel recording beside the project, when it is there.
#pragma once

#include <cstdint>
#include <cstdio>
#include <optional>
#include <vector>

namespace ostrevan::test {

inline constexpr std::int16_t kRecordingChannels = 64;
inline constexpr std::int16_t kRecordingFramesPerSecond = 160;

// Interleaved little-endian samples, frame after frame; nullopt when absent.
inline std::optional<std::vector<std::int16_t>> load_recording() {
  std::FILE* file = std::fopen(OSTREVAN_SAMPLE_DATA_DIR "/eeg-64ch-160hz.i16", "rb");
  if (!file) return std::nullopt;
  std::vector<std::int16_t> samples;
  std::int16_t chunk[4096];
  std::size_t read;
  while ((read = std::fread(chunk, sizeof chunk[0], 4096, file)) > 0) samples.insert(samples.end(), chunk, chunk + read);
  std::fclose(file);
  return samples;
}

}  // namespace ostrevan::test
