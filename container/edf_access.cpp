/*
 * Gives access by record to an EDF recording kept in a recording file, and writes a chosen part of
 * it out as an EDF file. The constructor takes the header, layout and counts from the first
 * section and the index; sample blocks and annotation sections are read later, when a call needs
 * them. Annotation bytes are kept by run in annotation_runs_, which annotations() and
 * annotation_bytes() share. write_selected_edf() settles onsets, annotation bytes and header text
 * first, because the header goes out before the records, and then draws the samples through
 * read_records() a part at a time.
 */
#include "edf_access.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "recording_error.h"

namespace ostrevan::container {
namespace {

// EDF fields have fixed widths, so the result is exactly `width` characters: a shorter text gains
// spaces on the right and a longer one loses its tail.
std::string padded(std::string text, std::size_t width) {
  text.resize(width, ' ');
  return text;
}

std::string number_field(std::uint64_t value, std::size_t width) {
  return padded(std::to_string(value), width);
}

// Days since 1970-01-01 of a civil date, and back (Howard Hinnant's
// algorithms), for moving a start time by whole seconds.
std::int64_t days_from_civil(std::int64_t year, unsigned month, unsigned day) {
  // Years are counted from March, which puts a leap day at the very end of its year. For
  // 1970-01-01 the year becomes 1969, era 4, year_of_era 369, day_of_year 306 and day_of_era
  // 135080, and 4 * 146097 + 135080 - 719468 gives 0.
  year -= month <= 2;
  const std::int64_t era = (year >= 0 ? year : year - 399) / 400;
  const auto year_of_era = static_cast<unsigned>(year - era * 400);
  // With March as month 0, (153 * m + 2) / 5 gives the days before month m: 0, 31, 61 and so on.
  const unsigned day_of_year = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
  const unsigned day_of_era = year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
  return era * 146097 + static_cast<std::int64_t>(day_of_era) - 719468;
}

void civil_from_days(std::int64_t days, std::int64_t& year, unsigned& month, unsigned& day) {
  days += 719468;
  const std::int64_t era = (days >= 0 ? days : days - 146096) / 146097;
  const auto day_of_era = static_cast<unsigned>(days - era * 146097);
  // The leap days gone by in the era are taken out before dividing by 365; otherwise they would
  // add up and push late days into the next year.
  const unsigned year_of_era =
      (day_of_era - day_of_era / 1460 + day_of_era / 36524 - day_of_era / 146096) / 365;
  const unsigned day_of_year = day_of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
  const unsigned shifted_month = (5 * day_of_year + 2) / 153;
  day = day_of_year - (153 * shifted_month + 2) / 5 + 1;
  month = shifted_month < 10 ? shifted_month + 3 : shifted_month - 9;
  // January and February close a year that began the March before, so their civil year is one
  // higher.
  year = static_cast<std::int64_t>(year_of_era) + era * 400 + (month <= 2);
}

constexpr const char* kMonths[] = {"JAN", "FEB", "MAR", "APR", "MAY", "JUN",
                                   "JUL", "AUG", "SEP", "OCT", "NOV", "DEC"};

// The header's start date, start time and (EDF+) recording field moved
// `seconds` later; false when the fields are not dates that can move (EDF's
// years run from 1985 to 2084).
// Whether the patient and recording fields are in EDF+'s subfields, as an
// EDF+ file must have them: four or more in the patient's, and the
// recording's starting "Startdate ".
bool edf_plus_fields(const EdfHeader& header) {
  std::size_t subfields = 0;
  bool in_subfield = false;
  for (const char c : header.patient) {
    // A subfield starts at a non-space after a space or at the field's start, so a run of spaces
    // separates only once: "X X X X" with padding behind it counts 4.
    if (c != ' ' && !in_subfield) ++subfields;
    in_subfield = c != ' ';
  }
  return subfields >= 4 && header.recording.rfind("Startdate ", 0) == 0;
}

bool shift_start(EdfHeader& header, std::int64_t seconds) {
  unsigned day = 0, month = 0, year = 0, hour = 0, minute = 0, second = 0;
  if (std::sscanf(header.start_date.c_str(), "%2u.%2u.%2u", &day, &month, &year) != 3 ||
      std::sscanf(header.start_time.c_str(), "%2u.%2u.%2u", &hour, &minute, &second) != 3 || month < 1 ||
      month > 12)
    return false;
  // Two-digit years 85 to 99 mean 1985 to 1999, and 00 to 84 mean 2000 to 2084.
  const std::int64_t full_year = year >= 85 ? 1900 + year : 2000 + year;
  // One count of seconds carries past midnight, a month's end or a year's end without cases of
  // their own.
  const std::int64_t moment =
      days_from_civil(full_year, month, day) * 86400 + hour * 3600 + minute * 60 + second + seconds;
  std::int64_t new_year = 0;
  civil_from_days(moment / 86400, new_year, month, day);
  const std::int64_t in_day = moment % 86400;
  // Two digits cannot hold a year outside this window: 2085 would be written as 85 and read back
  // as 1985.
  if (new_year < 1985 || new_year > 2084) return false;
  char date[16], time[16];
  std::snprintf(date, sizeof date, "%02u.%02u.%02u", day, month, static_cast<unsigned>(new_year % 100));
  std::snprintf(time, sizeof time, "%02u.%02u.%02u", static_cast<unsigned>(in_day / 3600),
                static_cast<unsigned>(in_day / 60 % 60), static_cast<unsigned>(in_day % 60));
  header.start_date = date;
  header.start_time = time;
  // EDF+ repeats the date in the recording field: "Startdate 12-AUG-2009 ...".
  constexpr std::string_view kStartdate = "Startdate ";
  // An "X" in place of the date means that none is given, so there is nothing to move.
  if (edf_plus_fields(header) && header.recording.compare(kStartdate.size(), 2, "X ") != 0) {
    char edf_plus_date[16];
    std::snprintf(edf_plus_date, sizeof edf_plus_date, "%02u-%s-%04lld", day, kMonths[month - 1],
                  static_cast<long long>(new_year));
    // The old and the new date both take 11 characters, as in "12-AUG-2009", so the field keeps
    // its width and the subfields after the date stay in place.
    header.recording.replace(kStartdate.size(), 11, edf_plus_date);
  }
  return true;
}

}  // namespace

EdfAccess::EdfAccess(ByteSource& source) : reader_(source) {
  const GroupedIndex& index = reader_.read_index();
  GroupedRecord first;
  if (index.entries.empty() || index.entries[0].kind != RecordKind::section ||
      index.entries[0].tag != static_cast<std::uint16_t>(SectionType::source_header))
    throw RecordingError("the recording file holds no EDF header: it was not packed from an EDF file");
  reader_.read_record(0, first);
  // A header that does not parse is reported as a RecordingError, like the other failures here,
  // with the parser's reason kept in the text.
  try {
    header_ = parse_edf_header(first.section.contents());
    layout_ = edf_layout(header_);
  } catch (const EdfError& error) {
    throw RecordingError("the EDF header that the recording file holds is not one: " +
                         std::string(error.what()));
  }
  // Later calls use a layout group's number as the reader's group number, so the two sides must
  // have equally many groups.
  if (edf_groups(header_, layout_).groups.size() != reader_.header().groups.size())
    throw RecordingError("the EDF header that the recording file holds does not make its groups");
  std::uint64_t annotation_bytes = 0;
  for (std::uint32_t i = 0; i < index.entries.size(); ++i) {
    const IndexEntry& entry = index.entries[i];
    if (entry.kind != RecordKind::section ||
        entry.tag != static_cast<std::uint16_t>(SectionType::record_annotations))
      continue;
    annotation_entries_.push_back(i);
    // A section's size follows from where the next entry starts, or the index itself for the last
    // entry. Offsets 1000 and 1600 leave 600 bytes, less the prefix and the checksum.
    const std::uint64_t end = i + 1 < index.entries.size() ? index.entries[i + 1].offset : index.offset;
    annotation_bytes += end - entry.offset - kSectionPrefixBytes - kChecksumBytes;
  }
  // One slot per section, in the order of annotation_entries_; an empty slot means that the
  // section has not been read yet.
  annotation_runs_.resize(annotation_entries_.size());
  for (const std::vector<std::uint32_t>& blocks : index.group_blocks) block_count_ += blocks.size();
  // The count comes from the stored data, not from the header's record count field. In group 0,
  // 2560 frames at 256 samples per record make 10 records; a file with annotation signals alone is
  // counted by their bytes, and with neither the count stays 0.
  if (!layout_.groups.empty())
    record_count_ = index.group_frames[0] / static_cast<std::uint64_t>(layout_.groups[0].samples_per_record);
  else if (layout_.annotation_bytes_per_record > 0)
    record_count_ = annotation_bytes / layout_.annotation_bytes_per_record;
}

void EdfAccess::read_annotation_sections() {
  GroupedRecord record;
  for (std::size_t j = 0; j < annotation_entries_.size(); ++j) {
    // annotation_bytes() may have filled this run already.
    if (!annotation_runs_[j].empty()) continue;
    reader_.read_record(annotation_entries_[j], record);
    annotation_runs_[j].assign(record.section.contents().begin(), record.section.contents().end());
  }
}

const std::vector<EdfAnnotation>& EdfAccess::annotations() {
  if (annotations_read_) return annotations_;
  read_annotation_sections();
  annotation_onsets_.clear();
  for (const std::vector<std::uint8_t>& run : annotation_runs_) {
    // Only whole records are parsed; a tail shorter than one record is left out.
    for (std::size_t start = 0; start + layout_.annotation_bytes_per_record <= run.size();
         start += layout_.annotation_bytes_per_record) {
      EdfRecordAnnotations found;
      std::size_t at = start;
      for (std::size_t a = 0; a < layout_.annotation_signals.size(); ++a) {
        const auto size =
            2 * static_cast<std::size_t>(header_.signals[layout_.annotation_signals[a]].samples_per_record);
        // The record's bytes are split among its annotation signals in header order, two bytes per
        // sample, and only the first of them may set the record's onset.
        parse_annotation_bytes(std::span(run).subspan(at, size), a == 0, found);
        at += size;
      }
      // Without a readable time-keeping TAL the record is placed as if no gap came before it:
      // record 7 with a duration of 2 s gets 14 s.
      annotation_onsets_.push_back(found.record_onset.value_or(
          header_.record_duration * static_cast<double>(annotation_onsets_.size())));
      annotations_.insert(annotations_.end(), found.annotations.begin(), found.annotations.end());
    }
  }
  // A record the sections lack (a damaged file) follows the one before it.
  while (annotation_onsets_.size() < record_count_)
    annotation_onsets_.push_back(
        annotation_onsets_.empty() ? 0 : annotation_onsets_.back() + header_.record_duration);
  annotations_read_ = true;
  return annotations_;
}

const std::vector<double>& EdfAccess::record_onsets() {
  // The annotation sections are read only where onsets can have gaps. Otherwise the record's
  // number and the duration are enough.
  if (header_.discontinuous() && !layout_.annotation_signals.empty()) {
    annotations();
    return annotation_onsets_;
  }
  // The size doubles as the mark that the onsets have been worked out, so later calls return the
  // same list.
  if (continuous_onsets_.size() != record_count_) {
    continuous_onsets_.resize(record_count_);
    for (std::size_t r = 0; r < continuous_onsets_.size(); ++r)
      continuous_onsets_[r] = header_.record_duration * static_cast<double>(r);
  }
  return continuous_onsets_;
}

// Goes by run, then group, then signal: a block is read and unpacked once however many chosen
// signals it holds, and appending keeps each signal's samples in record order. `signals` must name
// only signals that a layout group lists, because the group and channel lookups are filled from
// those lists.
void EdfAccess::read_records(const std::vector<std::size_t>& signals, RecordRange range,
                             std::vector<std::vector<std::int16_t>>& samples,
                             std::vector<std::uint8_t>* annotation_bytes_out) {
  if (range.first > range.end || range.end > record_count_) throw std::out_of_range("no such records");
  std::vector<std::size_t> signal_group(header_.signals.size()), signal_channel(header_.signals.size());
  for (std::size_t g = 0; g < layout_.groups.size(); ++g)
    for (std::size_t k = 0; k < layout_.groups[g].signals.size(); ++k) {
      signal_group[layout_.groups[g].signals[k]] = g;
      signal_channel[layout_.groups[g].signals[k]] = k;
    }
  samples.assign(signals.size(), {});
  for (std::size_t i = 0; i < signals.size(); ++i)
    samples[i].reserve((range.end - range.first) *
                       static_cast<std::size_t>(header_.signals[signals[i]].samples_per_record));
  std::vector<bool> needed(layout_.groups.size(), false);
  for (const std::size_t s : signals) needed[signal_group[s]] = true;
  const auto records_per_block = static_cast<std::uint64_t>(layout_.records_per_block);
  GroupedRecord record;
  std::vector<std::int16_t> block;
  // For an empty range at record 0, `range.end - 1` would wrap round, so the loop must not be
  // reached.
  if (range.first < range.end) {
    for (std::uint32_t run = run_of(range.first); run <= run_of(range.end - 1); ++run) {
      const std::uint64_t run_start = run * records_per_block;
      // `from` and `to` count records within the run. With 10 records per block and the range
      // 25..42, end excluded, run 2 gives 5..10, run 3 gives 0..10 and run 4 gives 0..2.
      const std::uint64_t from = std::max(range.first, run_start) - run_start;
      for (std::size_t g = 0; g < layout_.groups.size(); ++g) {
        if (!needed[g]) continue;
        const RecordingHeader& counts = reader_.header().groups[g];
        reader_.read_block(static_cast<std::uint16_t>(g), run, record);
        block.resize(block_codes(counts, record.block.frame_count));
        unpack_samples(counts, record.block, block);
        const auto spr = static_cast<std::uint64_t>(layout_.groups[g].samples_per_record);
        // The block's own frame count is a limit too, since a block can hold fewer records than a
        // full run.
        const std::uint64_t to = std::min<std::uint64_t>(
            range.end - run_start, static_cast<std::uint64_t>(record.block.frame_count) / spr);
        const auto channels = static_cast<std::size_t>(counts.channel_count);
        for (std::size_t i = 0; i < signals.size(); ++i) {
          if (signal_group[signals[i]] != g) continue;
          const std::size_t channel = signal_channel[signals[i]];
          // Samples are interleaved by frame, so one channel's samples lie `channels` apart.
          for (std::uint64_t frame = from * spr; frame < to * spr; ++frame)
            samples[i].push_back(block[frame * channels + channel]);
        }
      }
    }
  }
  if (annotation_bytes_out) *annotation_bytes_out = annotation_bytes(range);
}

std::vector<std::uint8_t> EdfAccess::annotation_bytes(RecordRange range) {
  std::vector<std::uint8_t> bytes;
  // Besides having nothing to return, these cases would break the arithmetic below: a divisor of 0
  // bytes per record, or an end of 0 less 1.
  if (layout_.annotation_signals.empty() || range.first >= range.end) return bytes;
  const auto records_per_block = static_cast<std::uint64_t>(layout_.records_per_block);
  const std::uint64_t per_record = layout_.annotation_bytes_per_record;
  GroupedRecord record;
  for (std::uint32_t run = run_of(range.first); run <= run_of(range.end - 1); ++run) {
    // Runs are matched to sections by position, so section number `run` must hold the annotations
    // of the same records as block number `run` of the sample groups.
    if (run >= annotation_entries_.size())
      throw RecordingError("the recording file lacks the annotations of run " + std::to_string(run));
    if (annotation_runs_[run].empty()) {
      reader_.read_record(annotation_entries_[run], record);
      annotation_runs_[run].assign(record.section.contents().begin(), record.section.contents().end());
    }
    const std::vector<std::uint8_t>& held = annotation_runs_[run];
    const std::uint64_t run_start = run * records_per_block;
    const std::uint64_t from = std::max(range.first, run_start) - run_start;
    const std::uint64_t to = std::min(range.end - run_start, held.size() / per_record);
    bytes.insert(bytes.end(), held.begin() + static_cast<std::ptrdiff_t>(from * per_record),
                 held.begin() + static_cast<std::ptrdiff_t>(to * per_record));
  }
  return bytes;
}

// `range` must lie within the file's records, with first not above end, because the onsets are
// indexed before read_records() checks it. Both SelectionErrors are thrown before the first write,
// so they leave the sink untouched.
void write_selected_edf(EdfAccess& access, const std::vector<std::size_t>& signals, RecordRange range,
                        ByteSink& sink) {
  const EdfHeader& source = access.header();
  const EdfLayout& layout = access.layout();
  const std::uint64_t records = range.end - range.first;
  const std::vector<double>& onsets = access.record_onsets();
  // A plain EDF whose patient and recording fields are not EDF+'s stays a
  // plain EDF, which starts at its header's time: only a whole second can
  // move it.
  const bool plain = !source.plus() && layout.annotation_signals.empty() && !edf_plus_fields(source);
  // With records of 0.5 s, record 4 starts at 2 s and can be first, while record 3 at 1.5 s is
  // refused.
  if (plain && records != 0 && onsets[range.first] != std::floor(onsets[range.first]))
    throw SelectionError("a plain EDF file starts on a whole second of its header's time, but record " +
                         std::to_string(range.first) + " starts " + std::to_string(onsets[range.first]) +
                         " s in: choose a start on a whole second");
  // The annotation signals as they are, or one that keeps each record's time.
  std::vector<EdfSignal> annotation_signals;
  std::vector<std::uint8_t> annotations;
  // There are three cases: the source's annotation signals are copied, a file without them gets a
  // time-keeping one, and a plain file leaves both lists empty and gets none.
  if (!layout.annotation_signals.empty()) {
    // EDF+ leaves an annotation signal's transducer, unit and prefiltering
    // blank; some writers fill them, and strict readers refuse that.
    for (const std::size_t a : layout.annotation_signals) {
      EdfSignal annotation = source.signals[a];
      annotation.transducer = padded("", 80);
      annotation.physical_dimension = padded("", 8);
      annotation.prefilter = padded("", 80);
      annotation.reserved = padded("", 32);
      annotation_signals.push_back(annotation);
    }
    annotations = access.annotation_bytes(range);
  } else if (!plain) {
    std::size_t largest = 0;
    for (std::uint64_t r = range.first; r < range.end; ++r)
      largest = std::max(largest, time_keeping_size(onsets[r]));
    // A sample is two bytes, so an odd size is rounded up: "+100" takes 7 bytes with its end
    // marks, hence 4 samples. The longest onset in the range sets the size for each record.
    const std::size_t samples = (largest + 1) / 2;
    EdfSignal keeper;
    keeper.label = padded(std::string(kEdfAnnotationLabel), 16);
    keeper.transducer = padded("", 80);
    keeper.physical_dimension = padded("", 8);
    // The signal carries no measurement, but parse_edf_header() refuses equal physical limits and
    // a digital maximum not above the minimum.
    keeper.physical_minimum_field = padded("-1", 8);
    keeper.physical_maximum_field = padded("1", 8);
    keeper.digital_minimum_field = padded("-32768", 8);
    keeper.digital_maximum_field = padded("32767", 8);
    keeper.prefilter = padded("", 80);
    keeper.samples_per_record_field = number_field(samples, 8);
    keeper.reserved = padded("", 32);
    keeper.samples_per_record = static_cast<int>(samples);
    keeper.annotation = true;
    annotation_signals.push_back(keeper);
    for (std::uint64_t r = range.first; r < range.end; ++r) {
      // Each TAL is padded to the same size, so that a record's bytes can be found by
      // multiplication when the records are written.
      const std::vector<std::uint8_t> tal = time_keeping_bytes(onsets[r], 2 * samples);
      annotations.insert(annotations.end(), tal.begin(), tal.end());
    }
  }
  std::vector<EdfSignal> chosen;
  for (const std::size_t s : signals) chosen.push_back(source.signals[s]);
  const std::vector<EdfSignal> annotation_copy = annotation_signals;
  // The annotation signals come last in the header, and the record loop below must write their
  // bytes last as well.
  chosen.insert(chosen.end(), annotation_copy.begin(), annotation_copy.end());

  // Records that follow each other without a gap make an EDF+C, which starts
  // within a second of the header's start time: the start date and time move
  // on by the whole seconds before the first record, and so do the onsets of
  // the annotations. Any other run of records is an EDF+D.
  bool continuous = !source.discontinuous();
  // The tolerance grows with the onset, as the rounding of doubles does: 1e-9 s up to an onset of
  // 1 s, 1e-6 s at 1000 s.
  for (std::uint64_t r = range.first + 1; r < range.end && continuous; ++r)
    continuous =
        std::abs(onsets[r] - onsets[r - 1] - source.record_duration) <= 1e-9 * std::max(1.0, onsets[r]);
  EdfHeader moved = source;
  const double whole_seconds = records == 0 ? 0 : std::floor(onsets[range.first]);
  // If the first record starts at 12.5 s, the header's start moves on by 12 s and the onset
  // "+12.5" becomes "+0.5".
  if (continuous && whole_seconds > 0) {
    continuous = shift_start(moved, static_cast<std::int64_t>(whole_seconds));
    std::vector<std::uint8_t> shifted;
    std::size_t at = 0;
    // The shift is all or nothing. If one signal's bytes cannot take it, the header goes back to
    // the source's, the annotations stay unshifted and the file becomes an EDF+D, whose onsets
    // still count from the old start.
    for (std::uint64_t r = 0; r < records && continuous; ++r)
      for (const EdfSignal& signal : annotation_signals) {
        const auto size = 2 * static_cast<std::size_t>(signal.samples_per_record);
        const auto moved_bytes =
            shifted_annotation_bytes(std::span(annotations).subspan(at, size), whole_seconds);
        at += size;
        if (!moved_bytes) {
          continuous = false;
          break;
        }
        shifted.insert(shifted.end(), moved_bytes->begin(), moved_bytes->end());
      }
    if (continuous)
      annotations = std::move(shifted);
    else
      moved = source;
  }
  // A plain file has no annotation signal to tell its records' times, so it cannot fall back to
  // EDF+D.
  if (plain && whole_seconds > 0 && !continuous)
    throw SelectionError("a plain EDF file of these records would need its start time moved by " +
                         std::to_string(static_cast<std::int64_t>(whole_seconds)) +
                         " s, which its start date and time cannot take");
  // The fields already have their full widths, so joining them in this order puts each at the
  // offset where parse_edf_header() looks for it.
  std::string header;
  header += moved.version + moved.patient + moved.recording + moved.start_date + moved.start_time;
  header += number_field(kEdfFixedHeaderBytes + kEdfSignalHeaderBytes * chosen.size(), 8);
  header += plain ? source.reserved : padded(continuous ? "EDF+C" : "EDF+D", 44);
  header += number_field(records, 8) + source.record_duration_field + number_field(chosen.size(), 4);
  // The header holds one field for all signals before the next field, so each needs a loop of its
  // own.
  for (const EdfSignal& s : chosen) header += s.label;
  for (const EdfSignal& s : chosen) header += s.transducer;
  for (const EdfSignal& s : chosen) header += s.physical_dimension;
  for (const EdfSignal& s : chosen) header += s.physical_minimum_field;
  for (const EdfSignal& s : chosen) header += s.physical_maximum_field;
  for (const EdfSignal& s : chosen) header += s.digital_minimum_field;
  for (const EdfSignal& s : chosen) header += s.digital_maximum_field;
  for (const EdfSignal& s : chosen) header += s.prefilter;
  for (const EdfSignal& s : chosen) header += s.samples_per_record_field;
  for (const EdfSignal& s : chosen) header += s.reserved;
  sink.write(std::span(reinterpret_cast<const std::uint8_t*>(header.data()), header.size()));

  // The records a run of blocks at a time, so that memory stays that of a block.
  const auto step = static_cast<std::uint64_t>(layout.records_per_block);
  std::uint64_t per_record_annotation = 0;
  for (const EdfSignal& s : annotation_signals)
    per_record_annotation += 2 * static_cast<std::uint64_t>(s.samples_per_record);
  std::vector<std::vector<std::int16_t>> samples;
  std::vector<std::uint8_t> out;
  for (std::uint64_t first = range.first; first < range.end; first += step) {
    const RecordRange part{first, std::min(range.end, first + step)};
    access.read_records(signals, part, samples, nullptr);
    const std::uint64_t count = part.end - part.first;
    out.clear();
    for (std::uint64_t r = 0; r < count; ++r) {
      for (std::size_t i = 0; i < signals.size(); ++i) {
        const auto spr = static_cast<std::size_t>(source.signals[signals[i]].samples_per_record);
        for (std::size_t j = 0; j < spr; ++j) {
          // EDF stores the low byte first. The unsigned copy keeps the bit pattern, so -2 becomes
          // 0xFFFE and is written as FE FF.
          const auto sample = static_cast<std::uint16_t>(samples[i][r * spr + j]);
          out.push_back(static_cast<std::uint8_t>(sample));
          out.push_back(static_cast<std::uint8_t>(sample >> 8));
        }
      }
      // `samples` starts anew with each part, but `annotations` covers the whole range, so its
      // position counts from range.first.
      const std::size_t at = static_cast<std::size_t>((first - range.first + r) * per_record_annotation);
      out.insert(out.end(), annotations.begin() + static_cast<std::ptrdiff_t>(at),
                 annotations.begin() + static_cast<std::ptrdiff_t>(at + per_record_annotation));
    }
    sink.write(out);
  }
}

}  // namespace ostrevan::container
