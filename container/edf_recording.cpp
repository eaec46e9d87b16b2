/*
 * Turns an EDF file into a recording file of sample blocks and back, a run of records at a time.
 * On the way in, EdfRunSource reads and checks the header, then hands out runs that pack_edf_run
 * splits into one block per group plus the annotation bytes, and append_edf_run writes them. On
 * the way back, EdfRunWalker gathers blocks and annotations into runs again and unpack_edf_run
 * puts each signal's bytes at its old offset. The layout is not stored: both directions derive it
 * from the header's bytes with edf_layout, so a change there changes how existing recording files
 * are read.
 */
#include "edf_recording.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

#include "edf_transpose.h"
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
    // A source may give fewer bytes than asked before its end, so a short read only means asking
    // again; a read of 0 is taken as the end.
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
    // The vector grows but never shrinks, so a buffer reused from run to run may hold old bytes
    // past the returned count. Callers must go by that count, not by the vector's size.
    if (bytes.size() < got + piece) bytes.resize(got + piece);
    const std::size_t now = read_up_to(source, std::span(bytes).subspan(got, piece));
    got += now;
    if (now < piece) break;
  }
  return got;
}

// Records are numbered from 0: after eight whole records, the one that is cut is "record 8".
std::string record_at(std::uint64_t record, std::uint64_t offset) {
  return "record " + std::to_string(record) + " at byte " + std::to_string(offset);
}

}  // namespace

// A first pass sorts the signals into groups, then the offsets, places and block length follow
// from it. Signals of 256, 256 and 1 samples make group 0 with signals 0 and 1 and group 1 with
// signal 2, at record offsets 0, 512 and 1024.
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
    // Searching in order and adding new groups at the end numbers the groups by their first
    // signal. The recording file's blocks carry these numbers, so the order has to come out the
    // same when the file is read.
    auto group = std::find_if(layout.groups.begin(), layout.groups.end(), same_rate);
    if (group == layout.groups.end()) group = layout.groups.insert(group, {signal.samples_per_record, {}});
    if (group->signals.size() == static_cast<std::size_t>(kLargestCount))
      throw EdfError("more than 32767 signals have " + std::to_string(signal.samples_per_record) +
                     " samples per record");
    group->signals.push_back(i);
    largest = std::max(largest, signal.samples_per_record);
  }
  // Looks for a neighbouring pair whose indices are not consecutive. Signals 3, 4, 5 pass; 0 and 2
  // do not, because signal 1's bytes lie between them. A group of one signal passes.
  for (EdfGroup& group : layout.groups)
    group.side_by_side =
        std::adjacent_find(group.signals.begin(), group.signals.end(),
                           [](std::size_t a, std::size_t b) { return b != a + 1; }) == group.signals.end();
  // Annotation signals keep the {0, 0} that resize gives them, which is also the place of group
  // 0's first channel, so check the annotation flag before using a place.
  layout.places.resize(header.signals.size());
  std::uint64_t offset = 0;
  for (const EdfSignal& signal : header.signals) {
    // The offset is stored before the signal's own size is added, and annotation signals count
    // too, since their bytes take up room in the record like samples, two for each.
    layout.record_offsets.push_back(offset);
    offset += 2 * static_cast<std::uint64_t>(signal.samples_per_record);
  }
  for (std::size_t g = 0; g < layout.groups.size(); ++g)
    for (std::size_t k = 0; k < layout.groups[g].signals.size(); ++k)
      layout.places[layout.groups[g].signals[k]] = {g, k};
  if (largest > 0) {
    // The group with the most samples per record sets the limit for all groups. With 256 samples,
    // at most 32767 / 256 = 127 records fit: records of 0.1 s give 10 per block, records of 0.001
    // s want 1000 and get 127. No signal here exceeds kLargestCount, so `most` is at least 1 and
    // the clamp's bounds stay in order. Clamping comes before the cast because a tiny duration can
    // give a quotient too large for an int.
    const int most = kLargestCount / largest;
    const double wanted = header.record_duration > 0 ? std::round(kBlockSeconds / header.record_duration) : 1;
    layout.records_per_block = static_cast<int>(std::clamp(wanted, 1.0, static_cast<double>(most)));
  }
  return layout;
}

