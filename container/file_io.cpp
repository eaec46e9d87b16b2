#include "file_io.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>
#ifdef _WIN32
#include <io.h>
#include <windows.h>
#else
#include <poll.h>
#include <sys/uio.h>
#endif

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>

namespace ostrevan::container {
namespace {

// Reads of less than this go through the read-ahead buffer: a record's
// prefix and counts cost one system call per piece, not one each.
constexpr std::size_t kReadAhead = std::size_t{1} << 16;
// Writes wait until this much is there: large enough that a system call's
// cost vanishes beside the bytes it writes.
constexpr std::size_t kWritePiece = std::size_t{1} << 20;
// Pieces of this much together go out at once, after what waits, rather
// than being copied to wait: a job of the command's pipeline is one call.
constexpr std::size_t kUncopiedPieces = std::size_t{1} << 16;

#ifdef _WIN32
// MinGW-w64's C runtime: no pread, FIFOs, symbolic links or permission
// bits beyond the read-only attribute; a rename does not replace.
constexpr int kCloseOnExec = _O_NOINHERIT | _O_BINARY;
constexpr int kWithoutWaiting = 0;  // there are no FIFOs to wait for
// pread: a read at an offset that other threads' reads do not disturb.
ssize_t read_at_offset(int descriptor, void* data, std::size_t size, std::uint64_t offset) {
  OVERLAPPED at{};
  at.Offset = static_cast<DWORD>(offset);
  at.OffsetHigh = static_cast<DWORD>(offset >> 32);
  DWORD got = 0;
  const auto asked = static_cast<DWORD>(std::min<std::size_t>(size, DWORD{1} << 30));
  if (ReadFile(reinterpret_cast<HANDLE>(_get_osfhandle(descriptor)), data, asked, &got, &at)) return got;
  if (GetLastError() == ERROR_HANDLE_EOF) return 0;
  errno = EIO;
  return -1;
}
bool is_link(const char*) { return false; }
int keep_mode(int, mode_t) { return 0; }
int make_durable(int descriptor) { return ::_commit(descriptor); }
bool others_may_not_write(const std::string& path) {
  return ::_access(path.c_str(), 2) != 0 && errno == EACCES;
}
int replace_file(const char* from, const char* to) {
  if (MoveFileExA(from, to, MOVEFILE_REPLACE_EXISTING)) return 0;
  errno = EACCES;
  return -1;
}
void wait_until_readable(int) {}
bool exchange_files(const char*, const char*) { return false; }
#else
constexpr int kCloseOnExec = O_CLOEXEC;
constexpr int kWithoutWaiting = O_NONBLOCK;
ssize_t read_at_offset(int descriptor, void* data, std::size_t size, std::uint64_t offset) {
  return ::pread(descriptor, data, size, static_cast<off_t>(offset));
}
bool is_stream(mode_t mode) { return S_ISFIFO(mode) || S_ISSOCK(mode) || S_ISCHR(mode); }
bool is_link(const char* path) {
  struct stat status {};
  return ::lstat(path, &status) == 0;
}
int keep_mode(int descriptor, mode_t mode) { return ::fchmod(descriptor, mode); }
int make_durable(int descriptor) { return ::fsync(descriptor) == 0 || errno == EINVAL ? 0 : -1; }
bool others_may_not_write(const std::string& path) {
  return faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) != 0 && (errno == EACCES || errno == EROFS);
}
int replace_file(const char* from, const char* to) { return ::rename(from, to); }
// Swaps two names in one step where the file system can, so that the file a
// rename would have replaced can still be put back.
bool exchange_files(const char* first, const char* second) {
#ifdef RENAME_EXCHANGE
  if (::renameat2(AT_FDCWD, first, AT_FDCWD, second, RENAME_EXCHANGE) != 0) return false;
  // Anything but a file put at the target since it was opened (a directory)
  // goes back, and the rename then treats it as it would have.
  struct stat replaced {};
  if (::lstat(first, &replaced) == 0 && S_ISREG(replaced.st_mode)) return true;
  ::renameat2(AT_FDCWD, first, AT_FDCWD, second, RENAME_EXCHANGE);
  return false;
#else
  (void)first;
  (void)second;
  return false;
#endif
}
// Blocks until the descriptor has data or its writer has gone.
void wait_until_readable(int descriptor) {
  pollfd wanted{descriptor, POLLIN, 0};
  while (::poll(&wanted, 1, -1) < 0 && errno == EINTR) {
  }
}
#endif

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
  // attempt: unique among concurrent processes; a clash with a file left
  // behind, or with another writer of the same process, moves on to the next
  // attempt.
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
  return (status.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0 || others_may_not_write(path);
}

}  // namespace

