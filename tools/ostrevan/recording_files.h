// The recording library's sources and sinks on the command's own input and
// output, so that a recording file comes from a file or a pipe and goes to a
// file or the standard output. The command walks a recording and never
// seeks, so a file reads as a pipe does.
#pragma once

#include <stdexcept>

#include "container/byte_io.h"
#include "files.h"
#include "output_target.h"

namespace ostrevan::tool {

class InputSource final : public container::ByteSource {
 public:
  explicit InputSource(InputFile& input) : input_(input) {}
  std::size_t read(std::span<std::uint8_t> bytes) override {
    const std::size_t got = input_.read_up_to(bytes);
    consumed_ += got;
    return got;
  }
  std::optional<std::uint64_t> size() const override { return std::nullopt; }
  void seek(std::uint64_t) override { throw std::logic_error("the command's inputs are read as streams"); }
  std::uint64_t consumed() const { return consumed_; }

 private:
  InputFile& input_;
  std::uint64_t consumed_ = 0;
};

class OutputSink final : public container::ByteSink {
 public:
  explicit OutputSink(OutputTarget& output) : output_(output) {}
  void write(std::span<const std::uint8_t> bytes) override { output_.write(bytes); }

 private:
  OutputTarget& output_;
};

}  // namespace ostrevan::tool
