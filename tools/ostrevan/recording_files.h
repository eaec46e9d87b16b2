// The recording library's sources and sinks on the command's own input and
// output, so that a recording file comes from a file or a pipe and goes to a
// file or the standard output. A pipe is walked; a file is read through its
// index, each block at its offset.
#pragma once

#include <algorithm>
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

// A regular input read at positions of its own (InputFile::read_exactly_at),
// so that it can seek, and so that workers reading blocks at their offsets
// meanwhile do not disturb it.
class PositionedSource final : public container::ByteSource {
 public:
  explicit PositionedSource(const InputFile& input) : input_(input), size_(input.size().value()) {}
  std::size_t read(std::span<std::uint8_t> bytes) override {
    const auto count = static_cast<std::size_t>(std::min<std::uint64_t>(bytes.size(), size_ - position_));
    input_.read_exactly_at(position_, bytes.first(count));
    position_ += count;
    return count;
  }
  std::optional<std::uint64_t> size() const override { return size_; }
  void seek(std::uint64_t offset) override { position_ = std::min(offset, size_); }
  std::uint64_t consumed() const { return position_; }

 private:
  const InputFile& input_;
  std::uint64_t size_;
  std::uint64_t position_ = 0;
};

class OutputSink final : public container::ByteSink {
 public:
  explicit OutputSink(OutputTarget& output) : output_(output) {}
  void write(std::span<const std::uint8_t> bytes) override { output_.write(bytes); }
  void write_pieces(std::span<const std::span<const std::uint8_t>> pieces) override {
    output_.write_pieces(pieces);
  }

 private:
  OutputTarget& output_;
};

}  // namespace ostrevan::tool
