// Many threads pack and unpack at once through the C++ API, half of them
// through the checked decoder; every result must be the oracle's. Run under
// ThreadSanitizer, this shows that the codec shares nothing between calls.
#include <gtest/gtest.h>

#include <thread>

#include "concurrency/workload.h"

namespace ostrevan::test {
namespace {

struct CppApi {
  std::size_t compress(std::int16_t channel_count, std::int16_t frame_count, const std::int16_t* offsets,
                       const std::int16_t* samples, std::uint8_t* packed) const {
    return ostrevan::compress(channel_count, frame_count, offsets, samples, packed);
  }
  bool decompress(std::span<const std::uint8_t> packed, std::int16_t frame_count, std::int16_t channel_count,
                  std::span<double> values, std::span<const float> scales) const {
    ostrevan::decompress(packed.data(), frame_count, channel_count, values.data(), scales.data());
    return true;
  }
};

struct CheckedCppApi : CppApi {
  bool decompress(std::span<const std::uint8_t> packed, std::int16_t frame_count, std::int16_t channel_count,
                  std::span<double> values, std::span<const float> scales) const {
    return decompress_values(channel_count, frame_count, packed, scales, values) == Status::ok;
  }
};

TEST(Threads, PackAndUnpackThroughTheCppApiAtOnce) {
  const SharedStream shared = make_shared_stream();
  std::atomic<bool> start{false};
  std::vector<WorkerReport> reports(kThreads);
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    const auto seed = static_cast<unsigned>(100 + i);
    if (i % 2)
      threads.emplace_back([&, i, seed] { run_worker(CheckedCppApi{}, seed, shared, start, reports[i]); });
    else
      threads.emplace_back([&, i, seed] { run_worker(CppApi{}, seed, shared, start, reports[i]); });
  }
  start = true;
  for (std::thread& thread : threads) thread.join();
  for (int i = 0; i < kThreads; ++i) {
    EXPECT_EQ(reports[i].first_failure, "") << "thread " << i;
    EXPECT_EQ(reports[i].blocks_checked, kBlocksPerThread) << "thread " << i;
  }
}

}  // namespace
}  // namespace ostrevan::test
