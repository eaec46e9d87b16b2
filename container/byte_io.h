// Where a writer puts a file's bytes and where a reader takes them from:
// files, pipes or memory. The command gives its own files; the tests and the
// fuzz target use memory.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace ostrevan::container {

class ByteSink {
 public:
  virtual ~ByteSink() = default;
  // Takes all of `bytes` or throws.
  virtual void write(std::span<const std::uint8_t> bytes) = 0;
  // Takes all of the pieces, one after another, or throws; a sink on a file
  // writes them in one call where it can.
  virtual void write_pieces(std::span<const std::span<const std::uint8_t>> pieces) {
    for (const std::span<const std::uint8_t> piece : pieces) write(piece);
  }
};

class ByteSource {
 public:
  virtual ~ByteSource() = default;
  // Fills `bytes` from the current position; returns fewer only at the end of
  // the source. Throws if the source cannot be read.
  virtual std::size_t read(std::span<std::uint8_t> bytes) = 0;
  // The source's length when it can seek (a file), nullopt for a pipe.
  virtual std::optional<std::uint64_t> size() const = 0;
  // Moves to `offset`, at most size(); called only when size() is known.
  virtual void seek(std::uint64_t offset) = 0;
};

class MemorySink final : public ByteSink {
 public:
  void write(std::span<const std::uint8_t> bytes) override {
    bytes_.insert(bytes_.end(), bytes.begin(), bytes.end());
  }
  const std::vector<std::uint8_t>& bytes() const { return bytes_; }

 private:
  std::vector<std::uint8_t> bytes_;
};

// Reads bytes that the caller keeps alive; `seekable` false makes it a pipe.
class MemorySource final : public ByteSource {
 public:
  explicit MemorySource(std::span<const std::uint8_t> bytes, bool seekable = true)
      : bytes_(bytes), seekable_(seekable) {}
  std::size_t read(std::span<std::uint8_t> bytes) override;
  std::optional<std::uint64_t> size() const override {
    return seekable_ ? std::optional<std::uint64_t>(bytes_.size()) : std::nullopt;
  }
  void seek(std::uint64_t offset) override { position_ = offset < bytes_.size() ? offset : bytes_.size(); }

 private:
  std::span<const std::uint8_t> bytes_;
  bool seekable_;
  std::size_t position_ = 0;
};

}  // namespace ostrevan::container
