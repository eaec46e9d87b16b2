/*
 * Sends bytes to one of two places, fixed at construction: `file_` if it is engaged, else stdout.
 * There, single writes pass through stdio's buffer but write_pieces goes straight to the
 * descriptor, so their order holds only because the buffer is flushed first. Callers end with
 * commit, since a buffered write can fail as late as its flush.
 */
#include "output_target.h"

#include <unistd.h>

#include <cstdio>

#include "tool_error.h"

namespace ostrevan::tool {

OutputTarget::OutputTarget(const std::string& path, const std::vector<FileIdentity>& inputs,
                           OutputForm form) {
  if (path != kStandardOutputName) {
    name_ = path;
    file_.emplace(path, inputs);
    return;
  }
  name_ = "the standard output";
  // Tested before any byte is written; text passes, as does binary data to a pipe.
  if (form == OutputForm::binary && ::isatty(STDOUT_FILENO))
    throw InputError(
        "will not write binary data to a terminal: name an output file, or redirect the standard output");
}

void OutputTarget::write(std::span<const std::uint8_t> bytes) {
  if (bytes.empty()) return;  // an empty span may have no data pointer, which fwrite must not get
  if (file_) {
    file_->write(bytes);
  } else if (std::fwrite(bytes.data(), 1, bytes.size(), stdout) != bytes.size()) {
    throw InputError("cannot write the standard output");
  }
}

void OutputTarget::write_pieces(std::span<const std::span<const std::uint8_t>> pieces) {
  if (file_) {
    file_->write_pieces(pieces);
    return;
  }
  // Past stdio, in large pieces, after what stdio holds.
  if (std::fflush(stdout) != 0) throw InputError("cannot write the standard output");
  container::FileSink sink(STDOUT_FILENO, name_);
  try {
    sink.write_pieces(pieces);
    sink.flush();
  } catch (const container::FileError&) {
    // Rethrown as the type the stdio path throws, so callers catch one error for both.
    throw InputError("cannot write the standard output");
  }
}

void OutputTarget::write(std::string_view text) {
  write(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

void OutputTarget::commit(std::string_view report) {
  // Without a file, `report` is dropped.
  if (file_)
    file_->commit(report);
  else
    flush_standard_output();
}

}  // namespace ostrevan::tool
