// Files on disk for the recording library's sources and sinks: the one file
// layer of the command and of the Python package.
//
// - FileSource reads a regular file with pread at its own position (so that
//   it seeks, and threads may read blocks at once with read_at), or a pipe
//   with read; small reads are served from a read-ahead buffer.
// - FileSink writes a descriptor in large pieces. After a failed write it
//   refuses every later write and flush with the same error: nothing after a
//   gap reaches the file.
// - ReplacingFile writes a temporary file beside its target and renames it
//   over the target only in commit(), when every byte is written: a failure
//   of any kind removes the temporary, reports the error, and leaves the file
//   that was there (or its absence) as it was.
//
// Every failure is a FileError: what could not be done to which file, and
// the system's error number. Each object is used by one thread at a time,
// but for FileSource::read_at.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "byte_io.h"

namespace ostrevan::container {

// "cannot ACTION PATH: WHY". error_number is errno's value (EACCES for a
// read-only target, EISDIR or EINVAL for a target that is no regular file,
// ENOENT for a link to nothing), so that Python raises the OSError it would.
class FileError : public std::runtime_error {
 public:
  FileError(const std::string& action, std::string path, const std::string& why, int error_number);
  // From errno's current value and its text.
  static FileError from_errno(const std::string& action, std::string path);
  const std::string& path() const { return path_; }
  int error_number() const { return error_number_; }
  const std::string& why() const { return why_; }

 private:
  std::string path_;
  std::string why_;
  int error_number_;
};

class FileSource final : public ByteSource {
 public:
  // Opens `path` for reading; throws FileError.
  explicit FileSource(const std::string& path);
  // Reads `descriptor` from where it stands (positions count from there),
  // closing it at the end only when `owned`. A descriptor opened with
  // O_NONBLOCK (a FIFO opened so as not to wait for its writer) is waited on
  // before each read.
  FileSource(int descriptor, std::string name, bool owned);
  ~FileSource() override;
  FileSource(const FileSource&) = delete;
  FileSource& operator=(const FileSource&) = delete;

  // Fills `bytes` as far as the file goes; throws FileError if it cannot be
  // read. A read of the read-ahead buffer's size or more goes straight into
  // `bytes`.
  std::size_t read(std::span<std::uint8_t> bytes) override;
  // A regular file's length from the start; nullopt for a pipe.
  std::optional<std::uint64_t> size() const override { return size_; }
  void seek(std::uint64_t offset) override;
  // Bytes given by read (and skipped by seek) so far.
  std::uint64_t position() const { return position_; }
  // Fills `bytes` from `offset` of a regular file, as far as it goes, and
  // leaves the position alone; safe from several threads at once.
  std::size_t read_at(std::uint64_t offset, std::span<std::uint8_t> bytes) const;

  int descriptor() const { return descriptor_; }
  const std::string& name() const { return name_; }

 private:
  std::size_t read_from_file(std::span<std::uint8_t> bytes);

  int descriptor_;
  std::string name_;
  bool owned_;
  bool waits_for_data_ = false;
  std::uint64_t start_ = 0;  // the descriptor's offset when it was given
  std::optional<std::uint64_t> size_;
  std::uint64_t position_ = 0;
  std::vector<std::uint8_t> ahead_;  // read from the file, not yet given
  std::size_t ahead_used_ = 0;
};

class FileSink final : public ByteSink {
 public:
  // Writes `descriptor`, which the caller keeps open; `name` is for messages.
  FileSink(int descriptor, std::string name);

  // Takes all of `bytes`, writing whenever a whole piece waits.
  void write(std::span<const std::uint8_t> bytes) override;
  // Pieces that are large together, or that fill a whole piece with what
  // waits, go out at once after it, in as few calls as the system allows
  // (writev), uncopied; smaller ones wait.
  void write_pieces(std::span<const std::span<const std::uint8_t>> pieces) override;
  // Writes whatever waits.
  void flush();
  bool failed() const { return failure_ != nullptr; }

 private:
  void put(std::span<const std::span<const std::uint8_t>> pieces);
  [[noreturn]] void fail();

  int descriptor_;
  std::string name_;
  std::vector<std::uint8_t> waiting_;
  std::shared_ptr<const FileError> failure_;
};

class ReplacingFile final : public ByteSink {
 public:
  // Creates the temporary file beside `path`. Refuses a target that names a
  // directory, exists as anything but a regular file, is read-only (even for
  // root: no one may write it) or is a symbolic link to nothing. A link is
  // written through: the file it leads to is replaced and the link stays. A
  // replaced file keeps its permission bits.
  explicit ReplacingFile(std::string path);
  // Removes the temporary file unless commit() succeeded.
  ~ReplacingFile() override;
  ReplacingFile(const ReplacingFile&) = delete;
  ReplacingFile& operator=(const ReplacingFile&) = delete;

  // Takes all of `bytes` or throws FileError. A failure removes the
  // temporary file at once, and every later write and commit throws it again.
  void write(std::span<const std::uint8_t> bytes) override;
  void write_pieces(std::span<const std::span<const std::uint8_t>> pieces) override;
  // Writes what waits, so that the temporary file holds every byte given so
  // far and can be read back by its path; fails as write does.
  void flush();
  // Writes what waits, makes it durable, closes the temporary and renames it
  // over the target. Throws FileError (the first failure, if a write failed
  // before) and removes the temporary when any step fails.
  //
  // Then `confirm`, when given, is run with the new file in place (the
  // command prints its report there). If it returns false, the new file is
  // taken back out and commit returns false; if it throws, the same, and the
  // exception goes on. Where the file system can exchange two names (Linux),
  // the rename is such an exchange, which keeps the older file under the
  // temporary name until `confirm` returns; a file that had no older one is
  // removed; elsewhere the new file stays in place of the old. A failure that
  // is a value lets the caller act on it with no exception in flight (the
  // command lets a held signal end the process). Returns true otherwise.
  bool commit(const std::function<bool()>& confirm = {});
  // Removes the temporary file, leaving the target as it was.
  void discard() noexcept;

  const std::string& path() const { return path_; }
  // The temporary's path, for a caller that removes it when a signal ends the
  // process; it stays the same while the object lives.
  const std::string& temporary_path() const { return temporary_path_; }

 private:
  std::string path_;          // as named, for messages
  std::string publish_path_;  // what the rename replaces: the path, or where its link leads
  std::string temporary_path_;
  int descriptor_ = -1;
  bool replaces_file_ = false;  // a file was at publish_path_ when this one was opened
  std::optional<FileSink> sink_;
  bool done_ = false;  // committed or discarded

  // After a confirmation that failed: the older file back, or none.
  void take_back(bool exchanged) noexcept;
};

}  // namespace ostrevan::container
