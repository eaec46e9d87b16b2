// A regular file's bytes mapped into memory, so that the threads that pack
// its blocks each take their own blocks' bytes at once, instead of one thread
// copying the whole file in for all of them.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "files.h"

namespace ostrevan::tool {

class MappedFile {
 public:
  // The file that `input` reads, mapped whole; nullptr when it is no regular
  // file opened by name, has changed since, or the system cannot map it (the
  // caller then reads it as a stream). On Windows it is always nullptr.
  static std::unique_ptr<MappedFile> map(const std::string& path, const InputFile& input);
  ~MappedFile();
  MappedFile(const MappedFile&) = delete;
  MappedFile& operator=(const MappedFile&) = delete;

  std::span<const std::uint8_t> bytes() const { return {data_, size_}; }

 private:
  MappedFile(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  const std::uint8_t* data_;
  std::size_t size_;
};

}  // namespace ostrevan::tool
