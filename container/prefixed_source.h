// A source whose first bytes were already read (to tell what kind of file
// it is) and are given again before the rest, so that a pipe can be sniffed.
#pragma once

#include <algorithm>
#include <vector>

#include "byte_io.h"

namespace ostrevan::container {

class PrefixedSource final : public ByteSource {
 public:
  PrefixedSource(std::vector<std::uint8_t> prefix, ByteSource& rest)
      : prefix_(std::move(prefix)), rest_(rest) {}
  std::size_t read(std::span<std::uint8_t> bytes) override {
    std::size_t given = 0;
    if (position_ < prefix_.size()) {
      given = std::min(bytes.size(), prefix_.size() - static_cast<std::size_t>(position_));
      std::copy_n(prefix_.begin() + static_cast<std::ptrdiff_t>(position_), given, bytes.begin());
    }
    if (given < bytes.size()) given += rest_.read(bytes.subspan(given));
    position_ += given;
    return given;
  }
  std::optional<std::uint64_t> size() const override { return rest_.size(); }
  void seek(std::uint64_t offset) override {
    position_ = offset;
    rest_.seek(std::max<std::uint64_t>(offset, prefix_.size()));
  }

 private:
  std::vector<std::uint8_t> prefix_;
  ByteSource& rest_;
  std::uint64_t position_ = 0;
};

}  // namespace ostrevan::container
