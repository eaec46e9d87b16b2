// Many threads pack and unpack at once through the library as a host loads
// it: Ostrevan.dll by file name with its exports bound by their decorated
// names and run on Windows threads, or libostrevan.so by path with its
// prefixed exports on POSIX threads. Every result must be the oracle's.
#include <gtest/gtest.h>

#include <functional>

#include "concurrency/workload.h"
#include "support/loaded_library.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <thread>
#endif

namespace ostrevan::test {
namespace {

// The loaded library's exports, seen through the calls the workers make.
class ExportedCodec {
 public:
  bool loaded() const { return library_.compress && library_.decompress; }

  std::size_t compress(std::int16_t channel_count, std::int16_t frame_count, const std::int16_t* offsets,
                       const std::int16_t* samples, std::uint8_t* packed) const {
    std::int32_t packed_length = -1;
    library_.compress(static_cast<std::uint16_t>(channel_count), static_cast<std::uint16_t>(frame_count),
                      &packed_length, offsets, samples, packed);
    return static_cast<std::size_t>(packed_length);
  }
  bool decompress(std::span<const std::uint8_t> packed, std::int16_t frame_count, std::int16_t channel_count,
                  std::span<double> values, std::span<const float> scales) const {
    library_.decompress(packed.data(), static_cast<std::uint16_t>(frame_count),
                        static_cast<std::uint16_t>(channel_count), values.data(), scales.data());
    return true;
  }

 private:
  LoadedLibrary library_;
};

// Runs every job on a thread of its own, the threads the host platform makes,
// and returns when all have ended.
#ifdef _WIN32
DWORD WINAPI run_job(LPVOID job) {
  (*static_cast<std::function<void()>*>(job))();
  return 0;
}

void run_on_threads(std::vector<std::function<void()>>& jobs) {
  std::vector<HANDLE> threads;
  for (auto& job : jobs) {
    const HANDLE thread = CreateThread(nullptr, 0, run_job, &job, 0, nullptr);
    ASSERT_NE(thread, nullptr) << "CreateThread failed with error " << GetLastError();
    threads.push_back(thread);
  }
  EXPECT_EQ(WaitForMultipleObjects(static_cast<DWORD>(threads.size()), threads.data(), TRUE, INFINITE),
            WAIT_OBJECT_0);
  for (const HANDLE thread : threads) CloseHandle(thread);
}
#else
void run_on_threads(std::vector<std::function<void()>>& jobs) {
  std::vector<std::thread> threads;
  for (auto& job : jobs) threads.emplace_back(job);
  for (std::thread& thread : threads) thread.join();
}
#endif

TEST(Threads, PackAndUnpackThroughTheLoadedLibraryAtOnce) {
  const ExportedCodec library;
  ASSERT_TRUE(library.loaded());
  const SharedStream shared = make_shared_stream();
  std::atomic<bool> start{false};
  std::vector<WorkerReport> reports(kThreads);
  std::vector<std::function<void()>> jobs;
  for (int i = 0; i < kThreads; ++i)
    jobs.emplace_back(
        [&, i] { run_worker(library, static_cast<unsigned>(200 + i), shared, start, reports[i]); });
  // The threads wait for the flag, so that every one is running before any call.
  jobs.emplace_back([&start] { start = true; });
  run_on_threads(jobs);
  for (int i = 0; i < kThreads; ++i) {
    EXPECT_EQ(reports[i].first_failure, "") << "thread " << i;
    EXPECT_EQ(reports[i].blocks_checked, kBlocksPerThread) << "thread " << i;
  }
}

}  // namespace
}  // namespace ostrevan::test
