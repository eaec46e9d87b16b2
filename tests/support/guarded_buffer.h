// A buffer whose last byte sits just before a page that may not be touched,
// so that reading one byte too far faults at once.
#pragma once

#include <cstddef>
#include <cstdint>

namespace ostrevan::test {

class GuardedBuffer {
 public:
  explicit GuardedBuffer(std::size_t size);
  ~GuardedBuffer();
  GuardedBuffer(const GuardedBuffer&) = delete;
  GuardedBuffer& operator=(const GuardedBuffer&) = delete;

  std::uint8_t* data() const { return data_; }  // data() + size is the first byte of the guard page
  std::size_t size() const { return size_; }

 private:
  std::uint8_t* mapping_ = nullptr;
  std::size_t mapping_size_ = 0;
  std::uint8_t* data_ = nullptr;
  std::size_t size_ = 0;
};

}  // namespace ostrevan::test