FileError::FileError(const std::string& action, std::string path, const std::string& why, int error_number)
    : std::runtime_error("cannot " + action + " " + path + ": " + why),
      path_(std::move(path)),
      why_(why),
      error_number_(error_number) {}

FileError FileError::from_errno(const std::string& action, std::string path) {
  const int error_number = errno;
  return FileError(action, std::move(path), std::strerror(error_number), error_number);
}

FileSource::FileSource(const std::string& path)
    : FileSource(
          [&] {
            // Without O_NONBLOCK, opening a FIFO waits for a writer.
            const int descriptor = ::open(path.c_str(), O_RDONLY | kWithoutWaiting | kCloseOnExec);
            if (descriptor < 0) throw FileError::from_errno("open", path);
            return descriptor;
          }(),
          path, true) {}

FileSource::FileSource(int descriptor, std::string name, bool owned)
    : descriptor_(descriptor), name_(std::move(name)), owned_(owned) {
  struct stat status {};
  if (::fstat(descriptor_, &status) != 0) {
    const FileError failure = FileError::from_errno("read", name_);
    if (owned_) ::close(descriptor_);
    throw failure;
  }
  if (S_ISREG(status.st_mode)) {
    // The standard input may be a file that another program has read part of.
    const auto at = static_cast<std::int64_t>(::lseek(descriptor_, 0, SEEK_CUR));
    start_ = static_cast<std::uint64_t>(std::clamp<std::int64_t>(at, 0, status.st_size));
    size_ = static_cast<std::uint64_t>(status.st_size) - start_;
  } else {
#ifndef _WIN32
    waits_for_data_ = is_stream(status.st_mode) && (::fcntl(descriptor_, F_GETFL) & O_NONBLOCK) != 0;
#endif
  }
}

FileSource::~FileSource() {
  if (owned_) ::close(descriptor_);
}

std::size_t FileSource::read_at(std::uint64_t offset, std::span<std::uint8_t> bytes) const {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t got =
        read_at_offset(descriptor_, bytes.data() + done, bytes.size() - done, start_ + offset + done);
    if (got == 0) break;
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) throw FileError::from_errno("read", name_);
    done += static_cast<std::size_t>(got);
  }
  return done;
}

std::size_t FileSource::read_from_file(std::span<std::uint8_t> bytes) {
  if (size_) return read_at(position_, bytes);  // the read-ahead buffer is empty here
  std::size_t done = 0;
  while (done < bytes.size()) {
    // A FIFO opened without blocking reads as ended until its writer comes.
    if (waits_for_data_) wait_until_readable(descriptor_);
    const ssize_t got = ::read(descriptor_, bytes.data() + done, bytes.size() - done);
    if (got == 0) break;
    if (got > 0) {
      done += static_cast<std::size_t>(got);
    } else if (errno == EAGAIN || errno == EWOULDBLOCK) {
      wait_until_readable(descriptor_);
    } else if (errno != EINTR) {
      throw FileError::from_errno("read", name_);
    }
  }
  return done;
}

