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
    container::GroupedRecord record;
    return !reader.next(record) || record.kind == container::RecordKind::block;
  } catch (const container::RecordingError&) {
    return false;
  }
}

}  // namespace ostrevan::tool