// The scales lose precision as floats, but the exact gains can still be had from the header
// section, which keeps every byte. The product for frames_per_block stays within kLargestCount
// because edf_layout chose records_per_block for the largest group.
GroupedHeader edf_groups(const EdfHeader& header, const EdfLayout& layout) {
  GroupedHeader groups;
  for (const EdfGroup& group : layout.groups) {
    RecordingHeader counts;
    counts.channel_count = static_cast<int>(group.signals.size());
    counts.frames_per_block = group.samples_per_record * layout.records_per_block;
    counts.channel_offsets.assign(group.signals.size(), 0);
    for (const std::size_t signal : group.signals)
      counts.channel_scales.push_back(static_cast<float>(header.signals[signal].gain()));
    // A duration of 0 gives no rate, so sample_rate keeps its default; 256 samples in records of
    // 0.5 s give 512.
    if (header.record_duration > 0) counts.sample_rate = group.samples_per_record / header.record_duration;
    groups.groups.push_back(std::move(counts));
  }
  return groups;
}

EdfRunSource::EdfRunSource(ByteSource& edf, std::optional<std::uint64_t> file_size) : edf_(edf) {
  std::vector<std::uint8_t> header_bytes(kEdfFixedHeaderBytes);
  // Cut to what arrived, so that edf_header_size sees a short file as short and not as padded with
  // zeros.
  header_bytes.resize(read_up_to(edf_, header_bytes));
  const std::size_t header_size = edf_header_size(header_bytes);
  // Growing keeps the fixed part already read; the signals' fields are then read in behind it.
  header_bytes.resize(header_size);
  const std::size_t got = read_up_to(edf_, std::span(header_bytes).subspan(kEdfFixedHeaderBytes));
  if (got != header_size - kEdfFixedHeaderBytes)
    throw EdfError("the file ends at byte " + std::to_string(kEdfFixedHeaderBytes + got) +
                   ", within the header of " + std::to_string(header_size) + " bytes");
  header_ = parse_edf_header(header_bytes);
  layout_ = edf_layout(header_);
  groups_ = edf_groups(header_, layout_);
  record_bytes_ = header_.record_bytes();
  offset_ = header_size;
  // A file's size says at once whether its records are all there.
  if (file_size && header_.record_count >= 0) {
    // With a header of 768 bytes and 10 records of 1026, 11028 bytes are due. A file of 10000
    // holds (10000 - 768) / 1026 = 8 whole records, so the message names record 8 at byte 8976. A
    // longer file is accepted: the surplus becomes the tail.
    const std::uint64_t due = header_size + record_bytes_ * static_cast<std::uint64_t>(header_.record_count);
    if (*file_size < due) {
      const std::uint64_t whole = (*file_size - header_size) / record_bytes_;
      throw EdfError("the number of data records at byte 236 gives " + std::to_string(header_.record_count) +
                     " records of " + std::to_string(record_bytes_) + " bytes, " + std::to_string(due) +
                     " bytes in all, but the file has " + std::to_string(*file_size) + ": it ends within " +
                     record_at(whole, header_size + whole * record_bytes_));
    }
  }
}

// With a known count the last run may be shorter: 10 records at 4 per block come as 4, 4, 2, then
// 0. With a count of -1 it reads until the source ends, and an end exactly between records gives a
// short run or 0.
std::size_t EdfRunSource::next_run(std::vector<std::uint8_t>& records) {
  std::size_t wanted = static_cast<std::size_t>(layout_.records_per_block);
  const bool count_known = header_.record_count >= 0;
  if (count_known)
    wanted = static_cast<std::size_t>(
        std::min<std::uint64_t>(wanted, static_cast<std::uint64_t>(header_.record_count) - records_read_));
  if (wanted == 0) return 0;
  const std::size_t read = read_growing(edf_, records, wanted * record_bytes_);
  const std::size_t whole = read / record_bytes_;
  // Part of a record is an error in either case; missing whole records are one only when the
  // header gives a count. The members still hold the state before this run, which is why the
  // message adds `read` and `whole` to them.
  if (read % record_bytes_ != 0 || (count_known && whole < wanted)) {
    const std::uint64_t cut = records_read_ + whole;
    throw EdfError(
        "the file ends at byte " + std::to_string(offset_ + read) + ", within " +
        record_at(cut, offset_ + whole * record_bytes_) + " of " + std::to_string(record_bytes_) + " bytes" +
        (count_known ? ", of the " + std::to_string(header_.record_count) + " that the header gives" : ""));
  }
  records_read_ += whole;
  offset_ += read;
  return whole;
}

