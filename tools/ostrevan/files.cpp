#include "files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#ifdef _WIN32
#include "windows_files.h"
#else
#include <poll.h>
#include <sys/uio.h>
#endif

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iostream>

#include "tool_error.h"

namespace ostrevan::tool {
namespace {

std::string reason() { return std::strerror(errno); }

#ifndef _WIN32
FileIdentity identity_of(const struct stat& status) { return {status.st_dev, status.st_ino}; }
FileIdentity descriptor_identity(int, const struct stat& status) { return identity_of(status); }
FileIdentity path_identity(const char*, const struct stat& status) { return identity_of(status); }
int replace_file(const char* from, const char* to) { return ::rename(from, to); }
ssize_t read_at(int descriptor, void* bytes, std::size_t count, std::uint64_t offset) {
  return ::pread(descriptor, bytes, count, static_cast<off_t>(offset));
}
#endif

// Swaps two names in one step where the file system can (Linux), so that the
// file a rename would have replaced can still be put back.
bool exchange_files(const char* first, const char* second) {
#ifdef RENAME_EXCHANGE
  return ::renameat2(AT_FDCWD, first, AT_FDCWD, second, RENAME_EXCHANGE) == 0;
#else
  (void)first;
  (void)second;
  return false;
#endif
}

bool is_stream(mode_t mode) { return S_ISFIFO(mode) || S_ISSOCK(mode) || S_ISCHR(mode); }

// Blocks until the descriptor has data or its writer has gone.
void wait_until_readable(int descriptor) {
  pollfd wanted{descriptor, POLLIN, 0};
  while (poll(&wanted, 1, -1) < 0 && errno == EINTR) {
  }
}

// Every file system takes names of 14 bytes (POSIX's smallest NAME_MAX), and
// one that took the final name takes a name as long: the temporary name is
// never longer than the larger of the two, so it fits wherever the final name
// fits. It starts with a dot and as much of the final name as fits, so that a
// listing hides it and a user who finds one left by a crash knows whose it is.
constexpr std::size_t kShortestNameMax = 14;
constexpr std::size_t kUniqueSuffix = 7;  // ".xxxxxx"

std::string temporary_name(const std::string& final_name, unsigned attempt) {
  const std::size_t longest = std::max(final_name.size(), kShortestNameMax);
  std::size_t kept = std::min(final_name.size(), longest - 1 - kUniqueSuffix);
  // A name cut inside a UTF-8 character could be refused where the whole one was not.
  while (kept > 0 && kept < final_name.size() && (final_name[kept] & 0xC0) == 0x80) --kept;
  // Six base-36 digits of the process id (below 2^22 on Linux) and the
  // attempt: unique among concurrent runs; a clash with a file left behind
  // moves on to the next attempt.
  std::uint64_t value = static_cast<std::uint64_t>(::getpid()) + (std::uint64_t{attempt} << 22);
  std::string name(1, '.');
  name.append(final_name, 0, kept);
  name += '.';
  for (std::size_t digit = 1; digit < kUniqueSuffix; ++digit, value /= 36)
    name += "0123456789abcdefghijklmnopqrstuvwxyz"[value % 36];
  return name;
}

// Refused even for root, who may write any file: a file with no write
// permission for anyone was made read-only on purpose.
bool is_read_only(const std::string& path, const struct stat& status) {
  if ((status.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) return true;
  return faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) != 0 && (errno == EACCES || errno == EROFS);
}

}  // namespace

InputFile::InputFile(const std::string& path, InputKind accepted) {
  if (path == kStandardInputName) {
    name_ = "the standard input";
    descriptor_ = STDIN_FILENO;
    owns_descriptor_ = false;
  } else {
    name_ = path;
    // Without O_NONBLOCK, opening a FIFO waits for a writer before its kind is known.
    descriptor_ = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (descriptor_ < 0) throw InputError("cannot open " + name_ + ": " + reason());
  }
  struct stat status {};
  if (::fstat(descriptor_, &status) != 0) refuse(reason());
  identity_ = descriptor_identity(descriptor_, status);
  if (S_ISREG(status.st_mode)) {
    // The standard input may be a file that another program has read part of.
    const off_t position = std::clamp<off_t>(::lseek(descriptor_, 0, SEEK_CUR), 0, status.st_size);
    start_ = static_cast<std::uint64_t>(position);
    size_ = static_cast<std::uint64_t>(status.st_size - position);
  } else if (accepted == InputKind::file_or_stream && is_stream(status.st_mode)) {
    waits_for_data_ = owns_descriptor_ && S_ISFIFO(status.st_mode);
  } else {
    refuse("not a regular file");
  }
}

void InputFile::refuse(const std::string& why) {
  if (owns_descriptor_) ::close(descriptor_);
  throw InputError("cannot read " + name_ + ": " + why);
}

InputFile::~InputFile() {
  if (owns_descriptor_) ::close(descriptor_);
}

std::size_t InputFile::read_once(std::span<std::uint8_t> bytes) {
  for (;;) {
    // A FIFO opened without blocking reads as ended until its writer comes.
    if (waits_for_data_) wait_until_readable(descriptor_);
    const ssize_t got = ::read(descriptor_, bytes.data(), bytes.size());
    if (got >= 0) return static_cast<std::size_t>(got);
    if (errno == EAGAIN || errno == EWOULDBLOCK)
      wait_until_readable(descriptor_);
    else if (errno != EINTR)
      throw InputError("cannot read " + name_ + ": " + reason());
  }
}

std::size_t InputFile::read_up_to(std::span<std::uint8_t> bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const std::size_t got = read_once(bytes.subspan(done));
    if (got == 0) break;
    done += got;
  }
  return done;
}

