// The library as a host loads it: the Windows DLL by file name with its
// exports bound by their decorated names, the Linux library by path with its
// prefixed names. Each count travels in a 32-bit slot.
#pragma once

#include <cstdint>

#if defined(_WIN32) && defined(__i386__)
#define OSTREVAN_TEST_CALL __stdcall
#else
#define OSTREVAN_TEST_CALL
#endif

namespace ostrevan::test {

using CompressEntry = void(OSTREVAN_TEST_CALL*)(std::uint32_t channel_count, std::uint32_t frame_count,
                                                std::int32_t* packed_length,
                                                const std::int16_t* channel_offsets,
                                                const std::int16_t* samples, std::uint8_t* packed);
using DecompressEntry = void(OSTREVAN_TEST_CALL*)(const std::uint8_t* packed, std::uint32_t frame_count,
                                                  std::uint32_t channel_count, double* values,
                                                  const float* channel_scales);

class LoadedLibrary {
 public:
  LoadedLibrary();  // fails the running test when the library or an export is missing
  ~LoadedLibrary();
  LoadedLibrary(const LoadedLibrary&) = delete;
  LoadedLibrary& operator=(const LoadedLibrary&) = delete;

  CompressEntry compress = nullptr;
  DecompressEntry decompress = nullptr;

 private:
  void* handle_ = nullptr;
};

}  // namespace ostrevan::test
