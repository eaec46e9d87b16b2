// The header of a version 2 recording file: written from a GroupedHeader,
// read back with every field checked.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "byte_io.h"
#include "grouped_format.h"

namespace ostrevan::container {

// What is wrong with the groups a writer was given (header_problem of each,
// or too many groups), or nullopt when nothing is.
std::optional<std::string> grouped_header_problem(const GroupedHeader& header);

// The header's bytes, its checksum last. The header must have no problem.
std::vector<std::uint8_t> grouped_header_bytes(const GroupedHeader& header);

// Reads the rest of a version 2 header from `source`, whose first 9 bytes
// (the magic number and the version) `start` holds and were checked, and
// checks it: flags, counts, checksum, sample rates. Throws RecordingError.
// `size` receives the header's length in bytes, which is where record 0
// starts.
GroupedHeader read_grouped_header(ByteSource& source, std::span<const std::uint8_t> start,
                                  std::uint64_t& size);

// The version byte of a recording file whose first 9 bytes are `start`;
// throws RecordingError when they do not begin with the magic number.
std::uint8_t recording_version(std::span<const std::uint8_t> start);

}  // namespace ostrevan::container
