// Reading input files and writing output files so that a failed run leaves
// nothing behind: output goes to a temporary file beside its target, renamed
// over the target only once it is complete.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace ostrevan::tool {

// An input file opened for reading from start to end.
class InputFile {
 public:
  explicit InputFile(std::string path);  // throws InputError naming the file and the reason
  ~InputFile();
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;

  const std::string& path() const { return path_; }
  std::uint64_t size() const { return size_; }
  // Fills `bytes` from the current position; throws InputError if the file
  // cannot be read or ends first.
  void read_exactly(std::span<std::uint8_t> bytes);

 private:
  std::string path_;
  int descriptor_ = -1;
  std::uint64_t size_ = 0;
};

// The whole of a file.
std::vector<std::uint8_t> read_file(const std::string& path);

// An output file that appears under its name only when commit() succeeds.
// Until then the bytes go to a temporary file in the same directory, which
// the destructor removes if the run ends any other way.
class OutputFile {
 public:
  explicit OutputFile(std::string path);  // throws InputError if the directory cannot take a file
  ~OutputFile();
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  void write(std::span<const std::uint8_t> bytes);
  void write(std::string_view text);
  // Closes the temporary file and renames it over the target.
  void commit();

 private:
  [[noreturn]] void fail(const std::string& action) const;

  std::string path_;
  std::string temporary_path_;
  int descriptor_ = -1;
  bool committed_ = false;
};

}  // namespace ostrevan::tool
