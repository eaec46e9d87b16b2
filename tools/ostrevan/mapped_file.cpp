#include "mapped_file.h"

#ifndef _WIN32
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace ostrevan::tool {

#ifdef _WIN32
std::unique_ptr<MappedFile> MappedFile::map(const std::string&, const InputFile&) { return nullptr; }

MappedFile::~MappedFile() = default;
#else
std::unique_ptr<MappedFile> MappedFile::map(const std::string& path, const InputFile& input) {
  if (path == kStandardInputName || !input.size() || *input.size() == 0) return nullptr;
  const int descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (descriptor < 0) return nullptr;
  struct stat status {};
  // The same file as the input, and as long: a file replaced or grown in
  // between is read as a stream, as it was opened.
  const bool same = ::fstat(descriptor, &status) == 0 && S_ISREG(status.st_mode) &&
                    FileIdentity{status.st_dev, status.st_ino} == input.identity() &&
                    static_cast<std::uint64_t>(status.st_size) == *input.size();
  void* data = same ? ::mmap(nullptr, *input.size(), PROT_READ, MAP_PRIVATE, descriptor, 0) : MAP_FAILED;
  ::close(descriptor);
  if (data == MAP_FAILED) return nullptr;
  ::madvise(data, *input.size(), MADV_SEQUENTIAL);
  return std::unique_ptr<MappedFile>(new MappedFile(static_cast<const std::uint8_t*>(data), *input.size()));
}

MappedFile::~MappedFile() { ::munmap(const_cast<std::uint8_t*>(data_), size_); }
#endif

}  // namespace ostrevan::tool
