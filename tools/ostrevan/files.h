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
  // Fills `bytes` from `offset`, counted from where the input stood when it
  // was opened, without moving the position, so that several threads can read
  // at once. For a regular file only. Throws InputError when the file ends
  // first: another program has cut it short.
  void read_exactly_at(std::uint64_t offset, std::span<std::uint8_t> bytes) const;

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
  // The pieces one after another, in as few calls as the system allows.
  void write_pieces(std::span<const std::span<const std::uint8_t>> pieces);
  // Writes what waits and gives the temporary file's path, so that what was
  // written can be read back before commit.
  const std::string& written_path();
  // Writes what waits and renames the temporary file over the target, then
  // prints `report` on the standard output, so that a report is only ever
  // seen for a file in place. A report that cannot be written fails the run
  // and takes the file back out (container::ReplacingFile::commit says how).
  // From the rename on, the signals that removal_on_signal.h names are held
  // until the process ends: the run succeeded, and a signal then changes
  // nothing.
  void commit(std::string_view report = {});

 private:
  std::optional<container::ReplacingFile> file_;
  RemovalOnSignal removal_;
};

// Writes what waits for the standard output; false if what was printed on it
// cannot all be written.
bool standard_output_written();
// Throws InputError if what was printed on the standard output cannot all be
// written.
void flush_standard_output();

// Puts a descriptor on each of the standard input, output and error that the
// command was started without, so that no file it opens becomes one of them
// (a report would go into the output file). Each is opened for the direction
// it is not used in, so that reading or writing it still fails as it would
// have closed.
void occupy_closed_standard_descriptors();

}  // namespace ostrevan::tool
