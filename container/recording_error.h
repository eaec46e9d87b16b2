// What a reader found wrong with a recording file.
#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>

namespace ostrevan::container {

// A file that is not a recording of this format, or is damaged. The message
// says where: the header, block i (from 0) at its byte offset, the index or
// the trailer; block() names the block when one is to blame.
class RecordingError : public std::runtime_error {
 public:
  explicit RecordingError(const std::string& message, std::optional<std::uint32_t> block = std::nullopt)
      : std::runtime_error(message), block_(block) {}
  std::optional<std::uint32_t> block() const { return block_; }

 private:
  std::optional<std::uint32_t> block_;
};

}  // namespace ostrevan::container
