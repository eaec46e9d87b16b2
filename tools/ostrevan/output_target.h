// Where a subcommand's output goes: a file, published only when whole (see
// files.h), or the standard output when it is named "-". Binary output to a
// terminal is refused, since it would only garble the screen.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "container/byte_io.h"
#include "files.h"

namespace ostrevan::tool {

enum class OutputForm { binary, text };

// The name that stands for the standard output.
inline constexpr std::string_view kStandardOutputName = "-";

class OutputTarget final : public container::ByteSink {
 public:
  // Throws InputError for a file that OutputFile refuses, or for binary
  // output to a terminal.
  OutputTarget(const std::string& path, const std::vector<FileIdentity>& inputs, OutputForm form);

  bool is_standard_output() const { return !file_; }
  // The name for messages: the path, or "the standard output".
  const std::string& name() const { return name_; }

  void write(std::span<const std::uint8_t> bytes) override;
  void write(std::string_view text);
  void write_pieces(std::span<const std::span<const std::uint8_t>> pieces) override;
  // A file target's bytes so far, readable at this path until commit
  // (OutputFile::written_path).
  const std::string& written_path() { return file_->written_path(); }
  // Publishes the file and then prints `report` on the standard output
  // (OutputFile::commit), or flushes the standard output; throws InputError
  // when either fails. A report for a file target only: on the standard
  // output it would run into the data.
  void commit(std::string_view report = {});

 private:
  std::string name_;
  std::optional<OutputFile> file_;
};

}  // namespace ostrevan::tool
