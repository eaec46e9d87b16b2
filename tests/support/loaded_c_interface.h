// The whole C interface as a host loads it: libostrevan-1.dll by file name,
// or libostrevan.so.1 by path, every function bound by the name the header
// declares, with the header's own types.
#pragma once

#include "ostrevan.h"

namespace ostrevan::test {

class LoadedCInterface {
 public:
  LoadedCInterface();  // fails the running test when the library or a function is missing
  ~LoadedCInterface();
  LoadedCInterface(const LoadedCInterface&) = delete;
  LoadedCInterface& operator=(const LoadedCInterface&) = delete;

  decltype(&ostrevan_compress) compress = nullptr;
  decltype(&ostrevan_decompress) decompress = nullptr;
  decltype(&ostrevan_status_text) status_text = nullptr;
  decltype(&ostrevan_version) version = nullptr;
  decltype(&ostrevan_version_number) version_number = nullptr;
  decltype(&ostrevan_stream_bound) stream_bound = nullptr;
  decltype(&ostrevan_compress_checked) compress_checked = nullptr;
  decltype(&ostrevan_measure_stream) measure_stream = nullptr;
  decltype(&ostrevan_decompress_values) decompress_values = nullptr;
  decltype(&ostrevan_decompress_samples) decompress_samples = nullptr;

 private:
  void* handle_ = nullptr;
};

}  // namespace ostrevan::test
