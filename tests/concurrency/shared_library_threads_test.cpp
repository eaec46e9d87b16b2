// Many threads pack and unpack at once through the library as a host loads
// it: Ostrevan.dll by file name with its exports bound by their decorated
// names and run on Windows threads, or libostrevan.so by path with its
// prefixed exports on POSIX threads. Every result must be the oracle's.
#include <gtest/gtest.h>

#include <functional>

#include "concurrency/workload.h"

#ifdef _WIN32
#include <windows.h>
#define OSTREVAN_CALL __stdcall
#else
#include <dlfcn.h>

#include <thread>
#define OSTREVAN_CALL
#endif

namespace ostrevan::test {
namespace {

using CompressExport = void(OSTREVAN_CALL*)(std::int32_t channel_count, std::int32_t frame_count,
                                            std::int32_t* packed_length, const std::int16_t* channel_offsets,
                                            const std::int16_t* samples, std::uint8_t* packed);
using DecompressExport = void(OSTREVAN_CALL*)(const std::uint8_t* packed, std::int32_t frame_count,
                                              std::int32_t channel_count, double* values,
                                              const float* channel_scales);

// The loaded library and its two entry points; unloaded when it goes.
class LoadedLibrary {
 public:
  LoadedLibrary() {
#ifdef _WIN32
    handle_ = LoadLibraryA("Ostrevan.dll");
    if (!handle_) return;
    compress_ = reinterpret_cast<CompressExport>(
        reinterpret_cast<void (*)()>(GetProcAddress(handle_, "_compress@24")));
    decompress_ = reinterpret_cast<DecompressExport>(
        reinterpret_cast<void (*)()>(GetProcAddress(handle_, "_decompress@20")));
#else
    handle_ = dlopen(OSTREVAN_SHARED_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    if (!handle_) return;
    compress_ = reinterpret_cast<CompressExport>(dlsym(handle_, "ostrevan_compress"));
    decompress_ = reinterpret_cast<DecompressExport>(dlsym(handle_, "ostrevan_decompress"));
#endif
  }
  ~LoadedLibrary() {
#ifdef _WIN32
    if (handle_) FreeLibrary(handle_);
#else
    if (handle_) dlclose(handle_);
#endif
  }
  LoadedLibrary(const LoadedLibrary&) = delete;
  LoadedLibrary& operator=(const LoadedLibrary&) = delete;

  bool loaded() const { return compress_ && decompress_; }

  std::size_t compress(std::int16_t channel_count, std::int16_t frame_count, const std::int16_t* offsets,
                       const std::int16_t* samples, std::uint8_t* packed) const {
    std::int32_t packed_length = -1;
    compress_(channel_count, frame_count, &packed_length, offsets, samples, packed);
    return static_cast<std::size_t>(packed_length);
  }
  bool decompress(std::span<const std::uint8_t> packed, std::int16_t frame_count, std::int16_t channel_count,
                  std::span<double> values, std::span<const float> scales) const {
    decompress_(packed.data(), frame_count, channel_count, values.data(), scales.data());
    return true;
  }

 private:
#ifdef _WIN32
  HMODULE handle_ = nullptr;
#else
  void* handle_ = nullptr;
#endif
  CompressExport compress_ = nullptr;
  DecompressExport decompress_ = nullptr;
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
  const LoadedLibrary library;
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
