// The largest block, 32767 channels of 32767 frames of noise, through the C
// interface as hosts load it: its stream is about 3.7 GB, past what an int
// can count. compress_checked must report its exact size as a size_t (the
// plain compress can only give the length modulo 2^32, as its header says),
// and decompress_samples must give every sample back. Minutes, not seconds: the
// codec walks the interleaved samples channel after channel, 64 KiB apart.
//
// Needs about 6 GB of memory (the samples and the stream, then the stream and
// the decoded samples) and a 64-bit build; skips where either is missing.
// Labelled large_memory, so that the sanitizer and valgrind stages leave it out.
// Linux only: under Wine, without huge pages, the block takes many minutes.
#include <gtest/gtest.h>
#include <sys/mman.h>

#include <cstdint>
#include <fstream>
#include <string>

#include "support/loaded_c_interface.h"

namespace ostrevan::test {
namespace {

constexpr int kLargest = 32767;
constexpr std::size_t kSamples = std::size_t{kLargest} * kLargest;

// Memory that can be had without swapping, in bytes; 0 when unknown.
std::uint64_t available_memory() {
  std::ifstream meminfo("/proc/meminfo");
  std::string key;
  std::uint64_t kilobytes = 0;
  std::string unit;
  while (meminfo >> key >> kilobytes >> unit)
    if (key == "MemAvailable:") return kilobytes * 1024;
  return 0;
}

// Noise: a sample from a generator that the check can run again, so that the
// samples need not be kept while they are decoded.
struct Noise {
  std::uint64_t state = 0x9E3779B97F4A7C15ull;
  short next() {
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    return static_cast<short>(state >> 48);
  }
};

// count elements of T in huge pages where the system gives them: the codec
// walks the interleaved samples channel after channel, 64 KiB apart, and on
// small pages nearly every one of those steps would miss the TLB.
template <class T>
class Mapped {
 public:
  explicit Mapped(std::size_t count) : bytes_(count * sizeof(T)) {
    void* mapping =
        mmap(nullptr, bytes_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (mapping == MAP_FAILED) return;
    madvise(mapping, bytes_, MADV_HUGEPAGE);
    data_ = static_cast<T*>(mapping);
  }
  ~Mapped() { reset(); }
  Mapped(const Mapped&) = delete;
  Mapped& operator=(const Mapped&) = delete;
  void reset() {
    if (data_) munmap(data_, bytes_);
    data_ = nullptr;
  }
  T* get() const { return data_; }
  explicit operator bool() const { return data_ != nullptr; }
  T& operator[](std::size_t i) const { return data_[i]; }

 private:
  std::size_t bytes_;
  T* data_ = nullptr;
};

TEST(LargestBlock, ReportsTheStreamsSizeAsASizeTAndGivesEverySampleBack) {
  if (sizeof(std::size_t) < 8) GTEST_SKIP() << "a 32-bit build cannot hold the block's stream";
  LoadedCInterface c;
  const std::size_t capacity = c.stream_bound(kLargest, kLargest);
  const std::uint64_t needed = capacity + kSamples * sizeof(short) + (std::uint64_t{1} << 29);
  if (available_memory() < needed)
    GTEST_SKIP() << "needs " << needed / (1 << 20) << " MiB of available memory, has "
                 << available_memory() / (1 << 20);
  Mapped<unsigned char> packed(capacity);
  Mapped<short> samples(kSamples);
  if (!packed || !samples) GTEST_SKIP() << "cannot allocate the block and its stream";
  Noise noise;
  for (std::size_t i = 0; i < kSamples; ++i) samples[i] = noise.next();

  std::size_t size = 0;
  ASSERT_EQ(c.compress_checked(kLargest, kLargest, samples.get(), kSamples, 1, kLargest, nullptr, 0,
                               packed.get(), capacity, &size),
            OSTREVAN_OK);
  EXPECT_GT(size, std::size_t{1} << 31) << "noise should need a stream past 2 GiB";
  std::size_t measured = 0;
  ASSERT_EQ(c.measure_stream(kLargest, kLargest, packed.get(), capacity, &measured), OSTREVAN_OK);
  EXPECT_EQ(measured, size);

  samples.reset();
  Mapped<short> decoded(kSamples);
  if (!decoded) GTEST_SKIP() << "cannot allocate the decoded samples";
  ASSERT_EQ(c.decompress_samples(kLargest, kLargest, packed.get(), size, nullptr, 0, decoded.get(), kSamples,
                                 1, kLargest),
            OSTREVAN_OK);
  Noise again;
  for (std::size_t i = 0; i < kSamples; ++i)
    if (decoded[i] != again.next()) FAIL() << "sample " << i << " differs";
}

}  // namespace
}  // namespace ostrevan::test
