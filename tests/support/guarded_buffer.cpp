/*
 * Maps enough whole pages for the data plus one page with all access removed, and sets the data's
 * start so that its end touches that page. The destructor gives back the whole mapping, guard page
 * included.
 */
#include "support/guarded_buffer.h"

#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace ostrevan::test {
namespace {

std::size_t page_size() {
#ifdef _WIN32
  SYSTEM_INFO info;
  GetSystemInfo(&info);
  return info.dwPageSize;
#else
  return static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
#endif
}

}  // namespace

GuardedBuffer::GuardedBuffer(std::size_t size) : size_(size) {
  const std::size_t page = page_size();
  // Rounds up to whole pages; a size of 0 needs none, leaving only the guard page.
  const std::size_t data_pages = (size + page - 1) / page;
  mapping_size_ = (data_pages + 1) * page;
#ifdef _WIN32
  mapping_ = static_cast<std::uint8_t*>(
      VirtualAlloc(nullptr, mapping_size_, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE));
  DWORD previous;
  const bool guarded =
      mapping_ && VirtualProtect(mapping_ + data_pages * page, page, PAGE_NOACCESS, &previous);
#else
  void* mapping = mmap(nullptr, mapping_size_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  mapping_ = mapping == MAP_FAILED ? nullptr : static_cast<std::uint8_t*>(mapping);
  const bool guarded = mapping_ && mprotect(mapping_ + data_pages * page, page, PROT_NONE) == 0;
#endif
  EXPECT_TRUE(guarded) << "cannot map a guard page";
  // With 4096-byte pages, 5000 bytes take two pages and start at offset 3192, so the start is
  // aligned only as far as the size allows.
  data_ = mapping_ + data_pages * page - size;
}

GuardedBuffer::~GuardedBuffer() {
#ifdef _WIN32
  if (mapping_) VirtualFree(mapping_, 0, MEM_RELEASE);
#else
  if (mapping_) munmap(mapping_, mapping_size_);
#endif
}

}  // namespace ostrevan::test
