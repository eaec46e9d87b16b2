// A regular file as a source that seeks, for the readers that go through a
// recording file's index to read only what they need.
#pragma once

#include <cstdio>
#include <string>

#include "container/byte_io.h"
#include "tool_error.h"

namespace ostrevan::tool {

class SeekableFile final : public container::ByteSource {
 public:
  // Seeking to the end both learns the size and refuses an input that cannot seek, such as a pipe;
  // the position then returns to byte 0 for the first read.
  explicit SeekableFile(const std::string& path) : file_(std::fopen(path.c_str(), "rb")), name_(path) {
    if (!file_ || !seek_to(0, SEEK_END)) fail("cannot be opened to read");
    size_ = tell();
    seek(0);
  }
  ~SeekableFile() override {
    if (file_) std::fclose(file_);
  }
  SeekableFile(const SeekableFile&) = delete;
  SeekableFile& operator=(const SeekableFile&) = delete;

  // Fewer bytes than asked for, down to none, mean the end of the file and are no error here; only
  // a set error flag throws.
  std::size_t read(std::span<std::uint8_t> bytes) override {
    const std::size_t got = std::fread(bytes.data(), 1, bytes.size(), file_);
    if (got < bytes.size() && std::ferror(file_)) fail("cannot be read");
    return got;
  }
  std::optional<std::uint64_t> size() const override { return size_; }
  void seek(std::uint64_t offset) override {
    if (!seek_to(static_cast<long long>(offset), SEEK_SET))
      fail("cannot be read at byte " + std::to_string(offset));
  }

 private:
  // Plain fseek takes a long, which has 32 bits on Windows and could not reach past 2 GiB.
  bool seek_to(long long offset, int whence) {
#ifdef _WIN32
    return _fseeki64(file_, offset, whence) == 0;
#else
    return fseeko(file_, static_cast<off_t>(offset), whence) == 0;
#endif
  }
  std::uint64_t tell() {
#ifdef _WIN32
    return static_cast<std::uint64_t>(_ftelli64(file_));
#else
    return static_cast<std::uint64_t>(ftello(file_));
#endif
  }
  [[noreturn]] void fail(const std::string& what) const { throw InputError(name_ + ": " + what); }

  std::FILE* file_;
  std::string name_;
  // Taken once at opening; a file that grows later keeps this size here.
  std::uint64_t size_ = 0;
};

}  // namespace ostrevan::tool
