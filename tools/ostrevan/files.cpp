#include "files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "tool_error.h"

namespace ostrevan::tool {
namespace {

std::string reason() { return std::strerror(errno); }

}  // namespace

InputFile::InputFile(std::string path) : path_(std::move(path)) {
  descriptor_ = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC);
  if (descriptor_ < 0) throw InputError("cannot open " + path_ + ": " + reason());
  struct stat status {};
  if (::fstat(descriptor_, &status) != 0) {
    const std::string why = reason();
    ::close(descriptor_);
    throw InputError("cannot read " + path_ + ": " + why);
  }
  if (!S_ISREG(status.st_mode)) {
    ::close(descriptor_);
    throw InputError("cannot read " + path_ + ": not a regular file");
  }
  size_ = static_cast<std::uint64_t>(status.st_size);
}

InputFile::~InputFile() { ::close(descriptor_); }

void InputFile::read_exactly(std::span<std::uint8_t> bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t got = ::read(descriptor_, bytes.data() + done, bytes.size() - done);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) throw InputError("cannot read " + path_ + ": " + reason());
    if (got == 0) throw InputError("cannot read " + path_ + ": it ended early while being read");
    done += static_cast<std::size_t>(got);
  }
}

std::vector<std::uint8_t> read_file(const std::string& path) {
  InputFile file(path);
  std::vector<std::uint8_t> bytes(file.size());
  file.read_exactly(bytes);
  return bytes;
}

OutputFile::OutputFile(std::string path) : path_(std::move(path)) {
  const std::filesystem::path target(path_);
  if (!target.has_filename()) throw InputError("cannot write " + path_ + ": it names a directory");
  // The rename would put a file in place of a device, a pipe or a directory.
  struct stat existing {};
  if (::stat(path_.c_str(), &existing) == 0 && !S_ISREG(existing.st_mode))
    throw InputError("cannot write " + path_ + ": it exists and is not a regular file");
  // A dot file beside the target: the rename that publishes it stays within
  // one file system, and a listing of the directory does not show it.
  std::string stem(1, '.');
  stem += target.filename().string();
  stem += '.';
  stem += std::to_string(::getpid());
  for (int attempt = 0; descriptor_ < 0; ++attempt) {
    temporary_path_ = (target.parent_path() / (stem + "." + std::to_string(attempt) + ".tmp")).string();
    descriptor_ = ::open(temporary_path_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (descriptor_ < 0 && errno != EEXIST) fail("write");
  }
}

OutputFile::~OutputFile() {
  if (committed_) return;
  if (descriptor_ >= 0) ::close(descriptor_);
  ::unlink(temporary_path_.c_str());
}

void OutputFile::fail(const std::string& action) const {
  throw InputError("cannot " + action + " " + path_ + ": " + reason());
}

void OutputFile::write(std::span<const std::uint8_t> bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t put = ::write(descriptor_, bytes.data() + done, bytes.size() - done);
    if (put < 0 && errno == EINTR) continue;
    if (put < 0) fail("write");
    done += static_cast<std::size_t>(put);
  }
}

void OutputFile::write(std::string_view text) {
  write(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

void OutputFile::commit() {
  const int descriptor = descriptor_;
  descriptor_ = -1;
  if (::close(descriptor) != 0) fail("write");
  if (::rename(temporary_path_.c_str(), path_.c_str()) != 0) fail("write");
  committed_ = true;
}

}  // namespace ostrevan::tool
