#include "files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#ifdef _WIN32
#include "windows_files.h"
#endif

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>

#include "tool_error.h"

namespace ostrevan::tool {
namespace {

std::string reason() { return std::strerror(errno); }

#ifndef _WIN32
FileIdentity identity_of(const struct stat& status) { return {status.st_dev, status.st_ino}; }
FileIdentity descriptor_identity(int, const struct stat& status) { return identity_of(status); }
FileIdentity path_identity(const char*, const struct stat& status) { return identity_of(status); }
#endif

bool is_stream(mode_t mode) { return S_ISFIFO(mode) || S_ISSOCK(mode) || S_ISCHR(mode); }

}  // namespace

InputFile::InputFile(const std::string& path, InputKind accepted) {
  if (path == kStandardInputName)
    source_.emplace(STDIN_FILENO, "the standard input", false);
  else
    source_.emplace(path);
  struct stat status {};
  const int descriptor = source_->descriptor();
  if (::fstat(descriptor, &status) != 0) throw InputError("cannot read " + name() + ": " + reason());
  identity_ = descriptor_identity(descriptor, status);
  if (!S_ISREG(status.st_mode) && !(accepted == InputKind::file_or_stream && is_stream(status.st_mode)))
    throw InputError("cannot read " + name() + ": not a regular file");
}

void InputFile::read_exactly(std::span<std::uint8_t> bytes) {
  if (read_up_to(bytes) != bytes.size())
    throw InputError("cannot read " + name() + ": it ended early while being read");
}

void InputFile::read_exactly_at(std::uint64_t offset, std::span<std::uint8_t> bytes) const {
  if (source_->read_at(offset, bytes) != bytes.size())
    throw InputError("cannot read " + name() + ": its size changed while it was read");
}

std::vector<std::uint8_t> InputFile::read_to_end() {
  if (const auto size = source_->size()) {
    std::vector<std::uint8_t> bytes(*size - source_->position());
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

OutputFile::OutputFile(std::string path, const std::vector<FileIdentity>& inputs) {
  struct stat existing {};
  if (::stat(path.c_str(), &existing) == 0 && S_ISREG(existing.st_mode) &&
      std::find(inputs.begin(), inputs.end(), path_identity(path.c_str(), existing)) != inputs.end())
    throw InputError("cannot write " + path + ": it is the input");
  const SignalsHeld held;
  file_.emplace(std::move(path));
  removal_.register_path(file_->temporary_path().c_str());
}

OutputFile::~OutputFile() {
  const SignalsHeld held;
  file_->discard();
  removal_.release();
}

void OutputFile::write(std::span<const std::uint8_t> bytes) { file_->write(bytes); }

void OutputFile::write_pieces(std::span<const std::span<const std::uint8_t>> pieces) {
  file_->write_pieces(pieces);
}

const std::string& OutputFile::written_path() {
  file_->flush();
  return file_->temporary_path();
}

void OutputFile::write(std::string_view text) {
  write(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

void OutputFile::commit(std::string_view report) {
  // From before the rename to the end of the process: once the file is in
  // place with its report out, a signal must not turn the run into a failure.
  SignalsHeld held;
  bool reported = false;
  try {
    reported = file_->commit([&] {
      if (!report.empty()) std::fwrite(report.data(), 1, report.size(), stdout);
      return standard_output_written();
    });
  } catch (...) {
    removal_.release();
    throw;
  }
  removal_.release();
  if (!reported) {
    // The file is back out. A reader that went away raised SIGPIPE as the
    // report was written: it ends the run here, as it would have unheld.
    held.release();
    throw InputError("cannot write the standard output");
  }
  held.keep_until_exit();
}

void occupy_closed_standard_descriptors() {
#ifndef _WIN32
  // Lowest first: open gives the lowest free descriptor, which is then the one found closed.
  for (const int descriptor : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO})
    if (::fcntl(descriptor, F_GETFD) < 0 && errno == EBADF)
      ::open("/dev/null", descriptor == STDIN_FILENO ? O_WRONLY : O_RDONLY);
#endif
}

bool standard_output_written() {
  // The help and the version go through std::cout, the reports through stdio.
  std::cout.flush();
  return std::fflush(stdout) == 0 && !std::ferror(stdout) && std::cout;
}

void flush_standard_output() {
  if (!standard_output_written()) throw InputError("cannot write the standard output");
}

}  // namespace ostrevan::tool
