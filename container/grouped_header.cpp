/*
 * Turns a GroupedHeader into the bytes of a version 2 header and back. Both directions collect the
 * header in one growing vector, because the checksum at its end covers the bytes from the magic
 * number on. A writer asks grouped_header_problem first, since grouped_header_bytes does not look
 * for problems itself. A reader takes the first bytes from the source, has recording_version judge
 * them, and passes the same bytes to read_grouped_header, which goes on from there.
 */
#include "grouped_header.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>

#include "byte_order.h"
#include "checksum.h"
#include "recording_error.h"
#include "recording_header.h"
#include "utf8_text.h"

namespace ostrevan::container {
namespace {

// Each group before its lists: flags (1), channel count (2), frames per block (2).
constexpr std::size_t kGroupFixedBytes = 5;

std::string hex_byte(std::uint8_t byte) {
  char digits[3];
  std::snprintf(digits, sizeof digits, "%02X", byte);
  return digits;
}

// The span returned points into `header`, which the next call may reallocate, so a caller takes
// its fields out before it reads more.
std::span<const std::uint8_t> read_more(ByteSource& source, std::vector<std::uint8_t>& header,
                                        std::size_t size) {
  const std::size_t start = header.size();
  header.resize(start + size);
  read_part(source, std::span(header).subspan(start), "the header");
  return std::span(header).subspan(start);
}

RecordingHeader read_group(ByteSource& source, std::vector<std::uint8_t>& bytes, std::size_t number) {
  FieldReader fixed(read_more(source, bytes, kGroupFixedBytes));
  const auto flags = fixed.next<std::uint8_t>();
  const std::string group = "group " + std::to_string(number);
  if ((flags & ~kKnownGroupFlags) != 0)
    throw RecordingError("the header sets flags " + hex_byte(flags) + " for " + group +
                         ", of which this reader knows only " + hex_byte(kKnownGroupFlags));
  RecordingHeader header;
  header.channel_count = fixed.next<std::uint16_t>();
  header.frames_per_block = fixed.next<std::uint16_t>();
  const auto in_range = [](int count) { return count >= 1 && count <= kLargestCount; };
  // The counts are 16 bits wide and could claim up to 65535; they are held to 1..32767 before
  // read_channel_lists works from them.
  if (!in_range(header.channel_count) || !in_range(header.frames_per_block))
    throw RecordingError("the header gives " + group + " " + std::to_string(header.channel_count) +
                         " channels and " + std::to_string(header.frames_per_block) +
                         " frames per block; each must be 1..32767");
  read_channel_lists(source, bytes, flags, header);
  return header;
}

}  // namespace

// Stops at the first problem found. A header without groups has none.
std::optional<std::string> grouped_header_problem(const GroupedHeader& header) {
  if (header.groups.size() > static_cast<std::size_t>(kLargestGroupCount))
    return "a recording holds at most 32767 groups";
  for (std::size_t i = 0; i < header.groups.size(); ++i)
    if (const auto problem = header_problem(header.groups[i]))
      return "group " + std::to_string(i) + ": " + *problem;
  return std::nullopt;
}

std::vector<std::uint8_t> grouped_header_bytes(const GroupedHeader& header) {
  std::vector<std::uint8_t> bytes(kMagic.begin(), kMagic.end());
  bytes.push_back(kGroupedVersion);
  bytes.push_back(0);  // flags: none yet
  // The cast loses nothing as long as grouped_header_problem held the count to 32767.
  put_le(bytes, static_cast<std::uint16_t>(header.groups.size()));
  for (const RecordingHeader& group : header.groups) {
    bytes.push_back(channel_field_flags(group));
    put_channel_fields(bytes, group);
  }
  // The checksum is computed before put_le appends it, so it covers the bytes up to itself and not
  // its own.
  put_le(bytes, checksum(bytes));
  return bytes;
}

std::uint8_t recording_version(std::span<const std::uint8_t> start) {
  // The length is tested first, so that neither std::equal nor the version's subscript reads past
  // a short `start`.
  if (start.size() < kMagic.size() + 1 || !std::equal(kMagic.begin(), kMagic.end(), start.begin()))
    throw RecordingError("not a recording file: it does not start with the magic number");
  return start[kMagic.size()];
}

GroupedHeader read_grouped_header(ByteSource& source, std::span<const std::uint8_t> start,
                                  std::uint64_t& size) {
  std::vector<std::uint8_t> bytes(start.begin(), start.end());
  // Three bytes: the flags (1) and the group count (2).
  FieldReader fixed(read_more(source, bytes, 3));
  const auto flags = fixed.next<std::uint8_t>();
  if (flags != 0)
    throw RecordingError("the header sets flags " + hex_byte(flags) + ", of which this reader knows none");
  const auto group_count = fixed.next<std::uint16_t>();
  if (group_count > kLargestGroupCount)
    throw RecordingError("the header gives " + std::to_string(group_count) + " groups; at most 32767 may be");
  GroupedHeader header;
  for (std::size_t i = 0; i < group_count; ++i) header.groups.push_back(read_group(source, bytes, i));
  // This has to come before the next read_more, which appends the stored checksum to the same
  // vector.
  const std::uint64_t computed = checksum(bytes);
  const auto stored = load_le<std::uint64_t>(read_more(source, bytes, kChecksumBytes).data());
  if (stored != computed) throw RecordingError("the header's checksum does not match its bytes");
  // Checked after the checksum, so that damage to the lists is reported as damage and not as an
  // odd value.
  for (std::size_t i = 0; i < header.groups.size(); ++i)
    check_channel_lists(header.groups[i], " of group " + std::to_string(i));
  size = bytes.size();
  return header;
}

}  // namespace ostrevan::container
