#include "edf_recording.h"

#include <algorithm>
#include <cmath>

#include "grouped_writer.h"
#include "recording_error.h"

namespace ostrevan::container {
namespace {

// A block holds about this many seconds of records, as raw recordings are
// cut by default: a reader of a time range reads little more than the range.
constexpr double kBlockSeconds = 1.0;

// Reads up to `bytes.size()` bytes; fewer only at the end of the source.
std::size_t read_up_to(ByteSource& source, std::span<std::uint8_t> bytes) {
  std::size_t got = 0;
  while (got < bytes.size()) {
    const std::size_t now = source.read(bytes.subspan(got));
    if (now == 0) break;
    got += now;
  }
  return got;
}

// Reads up to `size` bytes into `bytes` in pieces of at most a MiB, so that
// memory grows only with the bytes that arrive, whatever the header claims.
std::size_t read_growing(ByteSource& source, std::vector<std::uint8_t>& bytes, std::uint64_t size) {
  constexpr std::size_t kPiece = std::size_t{1} << 20;
  std::size_t got = 0;
  while (got < size) {
    const std::size_t piece = static_cast<std::size_t>(std::min<std::uint64_t>(kPiece, size - got));
    if (bytes.size() < got + piece) bytes.resize(got + piece);
    const std::size_t now = read_up_to(source, std::span(bytes).subspan(got, piece));
    got += now;
    if (now < piece) break;
  }
  return got;
}

std::string record_at(std::uint64_t record, std::uint64_t offset) {
  return "record " + std::to_string(record) + " at byte " + std::to_string(offset);
}

}  // namespace

EdfLayout edf_layout(const EdfHeader& header) {
  EdfLayout layout;
  int largest = 0;
  for (std::size_t i = 0; i < header.signals.size(); ++i) {
    const EdfSignal& signal = header.signals[i];
    if (signal.annotation) {
      layout.annotation_signals.push_back(i);
      layout.annotation_bytes_per_record += 2 * static_cast<std::uint64_t>(signal.samples_per_record);
      continue;
    }
    if (signal.samples_per_record > kLargestCount)
      throw EdfError("signal " + std::to_string(i) + " has " + std::to_string(signal.samples_per_record) +
                     " samples per record; a block holds at most " + std::to_string(kLargestCount));
    const auto same_rate = [&](const EdfGroup& group) {
      return group.samples_per_record == signal.samples_per_record;
    };
    auto group = std::find_if(layout.groups.begin(), layout.groups.end(), same_rate);
    if (group == layout.groups.end()) group = layout.groups.insert(group, {signal.samples_per_record, {}});
    if (group->signals.size() == static_cast<std::size_t>(kLargestCount))
      throw EdfError("more than 32767 signals have " + std::to_string(signal.samples_per_record) +
                     " samples per record");
    group->signals.push_back(i);
    largest = std::max(largest, signal.samples_per_record);
  }
  if (largest > 0) {
    const int most = kLargestCount / largest;
    const double wanted = header.record_duration > 0 ? std::round(kBlockSeconds / header.record_duration) : 1;
    layout.records_per_block = static_cast<int>(std::clamp(wanted, 1.0, static_cast<double>(most)));
  }
  return layout;
}

GroupedHeader edf_groups(const EdfHeader& header, const EdfLayout& layout) {
  GroupedHeader groups;
  for (const EdfGroup& group : layout.groups) {
    RecordingHeader counts;
    counts.channel_count = static_cast<int>(group.signals.size());
    counts.frames_per_block = group.samples_per_record * layout.records_per_block;
    counts.channel_offsets.assign(group.signals.size(), 0);
    for (const std::size_t signal : group.signals)
      counts.channel_scales.push_back(static_cast<float>(header.signals[signal].gain()));
    if (header.record_duration > 0) counts.sample_rate = group.samples_per_record / header.record_duration;
    groups.groups.push_back(std::move(counts));
  }
  return groups;
}

EdfPackSummary pack_edf(ByteSource& edf, ByteSink& sink, std::optional<std::uint64_t> file_size,
                        const std::function<void(std::uint64_t)>& progress) {
  std::vector<std::uint8_t> header_bytes(kEdfFixedHeaderBytes);
  header_bytes.resize(read_up_to(edf, header_bytes));
  const std::size_t header_size = edf_header_size(header_bytes);
  header_bytes.resize(header_size);
  const std::size_t got = read_up_to(edf, std::span(header_bytes).subspan(kEdfFixedHeaderBytes));
  if (got != header_size - kEdfFixedHeaderBytes)
    throw EdfError("the file ends at byte " + std::to_string(kEdfFixedHeaderBytes + got) +
                   ", within the header of " + std::to_string(header_size) + " bytes");
  EdfPackSummary summary{parse_edf_header(header_bytes), 0, 0};
  const EdfHeader& header = summary.header;
  const EdfLayout layout = edf_layout(header);
  const std::uint64_t record_bytes = header.record_bytes();

  // A file's size says at once whether its records are all there.
  if (const auto size = file_size; size && header.record_count >= 0) {
    const std::uint64_t due = header_size + record_bytes * static_cast<std::uint64_t>(header.record_count);
    if (*size < due) {
      const std::uint64_t whole = (*size - header_size) / record_bytes;
      throw EdfError("the number of data records at byte 236 gives " + std::to_string(header.record_count) +
                     " records of " + std::to_string(record_bytes) + " bytes, " + std::to_string(due) +
                     " bytes in all, but the file has " + std::to_string(*size) + ": it ends within " +
                     record_at(whole, header_size + whole * record_bytes));
    }
  }

  GroupedWriter writer(sink, edf_groups(header, layout));
  writer.append_section(SectionType::source_header, header.bytes);
  const auto records_per_block = static_cast<std::size_t>(layout.records_per_block);
  std::vector<std::uint8_t> records;
  std::vector<std::vector<std::int16_t>> group_samples(layout.groups.size());
  std::vector<std::uint8_t> annotations;
  std::vector<PackedGroupBlock> blocks(layout.groups.size());
  std::uint64_t offset = header_size;
  const bool count_known = header.record_count >= 0;
  for (;;) {
    std::size_t wanted = records_per_block;
    if (count_known)
      wanted = static_cast<std::size_t>(
          std::min<std::uint64_t>(wanted, static_cast<std::uint64_t>(header.record_count) - summary.records));
    if (wanted == 0) break;
    const std::size_t read = read_growing(edf, records, wanted * record_bytes);
    const std::size_t whole = read / record_bytes;
    if (read % record_bytes != 0 || (count_known && whole < wanted)) {
      const std::uint64_t cut = summary.records + whole;
      throw EdfError(
          "the file ends at byte " + std::to_string(offset + read) + ", within " +
          record_at(cut, offset + whole * record_bytes) + " of " + std::to_string(record_bytes) + " bytes" +
          (count_known ? ", of the " + std::to_string(header.record_count) + " that the header gives" : ""));
    }
    if (whole == 0) break;
    // Each record holds every signal's samples in turn; each group's block
    // holds its channels' samples frame by frame.
    for (std::size_t g = 0; g < layout.groups.size(); ++g)
      group_samples[g].resize(layout.groups[g].signals.size() *
                              static_cast<std::size_t>(layout.groups[g].samples_per_record) * whole);
    annotations.clear();
    std::vector<std::size_t> signal_group(header.signals.size()), signal_channel(header.signals.size());
    for (std::size_t g = 0; g < layout.groups.size(); ++g)
      for (std::size_t k = 0; k < layout.groups[g].signals.size(); ++k) {
        signal_group[layout.groups[g].signals[k]] = g;
        signal_channel[layout.groups[g].signals[k]] = k;
      }
    for (std::size_t r = 0; r < whole; ++r) {
      const std::uint8_t* at = records.data() + r * record_bytes;
      for (std::size_t s = 0; s < header.signals.size(); ++s) {
        const auto count = static_cast<std::size_t>(header.signals[s].samples_per_record);
        if (header.signals[s].annotation) {
          annotations.insert(annotations.end(), at, at + 2 * count);
        } else {
          const std::size_t g = signal_group[s];
          const std::size_t channels = layout.groups[g].signals.size();
          std::int16_t* out = group_samples[g].data() + (r * count) * channels + signal_channel[s];
          for (std::size_t j = 0; j < count; ++j)
            out[j * channels] = static_cast<std::int16_t>(at[2 * j] | at[2 * j + 1] << 8);
        }
        at += 2 * count;
      }
    }
    for (std::size_t g = 0; g < layout.groups.size(); ++g) {
      pack_group_block(writer.header(), static_cast<std::uint16_t>(g), group_samples[g], blocks[g]);
      writer.append(blocks[g]);
    }
    if (!layout.annotation_signals.empty())
      writer.append_section(SectionType::record_annotations, annotations);
    summary.records += whole;
    offset += read;
    if (progress) progress(offset);
  }
  // What follows the last record the header gives: kept as it is.
  std::vector<std::uint8_t> tail;
  std::vector<std::uint8_t> piece(std::size_t{1} << 16);
  while (const std::size_t read = read_up_to(edf, piece))
    tail.insert(tail.end(), piece.begin(), piece.begin() + static_cast<std::ptrdiff_t>(read));
  if (!tail.empty()) writer.append_section(SectionType::source_tail, tail);
  summary.tail_bytes = tail.size();
  writer.finish();
  return summary;
}

EdfHeader read_edf_header(GroupedReader& reader, GroupedRecord& first) {
  if (!reader.next(first) || first.kind != RecordKind::section ||
      first.section.type != static_cast<std::uint8_t>(SectionType::source_header))
    throw RecordingError("the recording file holds no EDF header: it was not packed from an EDF file");
  const auto contents = first.section.contents();
  try {
    EdfHeader header = parse_edf_header(contents);
    if (edf_groups(header, edf_layout(header)).groups.size() != reader.header().groups.size())
      throw EdfError("its signals do not make the file's groups");
    return header;
  } catch (const EdfError& error) {
    throw RecordingError("the EDF header that the recording file holds is not one: " +
                         std::string(error.what()));
  }
}

void write_edf_records(const EdfHeader& header, const EdfLayout& layout, std::size_t records,
                       const std::vector<std::vector<std::int16_t>>& group_samples,
                       std::span<const std::uint8_t> annotations, std::vector<std::uint8_t>& out) {
  out.resize(records * header.record_bytes());
  std::uint8_t* at = out.data();
  std::vector<std::size_t> signal_group(header.signals.size()), signal_channel(header.signals.size());
  for (std::size_t g = 0; g < layout.groups.size(); ++g)
    for (std::size_t k = 0; k < layout.groups[g].signals.size(); ++k) {
      signal_group[layout.groups[g].signals[k]] = g;
      signal_channel[layout.groups[g].signals[k]] = k;
    }
  const std::uint8_t* next_annotation = annotations.data();
  for (std::size_t r = 0; r < records; ++r) {
    for (std::size_t s = 0; s < header.signals.size(); ++s) {
      const auto count = static_cast<std::size_t>(header.signals[s].samples_per_record);
      if (header.signals[s].annotation) {
        std::copy_n(next_annotation, 2 * count, at);
        next_annotation += 2 * count;
      } else {
        const std::size_t g = signal_group[s];
        const std::size_t channels = layout.groups[g].signals.size();
        const std::int16_t* in = group_samples[g].data() + (r * count) * channels + signal_channel[s];
        for (std::size_t j = 0; j < count; ++j) {
          const auto sample = static_cast<std::uint16_t>(in[j * channels]);
          at[2 * j] = static_cast<std::uint8_t>(sample);
          at[2 * j + 1] = static_cast<std::uint8_t>(sample >> 8);
        }
      }
      at += 2 * count;
    }
  }
}

void unpack_edf(GroupedReader& reader, ByteSink& sink) {
  GroupedRecord record;
  const EdfHeader header = read_edf_header(reader, record);
  const EdfLayout layout = edf_layout(header);
  const GroupedHeader& groups = reader.header();
  sink.write(header.bytes);
  const std::size_t group_count = layout.groups.size();
  std::vector<std::vector<std::int16_t>> group_samples(group_count);
  std::vector<bool> have(group_count, false);
  std::vector<std::uint8_t> annotations, out;
  bool have_annotations = layout.annotation_signals.empty();
  std::size_t filled = 0;
  std::uint64_t records = 0;
  std::vector<std::uint8_t> tail;
  bool tail_seen = false;
  const auto fault = [&](const std::string& what) {
    throw RecordingError("the EDF records after " + std::to_string(records) + " records: " + what);
  };
  while (reader.next(record)) {
    if (tail_seen) fault("a record follows the bytes after the last EDF record");
    if (record.kind == RecordKind::block) {
      const std::uint16_t g = record.group;
      if (have[g]) fault("group " + std::to_string(g) + " has a second block before the others' first");
      group_samples[g].resize(block_codes(groups.groups[g], record.block.frame_count));
      unpack_samples(groups.groups[g], record.block, group_samples[g]);
      have[g] = true;
      ++filled;
    } else if (record.section.type == static_cast<std::uint8_t>(SectionType::record_annotations)) {
      if (have_annotations) fault("a second annotations section before the blocks of the first");
      annotations.assign(record.section.contents().begin(), record.section.contents().end());
      have_annotations = true;
    } else if (record.section.type == static_cast<std::uint8_t>(SectionType::source_tail)) {
      if (filled != 0 || (!layout.annotation_signals.empty() && have_annotations))
        fault("the bytes after the last record come within a run of records");
      tail.assign(record.section.contents().begin(), record.section.contents().end());
      tail_seen = true;
      continue;
    } else {
      continue;
    }
    if (filled != group_count || !have_annotations) continue;
    // A run of records is whole: every group's block and the annotations.
    std::size_t run = 0;
    if (group_count > 0)
      run = static_cast<std::size_t>(group_samples[0].size() / layout.groups[0].signals.size() /
                                     static_cast<std::size_t>(layout.groups[0].samples_per_record));
    else
      run = static_cast<std::size_t>(annotations.size() / layout.annotation_bytes_per_record);
    for (std::size_t g = 0; g < group_count; ++g)
      if (group_samples[g].size() != run * layout.groups[g].signals.size() *
                                         static_cast<std::size_t>(layout.groups[g].samples_per_record))
        fault("group " + std::to_string(g) + "'s block holds another number of records than group 0's");
    if (annotations.size() != run * layout.annotation_bytes_per_record)
      fault("the annotations section holds another number of records than the blocks");
    write_edf_records(header, layout, run, group_samples, annotations, out);
    sink.write(out);
    records += run;
    filled = 0;
    have.assign(group_count, false);
    have_annotations = layout.annotation_signals.empty();
  }
  if (filled != 0 || (!layout.annotation_signals.empty() && have_annotations))
    fault("the file ends within a run of records");
  if (header.record_count >= 0 && records != static_cast<std::uint64_t>(header.record_count))
    fault("the EDF header gives " + std::to_string(header.record_count) + " records");
  sink.write(tail);
}

}  // namespace ostrevan::container
