// Times Ostrevan.dll as a host uses it: loaded by file name, its exports
// bound by their decorated names, beside the plain codec compiled into this
// program for the same 32-bit target. Google Benchmark has no MinGW build
// here, so this host times the two in turn, round after round, and reports
// the medians.
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <vector>

#include "oracle/plain_codec.h"
#include "support/inputs.h"

namespace {

using CompressFn = void(__stdcall*)(std::int32_t, std::int32_t, std::int32_t*, const std::int16_t*,
                                    const std::int16_t*, std::uint8_t*);
using DecompressFn = void(__stdcall*)(const std::uint8_t*, std::int32_t, std::int32_t, double*, const float*);

constexpr int kRepetitions = 15;

// The ratio is not library divided by plain. With library rates 10, 20, 30 against plain rates 10,
// 5, 20, the ratios are 1, 4 and 1.5: their median is 1.5, though the medians 20 and 10 would give
// 2.
struct Rates {
  double library;
  double plain;
  double ratio;  // the median of the rounds' ratios
};

// Takes a copy because nth_element reorders it. The values must not be empty; an even count would
// give the upper of the middle two.
double median(std::vector<double> values) {
  std::nth_element(values.begin(), values.begin() + values.size() / 2, values.end());
  return values[values.size() / 2];
}

// Samples per second of `library_pass` and `plain_pass` (one pass over every
// block each), timed in turn for kRepetitions rounds, each timing at least
// 20 ms long, so that both meet the machine in the same state; the medians.
Rates paired_rates(std::size_t samples_per_pass, const std::function<void()>& library_pass,
                   const std::function<void()>& plain_pass) {
  using Clock = std::chrono::steady_clock;
  // Doubles the count until one timing exceeds 20 ms: a pass of 3 ms is tried 1, 2, 4 and 8 times,
  // taking 3, 6, 12 and 24 ms, and 8 is returned.
  const auto passes_for = [](const std::function<void()>& pass) {
    int passes = 1;
    for (;;) {
      const auto start = Clock::now();
      for (int i = 0; i < passes; ++i) pass();
      if (Clock::now() - start > std::chrono::milliseconds(20)) return passes;
      passes *= 2;
    }
  };
  const auto rate = [samples_per_pass](const std::function<void()>& pass, int passes) {
    const auto start = Clock::now();
    for (int i = 0; i < passes; ++i) pass();
    const std::chrono::duration<double> seconds = Clock::now() - start;
    return static_cast<double>(samples_per_pass) * passes / seconds.count();
  };
  // Each side gets its own count, fixed before the rounds; rate multiplies by it, so differing
  // counts do not skew the comparison.
  const int library_passes = passes_for(library_pass);
  const int plain_passes = passes_for(plain_pass);
  std::vector<double> library, plain, ratios;
  for (int r = 0; r < kRepetitions; ++r) {
    library.push_back(rate(library_pass, library_passes));
    plain.push_back(rate(plain_pass, plain_passes));
    // Pairs two timings taken one right after the other, so a change in the machine's speed
    // between rounds largely cancels out.
    ratios.push_back(library.back() / plain.back());
  }
  return {median(library), median(plain), median(ratios)};
}

}  // namespace

int main() {
  using namespace ostrevan::inputs;
  HMODULE library = LoadLibraryA("Ostrevan.dll");
  if (!library) {
    std::fprintf(stderr, "cannot load Ostrevan.dll (error %lu)\n",
                 static_cast<unsigned long>(GetLastError()));
    return 1;
  }
  // The number after @ in a __stdcall name is the size of its arguments in bytes: on a 32-bit
  // target compress takes six of 4 bytes, 24, and decompress five, 20. A changed signature can
  // therefore change the name to look up.
  const auto compress =
      reinterpret_cast<CompressFn>(reinterpret_cast<void (*)()>(GetProcAddress(library, "_compress@24")));
  const auto decompress =
      reinterpret_cast<DecompressFn>(reinterpret_cast<void (*)()>(GetProcAddress(library, "_decompress@20")));
  if (!compress || !decompress) {
    std::fprintf(stderr, "Ostrevan.dll lacks _compress@24 or _decompress@20\n");
    return 1;
  }

  std::printf(
      "Ostrevan.dll (32-bit) against the plain codec built for 32 bits, timed in turn; millions of samples "
      "per second and their ratio, medians of %d rounds\n",
      kRepetitions);
  std::printf("%-16s %-6s %9s %9s %8s\n", "input", "", "dll", "plain", "x plain");
  for (const Input& input : all_inputs(OSTREVAN_SAMPLE_DATA "/eeg-64ch-160hz.i16")) {
    const std::int16_t K = input.channel_count;
    const std::int16_t F = input.frame_count;
    const std::vector<std::int16_t> offsets(K, 0);
    const std::vector<float> scales = channel_scales(K);
    // Half a byte per sample, rounded up, plus three bytes per sample and one more: 64 channels by
    // 160 frames give 5120 + 30720 + 1 = 35841 bytes.
    const std::size_t capacity = (input.samples_per_block() + 1) / 2 + 3 * input.samples_per_block() + 1;
    std::vector<std::uint8_t> packed(capacity);
    std::vector<std::vector<std::uint8_t>> streams;
    // The plain codec makes the streams once, untimed, and both decoders read these same bytes.
    // Each is copied out because the next block overwrites packed.
    for (const auto& block : input.blocks) {
      const std::int32_t length =
          ostrevan::plain::compress(K, F, offsets.data(), block.data(), packed.data());
      streams.emplace_back(packed.begin(), packed.begin() + length);
    }
    std::vector<double> values(input.samples_per_block() + F);
    std::int32_t length = 0;

    const Rates encode = paired_rates(
        input.samples(),
        [&] {
          for (const auto& block : input.blocks)
            compress(K, F, &length, offsets.data(), block.data(), packed.data());
        },
        [&] {
          for (const auto& block : input.blocks)
            length = ostrevan::plain::compress(K, F, offsets.data(), block.data(), packed.data());
        });
    const auto decode_all = [&](const std::function<void(const std::uint8_t*)>& decode) {
      for (const auto& stream : streams) {
        // The F values past the samples are cleared before each decode on both sides, so both
        // rates carry the cost.
        std::memset(values.data() + input.samples_per_block(), 0, F * sizeof(double));
        decode(stream.data());
      }
    };
    const Rates decode = paired_rates(
        input.samples(),
        [&] {
          // The frame count comes before the channel count here, the reverse of compress; both are
          // integers, so the compiler would not notice a swap.
          decode_all(
              [&](const std::uint8_t* stream) { decompress(stream, F, K, values.data(), scales.data()); });
        },
        [&] {
          decode_all([&](const std::uint8_t* stream) {
            ostrevan::plain::decompress(stream, F, K, values.data(), scales.data());
          });
        });
    for (const auto& [what, rates] : {std::pair{"encode", encode}, std::pair{"decode", decode}})
      std::printf("%-16s %-6s %9.0f %9.0f %7.1fx\n", input.name.c_str(), what, rates.library / 1e6,
                  rates.plain / 1e6, rates.ratio);
  }
  // compress and decompress point into the library, so it is released only after the last timing.
  FreeLibrary(library);
  return 0;
}
