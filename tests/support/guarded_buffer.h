// A buffer whose last byte is followed by an unreadable page, so that reading
// one byte past it faults at once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace ostrevan::test {

class GuardedBuffer {
 public:
  explicit GuardedBuffer(std::size_t capacity) {
#ifdef _WIN32
    SYSTEM_INFO info;
    GetSystemInfo(&info);
    page_ = info.dwPageSize;
#else
    page_ = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
#endif
    readable_ = (capacity + page_ - 1) / page_ * page_;
    if (readable_ == 0) readable_ = page_;
#ifdef _WIN32
    base_ = static_cast<std::uint8_t*>(VirtualAlloc(nullptr, readable_ + page_, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE));
    DWORD previous;
    guarded_ = base_ && VirtualProtect(base_ + readable_, page_, PAGE_NOACCESS, &previous);
#else
    void* mapping = mmap(nullptr, readable_ + page_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    base_ = mapping == MAP_FAILED ? nullptr : static_cast<std::uint8_t*>(mapping);
    guarded_ = base_ && mprotect(base_ + readable_, page_, PROT_NONE) == 0;
#endif
  }
  ~GuardedBuffer() {
#ifdef _WIN32
    if (base_) VirtualFree(base_, 0, MEM_RELEASE);
#else
    if (base_) munmap(base_, readable_ + page_);
#endif
  }
  GuardedBuffer(const GuardedBuffer&) = delete;
  GuardedBuffer& operator=(const GuardedBuffer&) = delete;

  bool guarded() const { return guarded_; }

  // Copies `size` bytes (at most the capacity) so that the last one sits just
  // before the unreadable page, and returns where the copy starts.
  const std::uint8_t* place_at_end(const std::uint8_t* data, std::size_t size) {
    std::uint8_t* start = base_ + readable_ - size;
    if (size > 0) std::memcpy(start, data, size);
    return start;
  }

 private:
  std::size_t page_ = 0;
  std::size_t readable_ = 0;
  std::uint8_t* base_ = nullptr;
  bool guarded_ = false;
};

}  // namespace ostrevan::test