std::size_t FileSource::read(std::span<std::uint8_t> bytes) {
  std::size_t done = std::min(bytes.size(), ahead_.size() - ahead_used_);
  std::copy_n(ahead_.begin() + static_cast<std::ptrdiff_t>(ahead_used_), done, bytes.begin());
  ahead_used_ += done;
  position_ += done;
  if (done == bytes.size()) return done;
  // The buffer is empty here.
  const std::span<std::uint8_t> rest = bytes.subspan(done);
  if (rest.size() >= kReadAhead) {
    const std::size_t got = read_from_file(rest);
    position_ += got;
    return done + got;
  }
  ahead_.resize(kReadAhead);
  ahead_used_ = 0;
  ahead_.resize(read_from_file(ahead_));
  const std::size_t taken = std::min(rest.size(), ahead_.size());
  std::copy_n(ahead_.begin(), taken, rest.begin());
  ahead_used_ = taken;
  position_ += taken;
  return done + taken;
}

void FileSource::seek(std::uint64_t offset) {
  if (!size_) throw std::logic_error("a pipe was asked to seek");
  ahead_.clear();
  ahead_used_ = 0;
  position_ = std::min(offset, *size_);
}

FileSink::FileSink(int descriptor, std::string name) : descriptor_(descriptor), name_(std::move(name)) {}

void FileSink::fail() {
  failure_ = std::make_shared<const FileError>(FileError::from_errno("write", name_));
  throw *failure_;
}