// Reads to the end of the source, so calling it before next_run has given 0 would swallow records.
// It does not move offset_.
std::vector<std::uint8_t> EdfRunSource::rest() {
  std::vector<std::uint8_t> tail;
  std::vector<std::uint8_t> piece(std::size_t{1} << 16);
  while (const std::size_t read = read_up_to(edf_, piece))
    tail.insert(tail.end(), piece.begin(), piece.begin() + static_cast<std::ptrdiff_t>(read));
  return tail;
}

// Fills `run` from `count` records, reusing its buffers. Only the first count x record_bytes bytes
// of `records` are read, so the buffer may be longer.
void pack_edf_run(const EdfHeader& header, const EdfLayout& layout, const GroupedHeader& groups,
                  std::span<const std::uint8_t> records, std::size_t count, EdfPackedRun& run,
                  std::optional<int> compact_level) {
  const std::size_t group_count = layout.groups.size();
  const std::uint64_t record_bytes = header.record_bytes();
  run.samples.resize(group_count);
  run.blocks.resize(group_count);
  std::vector<const std::uint8_t*> signals;
  for (std::size_t g = 0; g < group_count; ++g) {
    const EdfGroup& group = layout.groups[g];
    const std::size_t channels = group.signals.size();
    const auto samples = static_cast<std::size_t>(group.samples_per_record);
    std::vector<std::int16_t>& block = run.samples[g];
    block.resize(channels * samples * count);
    const auto number = static_cast<std::uint16_t>(g);
    // The copy holds for one record only: with two, a channel's samples lie a whole record apart
    // instead of in one stretch. It also needs a little-endian machine, as EDF stores samples as
    // little-endian 16-bit integers.
    if (count == 1 && group.side_by_side && std::endian::native == std::endian::little) {
      // One record's signals side by side are the block, channel after
      // channel, as they are.
      std::memcpy(block.data(), records.data() + layout.record_offsets[group.signals.front()],
                  sizeof(std::int16_t) * block.size());
      pack_group_block(groups, number, group.samples_per_record, block,
                       SampleLayout::channel_major(group.samples_per_record), run.blocks[g], compact_level,
                       &run.stage);
      continue;
    }
    // Each record holds every signal's samples in turn; the block holds the
    // group's channels frame by frame.
    for (std::size_t r = 0; r < count; ++r) {
      const std::uint8_t* record = records.data() + r * record_bytes;
      signals.clear();
      for (const std::size_t s : group.signals) signals.push_back(record + layout.record_offsets[s]);
      // Each record fills the next samples x channels codes: with 2 channels of 256 samples,
      // record 1 starts at code 512.
      interleave_signals(signals.data(), channels, samples, block.data() + r * samples * channels);
    }
    pack_group_block(groups, number, block, run.blocks[g], compact_level, &run.stage);
  }
  // Record by record, and within a record in file order; unpack_edf_run reads the bytes back in
  // this same order, with no lengths stored between them.
  run.annotations.clear();
  for (std::size_t r = 0; r < count; ++r)
    for (const std::size_t s : layout.annotation_signals) {
      const std::uint8_t* at = records.data() + r * record_bytes + layout.record_offsets[s];
      run.annotations.insert(run.annotations.end(), at,
                             at + 2 * static_cast<std::size_t>(header.signals[s].samples_per_record));
    }
}

// The section is written for each run if the header has annotation signals and for none otherwise;
// EdfRunWalker relies on this to tell when a run is complete.
void append_edf_run(GroupedWriter& writer, const EdfLayout& layout, const EdfPackedRun& run) {
  for (const PackedGroupBlock& block : run.blocks) writer.append(block);
  if (!layout.annotation_signals.empty())
    writer.append_section(SectionType::record_annotations, run.annotations);
}

