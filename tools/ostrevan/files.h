// Reading input files and writing output files so that a failed or
// interrupted run leaves nothing behind. Every subcommand reads and writes
// through these classes; docs/command-files.md says what they do to a user's
// files.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "removal_on_signal.h"

namespace ostrevan::tool {

// Which file an open descriptor reads, whatever name led to it.
struct FileIdentity {
  std::uint64_t device;
  std::uint64_t inode;
  bool operator==(const FileIdentity&) const = default;
};

enum class InputKind {
  regular_file,    // a file whose size is known before reading
  file_or_stream,  // also a pipe, a FIFO, a socket or a terminal, read to its end
};

// The name that stands for the standard input.
inline constexpr std::string_view kStandardInputName = "-";

// An input opened for reading from start to end. "-" is the standard input.
// Opening never blocks, so a FIFO is refused (or accepted) before anything
// waits for a writer.
class InputFile {
 public:
  InputFile(const std::string& path, InputKind accepted);  // throws InputError naming the file and the reason
  ~InputFile();
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;

  // The name for messages: the path, or "the standard input".
  const std::string& name() const { return name_; }
  // The bytes from here to the end of a regular file; nothing for a stream.
  std::optional<std::uint64_t> size() const { return size_; }
  FileIdentity identity() const { return identity_; }

  // Fills `bytes` from the current position; throws InputError if the input
  // cannot be read or ends first.
  void read_exactly(std::span<std::uint8_t> bytes);
  // Fills `bytes` as far as the input goes; returns how many it filled, fewer
  // only at the end.
  std::size_t read_up_to(std::span<std::uint8_t> bytes);
  // Everything from the current position to the end.
  std::vector<std::uint8_t> read_to_end();
  // Fills `bytes` from `offset`, counted from where the input stood when it
  // was opened, without moving the position, so that several threads can read
  // at once. For a regular file only. Throws InputError when the file ends
  // first: another program has cut it short.
  void read_exactly_at(std::uint64_t offset, std::span<std::uint8_t> bytes) const;

 private:
  std::size_t read_once(std::span<std::uint8_t> bytes);
  [[noreturn]] void refuse(const std::string& why);

  std::string name_;
  int descriptor_ = -1;
  bool owns_descriptor_ = true;
  bool waits_for_data_ = false;  // a FIFO opened without blocking: poll before each read
  std::optional<std::uint64_t> size_;
  std::uint64_t start_ = 0;  // the position of a regular file when it was opened
  FileIdentity identity_{};
};

// An output file that appears under its name only when commit() succeeds.
// Until then the bytes go to a temporary file in the directory of the file
// it will replace, which is removed if the run ends any other way: by an
// exception, or by one of the signals that removal_on_signal.h names.
//
// The constructor refuses (InputError) a target that is one of the inputs
// (the same file by any name), that is not a regular file, that is read-only
// or that is a symbolic link to nothing. A symbolic link is written through:
// the file it leads to is replaced and the link stays. A replaced file keeps
// its permission bits.
class OutputFile {
 public:
  OutputFile(std::string path, const std::vector<FileIdentity>& inputs);
  ~OutputFile();
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  void write(std::span<const std::uint8_t> bytes);
  void write(std::string_view text);
  // The pieces one after another, in as few calls as the system allows.
  void write_pieces(std::span<const std::span<const std::uint8_t>> pieces);
  // Closes the temporary file and renames it over the target, then prints
  // `report` on the standard output, so that a report is only ever seen for a
  // file in place. A report that cannot be written fails the run and takes
  // the file back out: where the file system can exchange two names, the
  // rename is an exchange that keeps the older file under the temporary name
  // until the report is out. From the rename on, the signals that
  // removal_on_signal.h names are held until the process ends: the run
  // succeeded, and a signal then changes nothing.
  void commit(std::string_view report = {});

 private:
  [[noreturn]] void fail(const std::string& action) const;
  void discard();
  void take_back(bool exchanged) noexcept;

  std::string path_;          // as the user named it, for messages
  std::string publish_path_;  // the file that the rename replaces: the path, or where its link leads
  std::string temporary_path_;
  int descriptor_ = -1;
  bool replaces_file_ = false;  // a file was at publish_path_ when the output was opened
  RemovalOnSignal removal_;
  bool committed_ = false;
};

// Throws InputError if what was printed on the standard output cannot all be
// written.
void flush_standard_output();

// Writes the pieces to `descriptor` one after another, in as few calls as the
// system allows; returns false with errno set when a write fails.
bool write_all(int descriptor, std::span<const std::span<const std::uint8_t>> pieces);

// Puts a descriptor on each of the standard input, output and error that the
// command was started without, so that no file it opens becomes one of them
// (a report would go into the output file). Each is opened for the direction
// it is not used in, so that reading or writing it still fails as it would
// have closed.
void occupy_closed_standard_descriptors();

}  // namespace ostrevan::tool
