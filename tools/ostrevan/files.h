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

#include "container/file_io.h"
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

  // The name for messages: the path, or "the standard input".
  const std::string& name() const { return source_->name(); }
  // The bytes from here to the end of a regular file; nothing for a stream.
  std::optional<std::uint64_t> size() const { return source_->size(); }
  FileIdentity identity() const { return identity_; }
  // The reading itself; its failures are container::FileError.
  container::FileSource& source() { return *source_; }

  // Fills `bytes` from the current position; throws InputError if the input
  // cannot be read or ends first.
  void read_exactly(std::span<std::uint8_t> bytes);
  // Fills `bytes` as far as the input goes; returns how many it filled, fewer
  // only at the end.
  std::size_t read_up_to(std::span<std::uint8_t> bytes) { return source_->read(bytes); }
  // Everything from the current position to the end.
  std::vector<std::uint8_t> read_to_end();

 private:
  std::optional<container::FileSource> source_;
  FileIdentity identity_{};
};

// An output file that appears under its name only when commit() succeeds
// (container::ReplacingFile, which says what it refuses and how it treats
// links and permissions). Until then the bytes go to a temporary file, which
// is removed if the run ends any other way: by an exception, or by one of the
// signals that removal_on_signal.h names. The constructor also refuses
// (InputError) a target that is one of the inputs, the same file by any name.
class OutputFile {
 public:
  OutputFile(std::string path, const std::vector<FileIdentity>& inputs);
  ~OutputFile();
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  void write(std::span<const std::uint8_t> bytes);
  void write(std::string_view text);
  // Flushes the standard output first: a run whose report did not reach its
  // reader fails and publishes nothing. Then writes what waits and renames
  // the temporary file over the target.
  void commit();

 private:
  std::optional<container::ReplacingFile> file_;
  RemovalOnSignal removal_;
};

// Throws InputError if what was printed on the standard output cannot all be
// written.
void flush_standard_output();

}  // namespace ostrevan::tool