void InputFile::read_exactly(std::span<std::uint8_t> bytes) {
  if (read_up_to(bytes) != bytes.size())
    throw InputError("cannot read " + name_ + ": it ended early while being read");
}

void InputFile::read_exactly_at(std::uint64_t offset, std::span<std::uint8_t> bytes) const {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t got =
        read_at(descriptor_, bytes.data() + done, bytes.size() - done, start_ + offset + done);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) throw InputError("cannot read " + name_ + ": " + reason());
    if (got == 0) throw InputError("cannot read " + name_ + ": its size changed while it was read");
    done += static_cast<std::size_t>(got);
  }
}

std::vector<std::uint8_t> InputFile::read_to_end() {
  if (size_) {
    std::vector<std::uint8_t> bytes(*size_);
    read_exactly(bytes);
    return bytes;
  }
  constexpr std::size_t kChunk = 1 << 16;
  std::vector<std::uint8_t> bytes;
  for (std::size_t got = kChunk; got != 0;) {
    const std::size_t filled = bytes.size();
    bytes.resize(filled + kChunk);
    got = read_up_to(std::span(bytes).subspan(filled));
    bytes.resize(filled + got);
  }
  return bytes;
}

OutputFile::OutputFile(std::string path, const std::vector<FileIdentity>& inputs)
    : path_(std::move(path)), publish_path_(path_) {
  if (!std::filesystem::path(path_).has_filename())
    throw InputError("cannot write " + path_ + ": it names a directory");
  std::optional<mode_t> kept_mode;
  struct stat existing {};
  if (::stat(path_.c_str(), &existing) == 0) {
    // The rename would put a file in place of a device, a pipe or a directory.
    if (!S_ISREG(existing.st_mode))
      throw InputError("cannot write " + path_ + ": it exists and is not a regular file");
    if (std::find(inputs.begin(), inputs.end(), path_identity(path_.c_str(), existing)) != inputs.end())
      throw InputError("cannot write " + path_ + ": it is the input");
    if (is_read_only(path_, existing)) throw InputError("cannot write " + path_ + ": it is read-only");
    kept_mode = existing.st_mode & 0777;
    replaces_file_ = true;
    std::error_code error;
    publish_path_ = std::filesystem::canonical(path_, error).string();
    if (error) throw InputError("cannot write " + path_ + ": " + error.message());
  } else if (errno != ENOENT) {
    fail("write");
  } else if (lstat(path_.c_str(), &existing) == 0) {
    throw InputError("cannot write " + path_ + ": it is a symbolic link to a file that does not exist");
  }

  const std::filesystem::path target(publish_path_);
  const SignalsHeld held;
  for (unsigned attempt = 0; descriptor_ < 0; ++attempt) {
    temporary_path_ = (target.parent_path() / temporary_name(target.filename().string(), attempt)).string();
    descriptor_ = ::open(temporary_path_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (descriptor_ < 0 && errno != EEXIST) fail("write");
  }
  removal_.register_path(temporary_path_.c_str());
  if (kept_mode && fchmod(descriptor_, *kept_mode) != 0) {
    const std::string why = reason();
    discard();
    throw InputError("cannot write " + path_ + ": " + why);
  }
}

OutputFile::~OutputFile() {
  if (!committed_) discard();
}

void OutputFile::discard() {
  const SignalsHeld held;
  if (descriptor_ >= 0) ::close(descriptor_);
  ::unlink(temporary_path_.c_str());
  removal_.release();
}

void OutputFile::fail(const std::string& action) const {
  throw InputError("cannot " + action + " " + path_ + ": " + reason());
}

void OutputFile::write(std::span<const std::uint8_t> bytes) {
  const std::span<const std::uint8_t> piece[] = {bytes};
  write_pieces(piece);
}

void OutputFile::write_pieces(std::span<const std::span<const std::uint8_t>> pieces) {
  if (!write_all(descriptor_, pieces)) fail("write");
}

void OutputFile::write(std::string_view text) {
  write(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

void OutputFile::commit(std::string_view report) {
  const int descriptor = descriptor_;
  descriptor_ = -1;
  if (::close(descriptor) != 0) fail("write");
  SignalsHeld held;
  const bool exchanged = replaces_file_ && exchange_files(temporary_path_.c_str(), publish_path_.c_str());
  if (!exchanged && replace_file(temporary_path_.c_str(), publish_path_.c_str()) != 0) fail("write");
  try {
    std::fwrite(report.data(), 1, report.size(), stdout);
    flush_standard_output();
  } catch (...) {
    take_back(exchanged);
    throw;
  }
  // The temporary name holds the older file now, or nothing.
  if (exchanged) ::unlink(temporary_path_.c_str());
  removal_.release();
  committed_ = true;
  held.keep_until_exit();
}

void OutputFile::take_back(bool exchanged) noexcept {
  if (exchanged) {
    // The older file back in place; the new one is removed with the temporary.
    exchange_files(temporary_path_.c_str(), publish_path_.c_str());
  } else if (!replaces_file_) {
    ::unlink(publish_path_.c_str());
  }
  // Otherwise a file system without the exchange has already let the older
  // file go, and the complete new one stays.
  if (exchanged || !replaces_file_) ::unlink(temporary_path_.c_str());
  removal_.release();
  committed_ = true;
}

bool write_all(int descriptor, std::span<const std::span<const std::uint8_t>> pieces) {
#ifdef _WIN32
  for (const std::span<const std::uint8_t> piece : pieces) {
    for (std::size_t done = 0; done < piece.size();) {
      const int put = ::_write(descriptor, piece.data() + done,
                               static_cast<unsigned>(std::min<std::size_t>(piece.size() - done, 1u << 30)));
      if (put < 0) return false;
      done += static_cast<std::size_t>(put);
    }
  }
#else
  constexpr std::size_t kMostPieces = 1024;  // IOV_MAX on Linux
  iovec vectors[kMostPieces];
  std::size_t next = 0;     // the first piece not yet in `vectors`
  std::size_t skipped = 0;  // bytes of that piece already written
  while (next < pieces.size()) {
    std::size_t count = 0;
    for (std::size_t i = next; i < pieces.size() && count < kMostPieces; ++i, ++count) {
      const std::size_t from = i == next ? skipped : 0;
      vectors[count] = {const_cast<std::uint8_t*>(pieces[i].data() + from), pieces[i].size() - from};
    }
    const ssize_t put = ::writev(descriptor, vectors, static_cast<int>(count));
    if (put < 0 && errno == EINTR) continue;
    if (put < 0) return false;
    // Past the pieces written whole, into the one written in part.
    auto left = static_cast<std::size_t>(put);
    while (next < pieces.size() && left >= pieces[next].size() - skipped) {
      left -= pieces[next].size() - skipped;
      skipped = 0;
      ++next;
    }
    skipped += left;
  }
#endif
  return true;
}

void occupy_closed_standard_descriptors() {
#ifndef _WIN32
  // Lowest first: open gives the lowest free descriptor, which is then the one found closed.
  for (const int descriptor : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO})
    if (::fcntl(descriptor, F_GETFD) < 0 && errno == EBADF)
      ::open("/dev/null", descriptor == STDIN_FILENO ? O_WRONLY : O_RDONLY);
#endif
}

void flush_standard_output() {
  // The help and the version go through std::cout, the reports through stdio.
  std::cout.flush();
  if (std::fflush(stdout) != 0 || std::ferror(stdout) || !std::cout)
    throw InputError("cannot write the standard output");
}

}  // namespace ostrevan::tool
