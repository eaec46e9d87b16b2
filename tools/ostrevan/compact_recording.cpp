#include "compact_recording.h"

#include "container/grouped_reader.h"
#include "container/recording_error.h"
#include "edf_commands.h"
#include "files.h"

namespace ostrevan::tool {

bool holds_one_group_of_blocks(const std::string& path) {
  if (path == kStandardInputName || recording_file_version(path) != 2) return false;
  try {
    InputFile input(path, InputKind::regular_file);
    container::GroupedReader reader(input.source());
    if (reader.header().groups.size() != 1) return false;
    // The first record's kind, from its first byte: a record cut off or
    // damaged after it still shows it, so that a salvage knows the file.
    std::uint8_t kind = 0;
    return input.source().read(std::span(&kind, 1)) == 0 ||
           kind != static_cast<std::uint8_t>(container::RecordKind::section);
  } catch (const container::RecordingError&) {
    return false;
  }
}

}  // namespace ostrevan::tool