void FileSink::put(std::span<const std::span<const std::uint8_t>> pieces) {
#ifdef _WIN32
  for (const std::span<const std::uint8_t> piece : pieces) {
    for (std::size_t done = 0; done < piece.size();) {
      const int put = ::_write(descriptor_, piece.data() + done,
                               static_cast<unsigned>(std::min<std::size_t>(piece.size() - done, 1u << 30)));
      if (put < 0) fail();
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
    const ssize_t put = ::writev(descriptor_, vectors, static_cast<int>(count));
    if (put < 0 && errno == EINTR) continue;
    if (put < 0) fail();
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
}

void FileSink::write(std::span<const std::uint8_t> bytes) {
  const std::span<const std::uint8_t> pieces[] = {bytes};
  write_pieces(pieces);
}

void FileSink::write_pieces(std::span<const std::span<const std::uint8_t>> pieces) {
  if (failure_) throw *failure_;
  std::size_t total = 0;
  for (const std::span<const std::uint8_t> piece : pieces) total += piece.size();
  if (total < kUncopiedPieces && waiting_.size() + total < kWritePiece) {
    for (const std::span<const std::uint8_t> piece : pieces)
      waiting_.insert(waiting_.end(), piece.begin(), piece.end());
    return;
  }
  // What waits goes first, in the same call.
  std::vector<std::span<const std::uint8_t>> all;
  all.reserve(pieces.size() + 1);
  all.emplace_back(waiting_);
  all.insert(all.end(), pieces.begin(), pieces.end());
  put(all);
  waiting_.clear();
}

void FileSink::flush() {
  if (failure_) throw *failure_;
  const std::span<const std::uint8_t> pieces[] = {waiting_};
  put(pieces);
  waiting_.clear();
}

ReplacingFile::ReplacingFile(std::string path) : path_(std::move(path)), publish_path_(path_) {
  const auto refuse = [&](const std::string& why, int error_number) {
    throw FileError("write", path_, why, error_number);
  };
  if (path_.empty() || !std::filesystem::path(path_).has_filename()) refuse("it names a directory", EISDIR);
  std::optional<mode_t> kept_mode;
  struct stat existing {};
  if (::stat(path_.c_str(), &existing) == 0) {
    // The rename would put a file in place of a device, a pipe or a directory.
    if (!S_ISREG(existing.st_mode))
      refuse("it exists and is not a regular file", S_ISDIR(existing.st_mode) ? EISDIR : EINVAL);
    if (is_read_only(path_, existing)) refuse("it is read-only", EACCES);
    kept_mode = existing.st_mode & 0777;
    replaces_file_ = true;
    std::error_code error;
    publish_path_ = std::filesystem::canonical(path_, error).string();
    if (error) refuse(error.message(), error.value());
  } else if (errno != ENOENT) {
    throw FileError::from_errno("write", path_);
  } else if (is_link(path_.c_str())) {
    refuse("it is a symbolic link to a file that does not exist", ENOENT);
  }

  const std::filesystem::path target(publish_path_);
  for (unsigned attempt = 0; descriptor_ < 0; ++attempt) {
    temporary_path_ = (target.parent_path() / temporary_name(target.filename().string(), attempt)).string();
    descriptor_ = ::open(temporary_path_.c_str(), O_WRONLY | O_CREAT | O_EXCL | kCloseOnExec, 0666);
    if (descriptor_ < 0 && errno != EEXIST) throw FileError::from_errno("write", path_);
  }
  if (kept_mode && keep_mode(descriptor_, *kept_mode) != 0) {
    const FileError failure = FileError::from_errno("write", path_);
    discard();
    throw failure;
  }
  sink_.emplace(descriptor_, path_);
}

ReplacingFile::~ReplacingFile() { discard(); }

void ReplacingFile::discard() noexcept {
  if (done_) return;
  done_ = true;
  if (descriptor_ >= 0) ::close(descriptor_);
  descriptor_ = -1;
  ::unlink(temporary_path_.c_str());
}

void ReplacingFile::write(std::span<const std::uint8_t> bytes) {
  const std::span<const std::uint8_t> pieces[] = {bytes};
  write_pieces(pieces);
}

void ReplacingFile::write_pieces(std::span<const std::span<const std::uint8_t>> pieces) {
  if (done_ && !sink_->failed()) throw std::logic_error("a replacing file was written after it was closed");
  try {
    sink_->write_pieces(pieces);
  } catch (const FileError&) {
    discard();
    throw;
  }
}

void ReplacingFile::flush() {
  if (done_ && !sink_->failed()) throw std::logic_error("a replacing file was flushed after it was closed");
  try {
    sink_->flush();
  } catch (const FileError&) {
    discard();
    throw;
  }
}

bool ReplacingFile::commit(const std::function<bool()>& confirm) {
  if (done_ && !sink_->failed()) throw std::logic_error("a replacing file was committed twice");
  bool exchanged = false;
  try {
    sink_->flush();
    if (make_durable(descriptor_) != 0) throw FileError::from_errno("write", path_);
    const int descriptor = descriptor_;
    descriptor_ = -1;
    if (::close(descriptor) != 0) throw FileError::from_errno("write", path_);
    exchanged = replaces_file_ && confirm && exchange_files(temporary_path_.c_str(), publish_path_.c_str());
    if (!exchanged && replace_file(temporary_path_.c_str(), publish_path_.c_str()) != 0)
      throw FileError::from_errno("write", path_);
  } catch (const FileError&) {
    discard();
    throw;
  }
  done_ = true;
  if (confirm) {
    bool confirmed = false;
    try {
      confirmed = confirm();
    } catch (...) {
      take_back(exchanged);
      throw;
    }
    if (!confirmed) {
      take_back(exchanged);
      return false;
    }
  }
  // The temporary name holds the older file now, or nothing.
  if (exchanged) ::unlink(temporary_path_.c_str());
  return true;
}

void ReplacingFile::take_back(bool exchanged) noexcept {
  if (exchanged)
    exchange_files(temporary_path_.c_str(), publish_path_.c_str());
  else if (!replaces_file_)
    ::unlink(publish_path_.c_str());
  // The temporary name holds the new file again, or nothing.
  if (exchanged || !replaces_file_) ::unlink(temporary_path_.c_str());
}

}  // namespace ostrevan::container