EdfPackSummary pack_edf(ByteSource& edf, ByteSink& sink, std::optional<std::uint64_t> file_size,
                        const std::function<void(std::uint64_t)>& progress) {
  // Built before the writer, so a header that is refused throws before anything reaches the sink.
  EdfRunSource source(edf, file_size);
  GroupedWriter writer(sink, source.groups());
  // Has to be the first record appended, as read_edf_header looks for it there.
  writer.append_section(SectionType::source_header, source.header().bytes);
  std::vector<std::uint8_t> records;
  EdfPackedRun run;
  while (const std::size_t count = source.next_run(records)) {
    pack_edf_run(source.header(), source.layout(), writer.header(), records, count, run);
    append_edf_run(writer, source.layout(), run);
    if (progress) progress(source.offset());
  }
  EdfPackSummary summary{source.header(), source.records_read(), 0};
  finish_edf_pack(source, writer, summary);
  return summary;
}

void finish_edf_pack(EdfRunSource& source, GroupedWriter& writer, EdfPackSummary& summary) {
  // What follows the last record the header gives: kept as it is.
  const std::vector<std::uint8_t> tail = source.rest();
  // Comes after the last run and before finish, since EdfRunWalker refuses any record that follows
  // the tail.
  if (!tail.empty()) writer.append_section(SectionType::source_tail, tail);
  summary.records = source.records_read();
  summary.tail_bytes = tail.size();
  writer.finish();
}

EdfHeader read_edf_header(GroupedReader& reader, GroupedRecord& first) {
  if (!reader.next(first) || first.kind != RecordKind::section ||
      first.section.type != static_cast<std::uint8_t>(SectionType::source_header))
    throw RecordingError("the recording file holds no EDF header: it was not packed from an EDF file");
  const auto contents = first.section.contents();
  try {
    EdfHeader header = parse_edf_header(contents);
    // Compares the number of groups only; the blocks' frame counts are checked against the layout
    // run by run in EdfRunWalker::next_run.
    if (edf_groups(header, edf_layout(header)).groups.size() != reader.header().groups.size())
      throw EdfError("its signals do not make the file's groups");
    return header;
  } catch (const EdfError& error) {
    throw RecordingError("the EDF header that the recording file holds is not one: " +
                         std::string(error.what()));
  }
}

EdfRunWalker::EdfRunWalker(GroupedReader& reader) : reader_(reader) {
  GroupedRecord first;
  header_ = read_edf_header(reader_, first);
  layout_ = edf_layout(header_);
}

// Collects records until each group has its block and the annotations are in. Blocks may come in
// any order within a run, but a second one for a group before the run is full is a fault. Sections
// of other types are passed over.
bool EdfRunWalker::next_run(EdfRunRecords& run) {
  const std::size_t group_count = layout_.groups.size();
  run.blocks.resize(group_count);
  std::vector<bool> have(group_count, false);
  std::size_t filled = 0;
  bool have_annotations = layout_.annotation_signals.empty();
  const auto fault = [&](const std::string& what) {
    throw RecordingError("the EDF records after " + std::to_string(records_) + " records: " + what);
  };
  while (filled != group_count || !have_annotations) {
    if (!reader_.next(record_)) {
      // The file may end only between runs. Without annotation signals have_annotations is true
      // from the start, so it counts as a sign of a begun run only when there are such signals.
      if (filled != 0 || (!layout_.annotation_signals.empty() && have_annotations))
        fault("the file ends within a run of records");
      if (header_.record_count >= 0 && records_ != static_cast<std::uint64_t>(header_.record_count))
        fault("the EDF header gives " + std::to_string(header_.record_count) + " records");
      return false;
    }
    if (tail_seen_) fault("a record follows the bytes after the last EDF record");
    if (record_.kind == RecordKind::block) {
      const std::uint16_t g = record_.group;
      if (have[g]) fault("group " + std::to_string(g) + " has a second block before the others' first");
      // Swapping hands the block over without a copy and leaves the run's old one in record_.
      std::swap(run.blocks[g], record_.block);
      have[g] = true;
      ++filled;
    } else if (record_.section.type == static_cast<std::uint8_t>(SectionType::record_annotations)) {
      if (have_annotations) fault("a second annotations section before the blocks of the first");
      run.annotations.assign(record_.section.contents().begin(), record_.section.contents().end());
      have_annotations = true;
    } else if (record_.section.type == static_cast<std::uint8_t>(SectionType::source_tail)) {
      if (filled != 0 || (!layout_.annotation_signals.empty() && have_annotations))
        fault("the bytes after the last record come within a run of records");
      tail_.assign(record_.section.contents().begin(), record_.section.contents().end());
      tail_seen_ = true;
    }
  }
  // A run of records is whole: every group's block and the annotations, all
  // of the same number of records.
  if (group_count > 0) {
    // The division may round down, and the check below multiplies back to catch it: 2600 frames at
    // 256 per record give 10 records, but 10 x 256 = 2560, so the run is refused.
    run.records = static_cast<std::size_t>(run.blocks[0].frame_count / layout_.groups[0].samples_per_record);
  } else {
    run.records = static_cast<std::size_t>(run.annotations.size() / layout_.annotation_bytes_per_record);
  }
  for (std::size_t g = 0; g < group_count; ++g)
    if (static_cast<std::size_t>(run.blocks[g].frame_count) !=
        run.records * static_cast<std::size_t>(layout_.groups[g].samples_per_record))
      fault("group " + std::to_string(g) + "'s block holds another number of records than group 0's");
  // Without annotation signals nothing here writes run.annotations, so it must arrive empty.
  if (run.annotations.size() != run.records * layout_.annotation_bytes_per_record)
    fault("the annotations section holds another number of records than the blocks");
  records_ += run.records;
  return true;
}

