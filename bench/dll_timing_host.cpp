// Times Ostrevan.dll as a host uses it: loaded by file name, its exports
// bound by their decorated names, beside the plain codec compiled into this
// program for the same 32-bit target. Google Benchmark has no MinGW build
// here, so this host repeats each measurement and reports the median.
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <vector>

#include "bench/inputs.h"
#include "oracle/plain_codec.h"

namespace {

using CompressFn = void(__stdcall*)(std::int32_t, std::int32_t, std::int32_t*, const std::int16_t*,
                                    const std::int16_t*, std::uint8_t*);
using DecompressFn = void(__stdcall*)(const std::uint8_t*, std::int32_t, std::int32_t, double*, const float*);

constexpr int kRepetitions = 15;

// Samples per second, the median of kRepetitions timings of `pass` (one pass
// over every block), each timing at least 20 ms long.
double median_rate(std::size_t samples_per_pass, const std::function<void()>& pass) {
  using Clock = std::chrono::steady_clock;
  int passes = 1;
  for (;;) {
    const auto start = Clock::now();
    for (int i = 0; i < passes; ++i) pass();
    if (Clock::now() - start > std::chrono::milliseconds(20)) break;
    passes *= 2;
  }
  std::vector<double> rates;
  for (int r = 0; r < kRepetitions; ++r) {
    const auto start = Clock::now();
    for (int i = 0; i < passes; ++i) pass();
    const std::chrono::duration<double> seconds = Clock::now() - start;
    rates.push_back(static_cast<double>(samples_per_pass) * passes / seconds.count());
  }
  std::nth_element(rates.begin(), rates.begin() + kRepetitions / 2, rates.end());
  return rates[kRepetitions / 2];
}

}  // namespace

int main() {
  using namespace ostrevan::bench;
  HMODULE library = LoadLibraryA("Ostrevan.dll");
  if (!library) {
    std::fprintf(stderr, "cannot load Ostrevan.dll (error %lu)\n", static_cast<unsigned long>(GetLastError()));
    return 1;
  }
  const auto compress = reinterpret_cast<CompressFn>(reinterpret_cast<void (*)()>(GetProcAddress(library, "_compress@24")));
  const auto decompress =
      reinterpret_cast<DecompressFn>(reinterpret_cast<void (*)()>(GetProcAddress(library, "_decompress@20")));
  if (!compress || !decompress) {
    std::fprintf(stderr, "Ostrevan.dll lacks _compress@24 or _decompress@20\n");
    return 1;
  }

  std::printf("Ostrevan.dll (32-bit) against the plain codec built for 32 bits; millions of samples per second, "
              "median of %d\n", kRepetitions);
  std::printf("%-16s %-6s %9s %9s %8s\n", "input", "", "dll", "plain", "x plain");
  for (const Input& input : all_inputs(OSTREVAN_SAMPLE_DATA "/eeg-64ch-160hz.i16")) {
    const std::int16_t K = input.channel_count;
    const std::int16_t F = input.frame_count;
    const std::vector<std::int16_t> offsets(K, 0);
    const std::vector<float> scales = channel_scales(K);
    const std::size_t capacity = (input.samples_per_block() + 1) / 2 + 3 * input.samples_per_block() + 1;
    std::vector<std::uint8_t> packed(capacity);
    std::vector<std::vector<std::uint8_t>> streams;
    for (const auto& block : input.blocks) {
      const std::int32_t length = ostrevan::plain::compress(K, F, offsets.data(), block.data(), packed.data());
      streams.emplace_back(packed.begin(), packed.begin() + length);
    }
    std::vector<double> values(input.samples_per_block() + F);
    std::int32_t length = 0;

    const double dll_encode = median_rate(input.samples(), [&] {
      for (const auto& block : input.blocks) compress(K, F, &length, offsets.data(), block.data(), packed.data());
    });
    const double plain_encode = median_rate(input.samples(), [&] {
      for (const auto& block : input.blocks)
        length = ostrevan::plain::compress(K, F, offsets.data(), block.data(), packed.data());
    });
    const auto decode_all = [&](const std::function<void(const std::uint8_t*)>& decode) {
      for (const auto& stream : streams) {
        std::memset(values.data() + input.samples_per_block(), 0, F * sizeof(double));
        decode(stream.data());
      }
    };
    const double dll_decode = median_rate(input.samples(), [&] {
      decode_all([&](const std::uint8_t* stream) { decompress(stream, F, K, values.data(), scales.data()); });
    });
    const double plain_decode = median_rate(input.samples(), [&] {
      decode_all([&](const std::uint8_t* stream) { ostrevan::plain::decompress(stream, F, K, values.data(), scales.data()); });
    });
    std::printf("%-16s %-6s %9.0f %9.0f %7.1fx\n", input.name.c_str(), "encode", dll_encode / 1e6, plain_encode / 1e6,
                dll_encode / plain_encode);
    std::printf("%-16s %-6s %9.0f %9.0f %7.1fx\n", input.name.c_str(), "decode", dll_decode / 1e6, plain_decode / 1e6,
                dll_decode / plain_decode);
  }
  FreeLibrary(library);
  return 0;
}
