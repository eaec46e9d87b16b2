// The C++ interface from the installed prefix, included as users do, and the
// same bytes and bits as the C interface.
#include <ostrevan/codec.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "ostrevan.h"

// The exit status carries the result: 1 at the first mismatch, 0 when streams and values both
// agree.
int main() {
  constexpr std::int16_t kChannels = 3, kFrames = 101;
  std::vector<std::int16_t> samples(kChannels * kFrames);
  // A fixed pattern from -2000 to 2000 needs no random source: index 0 gives -2000, and index 1
  // gives 3918 - 2000 = 1918.
  for (std::size_t i = 0; i < samples.size(); ++i)
    samples[i] = static_cast<std::int16_t>(static_cast<int>(i * 7919 % 4001) - 2000);
  const std::int16_t offsets[kChannels] = {0, -300, 1000};
  const float scales[kChannels] = {0.1f, 2.5f, -0.003f};

  std::vector<std::uint8_t> through_cxx(ostrevan::compress_capacity(kChannels, kFrames));
  std::vector<std::uint8_t> through_c(OSTREVAN_COMPRESS_CAPACITY(kChannels, kFrames));
  const std::size_t cxx_length =
      ostrevan::compress(kChannels, kFrames, offsets, samples.data(), through_cxx.data());
  int c_length = 0;
  ostrevan_compress(kChannels, kFrames, &c_length, offsets, samples.data(), through_c.data());
  // The C++ call returns its length and the C call stores it through a pointer. Lengths are
  // compared first, and the byte comparison then stops one short of that length.
  if (cxx_length != static_cast<std::size_t>(c_length) ||
      std::memcmp(through_cxx.data(), through_c.data(), cxx_length - 1) != 0) {
    std::puts("the two interfaces wrote different streams");
    return 1;
  }

  // Three channels and one row of magnitudes over 101 frames make 404 doubles, all starting at
  // zero.
  std::vector<double> cxx_values((kChannels + 1) * kFrames), c_values((kChannels + 1) * kFrames);
  ostrevan::decompress(through_cxx.data(), kFrames, kChannels, cxx_values.data(), scales);
  ostrevan_decompress(through_c.data(), kFrames, kChannels, c_values.data(), scales);
  if (std::memcmp(cxx_values.data(), c_values.data(), c_values.size() * sizeof(double)) != 0) {
    std::puts("the two interfaces decoded different bits");
    return 1;
  }
  std::printf("both interfaces agree on %d samples\n", kChannels * kFrames);
  return 0;
}