// Expects a run that next_run has checked. Each signal is either in a group or an annotation
// signal, so together the two parts below fill every byte of `out`.
void unpack_edf_run(const GroupedHeader& groups, const EdfHeader& header, const EdfLayout& layout,
                    const EdfRunRecords& run, std::vector<std::vector<std::int16_t>>& samples,
                    std::vector<std::uint8_t>& out) {
  const std::uint64_t record_bytes = header.record_bytes();
  out.resize(run.records * record_bytes);
  samples.resize(layout.groups.size());
  std::vector<std::uint8_t*> signals;
  for (std::size_t g = 0; g < layout.groups.size(); ++g) {
    const EdfGroup& group = layout.groups[g];
    const std::size_t channels = group.signals.size();
    const auto per_record = static_cast<std::size_t>(group.samples_per_record);
    std::vector<std::int16_t>& block = samples[g];
    block.resize(block_codes(groups.groups[g], run.blocks[g].frame_count));
    if (run.records == 1 && group.side_by_side && std::endian::native == std::endian::little) {
      // The block channel after channel is the record's signals side by side.
      unpack_samples(groups.groups[g], run.blocks[g], block,
                     SampleLayout::channel_major(group.samples_per_record));
      std::memcpy(out.data() + layout.record_offsets[group.signals.front()], block.data(),
                  sizeof(std::int16_t) * block.size());
      continue;
    }
    unpack_samples(groups.groups[g], run.blocks[g], block);
    for (std::size_t r = 0; r < run.records; ++r) {
      std::uint8_t* record = out.data() + r * record_bytes;
      signals.clear();
      for (const std::size_t s : group.signals) signals.push_back(record + layout.record_offsets[s]);
      deinterleave_signals(block.data() + r * per_record * channels, channels, per_record, signals.data());
    }
  }
  // Moves through the section once without a bounds check; next_run has made sure that its size is
  // exactly what these loops take.
  const std::uint8_t* next_annotation = run.annotations.data();
  for (std::size_t r = 0; r < run.records; ++r)
    for (const std::size_t s : layout.annotation_signals) {
      const auto size = 2 * static_cast<std::size_t>(header.signals[s].samples_per_record);
      std::copy_n(next_annotation, size, out.data() + r * record_bytes + layout.record_offsets[s]);
      next_annotation += size;
    }
}

// Writes each run as soon as it is unpacked, so when a later one throws, the sink already holds
// the header and the runs before it. The tail is complete only after next_run has given false.
void unpack_edf(GroupedReader& reader, ByteSink& sink) {
  EdfRunWalker walker(reader);
  sink.write(walker.header().bytes);
  EdfRunRecords run;
  std::vector<std::vector<std::int16_t>> samples;
  std::vector<std::uint8_t> out;
  while (walker.next_run(run)) {
    unpack_edf_run(reader.header(), walker.header(), walker.layout(), run, samples, out);
    sink.write(out);
  }
  sink.write(walker.tail());
}

}  // namespace ostrevan::container
