// Recording files of raw recordings packed compact (pack --compact): format
// version 2, one group, blocks only. unpack, verify and info read them as
// they read version 1.
#pragma once

#include <string>

namespace ostrevan::tool {

// Whether `path` is such a file: a regular file of format version 2 with one
// group, whose first record is a block (a recording packed from an EDF file
// starts with the EDF's header). False for the standard input.
bool holds_one_group_of_blocks(const std::string& path);

}  // namespace ostrevan::tool
