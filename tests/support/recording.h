// The real 64-channel recording: four seconds of it in the repository
// (tests/data/), and the whole of it beside the project when it is there.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <vector>

namespace ostrevan::test {

inline constexpr std::int16_t kRecordingChannels = 64;
inline constexpr std::int16_t kRecordingFramesPerSecond = 160;

// Interleaved little-endian samples, frame after frame; nullopt when absent.
inline std::optional<std::vector<std::int16_t>> load_samples(const char* path) {
  std::FILE* file = std::fopen(path, "rb");
  if (!file) return std::nullopt;
  std::vector<std::int16_t> samples;
  std::int16_t chunk[4096];
  std::size_t read;
  while ((read = std::fread(chunk, sizeof chunk[0], 4096, file)) > 0)
    samples.insert(samples.end(), chunk, chunk + read);
  std::fclose(file);
  return samples;
}

// The first four seconds, 640 frames; always there.
inline std::vector<std::int16_t> load_recording_excerpt() {
  auto samples = load_samples(OSTREVAN_TEST_DATA_DIR "/eeg-64ch-160hz-4s.i16");
  if (!samples) {
    std::fprintf(stderr, "%s is missing from the repository\n",
                 OSTREVAN_TEST_DATA_DIR "/eeg-64ch-160hz-4s.i16");
    std::abort();
  }
  return *samples;
}

// The whole 61 seconds, for the tests that need length; nullopt when the
// recording is not beside the project.
inline std::optional<std::vector<std::int16_t>> load_recording() {
  return load_samples(OSTREVAN_SAMPLE_DATA_DIR "/eeg-64ch-160hz.i16");
}

// The whole recording when it is beside the project, the four seconds in the
// repository (its beginning) otherwise.
inline std::vector<std::int16_t> load_recording_or_excerpt() {
  auto recording = load_recording();
  return recording ? std::move(*recording) : load_recording_excerpt();
}

}  // namespace ostrevan::test
