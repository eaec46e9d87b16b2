// What every shipped host must compute, from the C++ API: the recording cut
// packed in blocks of 64 channels x 160 frames, each channel offset by the
// block's first frame, and unpacked with the scale (k + 1) / 32 for channel k.
// Writes the streams one after another (streams.bin), their values with the
// magnitude row in the decoder's order (values.bin) and the samples they give
// back (samples.bin), for the hosts' outputs to be compared with byte for byte.
//
// usage: host_reference RECORDING OUTPUT_DIRECTORY
#include <ostrevan/codec.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

constexpr int kChannelCount = 64;
constexpr int kFrameCount = 160;
constexpr std::size_t kBlockSamples = std::size_t{kChannelCount} * kFrameCount;

template <typename T>
void write(std::ofstream& file, const std::vector<T>& data) {
  file.write(reinterpret_cast<const char*>(data.data()),
             static_cast<std::streamsize>(data.size() * sizeof(T)));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: host_reference RECORDING OUTPUT_DIRECTORY\n");
    return 2;
  }
  std::ifstream input(argv[1], std::ios::binary);
  const std::vector<char> bytes((std::istreambuf_iterator<char>(input)), std::istreambuf_iterator<char>());
  const std::string directory = argv[2];
  std::ofstream streams(directory + "/streams.bin", std::ios::binary);
  std::ofstream values(directory + "/values.bin", std::ios::binary);
  std::ofstream samples(directory + "/samples.bin", std::ios::binary);

  std::vector<float> scales(kChannelCount);
  for (int k = 0; k < kChannelCount; ++k) scales[k] = static_cast<float>(k + 1) / 32.0f;
  const std::size_t block_count = bytes.size() / (kBlockSamples * sizeof(std::int16_t));
  for (std::size_t block = 0; block < block_count; ++block) {
    std::vector<std::int16_t> block_samples(kBlockSamples);
    std::memcpy(block_samples.data(), bytes.data() + block * kBlockSamples * sizeof(std::int16_t),
                kBlockSamples * sizeof(std::int16_t));
    const std::vector<std::int16_t> offsets(block_samples.begin(), block_samples.begin() + kChannelCount);

    std::vector<std::uint8_t> stream(ostrevan::compress_capacity(kChannelCount, kFrameCount));
    const std::size_t reported_length =
        ostrevan::compress(kChannelCount, kFrameCount, offsets.data(), block_samples.data(), stream.data());
    stream.resize(reported_length - 1);
    write(streams, stream);

    std::vector<double> block_values((kChannelCount + 1) * kFrameCount, 0.0);
    ostrevan::decompress(stream.data(), kFrameCount, kChannelCount, block_values.data(), scales.data());
    write(values, block_values);
    write(samples, block_samples);  // what decompressing to samples must give back
  }
  std::printf("%zu blocks of %d channels x %d frames\n", block_count, kChannelCount, kFrameCount);
  return streams && values && samples ? 0 : 1;
}
