/*
 * Converts a RecordingHeader to its checksummed bytes and back, and holds the field and trailer
 * code that both format versions share. Reading gathers the raw bytes in one growing vector
 * through read_more, so that the checksum can be taken over exactly what was read. Counts are
 * checked as soon as they are read, because they size the next reads, while the sample rate and
 * names wait until the checksum has matched. On the writing side header_problem must pass first,
 * as the byte writers narrow counts and lengths without checking them.
 */
#include "recording_header.h"

#include <bit>
#include <cmath>
#include <cstdio>

#include "byte_order.h"
#include "checksum.h"
#include "recording_error.h"
#include "utf8_text.h"

namespace ostrevan::container {
namespace {

// Magic (8), version (1), flags (1), channel count (2), frames per block (2).
constexpr std::size_t kHeaderFixedBytes = 14;

// Gives the bytes as spaced pairs for messages: 0x0A, 0xFF becomes "0A FF". The four chars hold a
// space, two digits and the terminating null.
std::string hex(std::span<const std::uint8_t> bytes) {
  std::string text;
  char digits[4];
  for (const std::uint8_t byte : bytes) {
    std::snprintf(digits, sizeof digits, text.empty() ? "%02X" : " %02X", byte);
    text += digits;
  }
  return text;
}

// Counts are stored in 16 unsigned bits, so a file can give up to 65535 and the upper limit
// matters when reading too.
bool count_in_range(int count) { return count >= 1 && count <= kLargestCount; }

bool rate_in_range(double rate) { return std::isfinite(rate) && rate > 0; }

// Appends `size` more bytes of the header from `source` to `header`.
std::span<const std::uint8_t> read_more(ByteSource& source, std::vector<std::uint8_t>& header,
                                        std::size_t size) {
  // The resize may move the vector's storage, so a span returned by an earlier call must not be
  // used after the next one. Callers finish with each span, or copy the value out, before reading
  // on.
  const std::size_t start = header.size();
  header.resize(start + size);
  read_part(source, std::span(header).subspan(start), "the header");
  return std::span(header).subspan(start);
}

}  // namespace

void read_part(ByteSource& source, std::span<std::uint8_t> bytes, const std::string& part,
               std::optional<std::uint32_t> block) {
  // A read that gives fewer bytes than asked for is taken as the end of the file.
  if (source.read(bytes) != bytes.size()) throw RecordingError("the file ends within " + part, block);
}

// Returns the first problem found. The counts come first because the list lengths are compared
// with them; a negative count makes a huge `channels`, but is refused before that value is used.
std::optional<std::string> header_problem(const RecordingHeader& header) {
  const auto channels = static_cast<std::size_t>(header.channel_count);
  if (!count_in_range(header.channel_count)) return "the channel count must be 1..32767";
  if (!count_in_range(header.frames_per_block)) return "the frames per block must be 1..32767";
  if (header.channel_offsets.size() != channels) return "there must be one offset per channel";
  if (header.channel_scales.size() != channels) return "there must be one scale per channel";
  if (header.sample_rate && !rate_in_range(*header.sample_rate))
    return "the sample rate must be a finite number above 0";
  if (!header.channel_names.empty() && header.channel_names.size() != channels)
    return "there must be one name per channel, or none";
  // The length limit keeps the one-byte length field from wrapping: a name of 256 bytes would be
  // written with length 0.
  for (std::size_t i = 0; i < header.channel_names.size(); ++i) {
    if (header.channel_names[i].size() > kLongestChannelName)
      return "a channel name must be at most 255 bytes";
    if (!is_utf8(header.channel_names[i])) return "channel name " + std::to_string(i) + " is not UTF-8";
  }
  return std::nullopt;
}

// The checksum is computed over everything from the magic to the last field, then appended.
std::vector<std::uint8_t> header_bytes(const RecordingHeader& header) {
  std::vector<std::uint8_t> bytes(kMagic.begin(), kMagic.end());
  bytes.push_back(kVersion);
  bytes.push_back(channel_field_flags(header));
  put_channel_fields(bytes, header);
  put_le(bytes, checksum(bytes));
  return bytes;
}

// The flags come from the same tests that put_channel_fields uses to write or skip the optional
// fields, so the two must change together.
std::uint8_t channel_field_flags(const RecordingHeader& header) {
  return static_cast<std::uint8_t>((header.sample_rate ? kHasSampleRate : 0) |
                                   (header.channel_names.empty() ? 0 : kHasChannelNames));
}

// The order here is the one read_channel_lists expects: all offsets, then all scales, then the
// rate, then the names. Nothing marks an absent field here; the reader learns of it from the flags
// alone.
void put_channel_fields(std::vector<std::uint8_t>& bytes, const RecordingHeader& header) {
  put_le(bytes, static_cast<std::uint16_t>(header.channel_count));
  put_le(bytes, static_cast<std::uint16_t>(header.frames_per_block));
  // The cast keeps the bit pattern of a negative offset: -2 becomes 0xFFFE, stored as FE FF, and
  // reading casts it back. Scales and the rate likewise travel as their exact bits.
  for (const std::int16_t offset : header.channel_offsets) put_le(bytes, static_cast<std::uint16_t>(offset));
  for (const float scale : header.channel_scales) put_le(bytes, std::bit_cast<std::uint32_t>(scale));
  if (header.sample_rate) put_le(bytes, std::bit_cast<std::uint64_t>(*header.sample_rate));
  for (const std::string& name : header.channel_names) {
    bytes.push_back(static_cast<std::uint8_t>(name.size()));
    bytes.insert(bytes.end(), name.begin(), name.end());
  }
}

void read_channel_lists(ByteSource& source, std::vector<std::uint8_t>& bytes, std::uint8_t flags,
                        RecordingHeader& header) {
  // Appends to the header's lists, so those must be empty on entry.
  const auto channels = static_cast<std::size_t>(header.channel_count);
  // Both lists are fetched in one read of 6 bytes per channel, at most 196602 for 32767 channels,
  // which is why the count has to be checked beforehand.
  FieldReader lists(read_more(source, bytes, channels * (sizeof(std::int16_t) + sizeof(float))));
  for (std::size_t i = 0; i < channels; ++i)
    header.channel_offsets.push_back(static_cast<std::int16_t>(lists.next<std::uint16_t>()));
  for (std::size_t i = 0; i < channels; ++i)
    header.channel_scales.push_back(std::bit_cast<float>(lists.next<std::uint32_t>()));
  if (flags & kHasSampleRate)
    header.sample_rate = std::bit_cast<double>(load_le<std::uint64_t>(read_more(source, bytes, 8).data()));
  if (flags & kHasChannelNames) {
    for (std::size_t i = 0; i < channels; ++i) {
      // The length is copied out before the name is read, since that read may move the byte it
      // came from. One byte limits each name to 255 bytes.
      const std::size_t length = read_more(source, bytes, 1)[0];
      const auto name = read_more(source, bytes, length);
      header.channel_names.emplace_back(name.begin(), name.end());
    }
  }
}

// Run after the checksum comparison so that a damaged rate or name is reported as a checksum
// mismatch, and these messages are left for files whose bytes are intact but whose values are not
// allowed.
void check_channel_lists(const RecordingHeader& header, const std::string& of_group) {
  if (header.sample_rate && !rate_in_range(*header.sample_rate))
    throw RecordingError("the header's sample rate" + of_group + " is not a finite number above 0");
  for (std::size_t i = 0; i < header.channel_names.size(); ++i)
    if (!is_utf8(header.channel_names[i]))
      throw RecordingError("the header's channel name " + std::to_string(i) + of_group + " is not UTF-8");
}

// The source must stand right behind the index. index_size serves only the last message: an index
// of 100 bytes at 5000 puts the trailer's end at byte 5112.
void read_trailer(ByteSource& source, std::uint64_t index_offset, std::uint64_t index_size) {
  const auto at_byte = [](std::uint64_t offset) { return " at byte " + std::to_string(offset); };
  std::uint8_t trailer[kTrailerBytes];
  read_part(source, trailer, "the trailer");
  // The trailer has no checksum of its own, so its offset is compared with where the walk really
  // found the index.
  const auto pointed = load_le<std::uint64_t>(trailer);
  if (pointed != index_offset)
    throw RecordingError("the trailer points to the index" + at_byte(pointed) + ", but it starts" +
                         at_byte(index_offset));
  if (!std::equal(kTrailerMagic.begin(), kTrailerMagic.end(), trailer + 8))
    throw RecordingError("the trailer does not end in the trailer's magic number");
  // Trying to read one byte more finds trailing data even in a pipe, whose size is not known.
  std::uint8_t beyond;
  if (source.read(std::span(&beyond, 1)) != 0)
    throw RecordingError("the file goes on after its trailer, which ends" +
                         at_byte(index_offset + index_size + kTrailerBytes));
}

RecordingHeader read_header(ByteSource& source, std::uint64_t& size) {
  std::vector<std::uint8_t> bytes;
  // The fixed part is read whole before the magic is looked at, so a file shorter than 14 bytes is
  // reported as ending within the header, whatever it starts with.
  const auto fixed = read_more(source, bytes, kHeaderFixedBytes);
  if (!std::equal(kMagic.begin(), kMagic.end(), fixed.begin()))
    throw RecordingError("not a recording file: it starts " + hex(fixed.first(kMagic.size())) + ", not " +
                         hex(kMagic));
  FieldReader fields(fixed.subspan(kMagic.size()));
  const auto version = fields.next<std::uint8_t>();
  // Checked before the later fields, whose meaning depends on the version.
  if (version != kVersion)
    throw RecordingError("the file is in version " + std::to_string(version) +
                         " of the format; this reader knows version " + std::to_string(kVersion));
  const auto flags = fields.next<std::uint8_t>();
  // An unknown flag could announce a field this reader cannot skip, so it is refused: flags 0x05
  // leave 0x04 after masking.
  if ((flags & ~kKnownFlags) != 0)
    throw RecordingError("the header sets flags " + hex(std::span(&flags, 1)) +
                         ", of which this reader knows only " + hex(std::span(&kKnownFlags, 1)));
  RecordingHeader header;
  header.channel_count = fields.next<std::uint16_t>();
  header.frames_per_block = fields.next<std::uint16_t>();
  // These cannot wait for the checksum, because the channel count decides how many bytes must be
  // read to reach it.
  if (!count_in_range(header.channel_count) || !count_in_range(header.frames_per_block))
    throw RecordingError("the header gives " + std::to_string(header.channel_count) + " channels and " +
                         std::to_string(header.frames_per_block) +
                         " frames per block; each must be 1..32767");
  read_channel_lists(source, bytes, flags, header);
  // Computed before the next read_more appends the stored checksum to the same vector; afterwards
  // it would cover those eight bytes as well.
  const std::uint64_t computed = checksum(bytes);
  const auto stored = load_le<std::uint64_t>(read_more(source, bytes, kChecksumBytes).data());
  if (stored != computed) throw RecordingError("the header's checksum does not match its bytes");
  check_channel_lists(header, "");
  // By now the vector includes the checksum, so its size is the offset of the first byte after the
  // header.
  size = bytes.size();
  return header;
}

}  // namespace ostrevan::container
