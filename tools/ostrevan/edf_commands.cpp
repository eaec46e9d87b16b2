/*
 * Packs EDF files into recording files of several groups, and unpacks, salvages, verifies and
 * describes such files. Packing and unpacking a whole file to EDF share one pipeline: a first step
 * fills jobs with runs of records in file order, workers convert them, and a last step writes them
 * in that same order. Selections, and the sample forms i16, f64 and csv, go through an EdfAccess
 * on a file that can seek, after choose() has turned labels and seconds into signal indexes and a
 * range of records. Salvage writes raw samples for a cut file and hands a whole one to the normal
 * unpack. Errors of the container library are rethrown as InputError with the input's name in
 * front, and a selection that does not fit the recording as CommandError.
 */
#include "edf_commands.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <filesystem>

#include "command_line.h"
#include "container/edf_access.h"
#include "container/edf_recording.h"
#include "container/grouped_header.h"
#include "container/prefixed_source.h"
#include "container/recording_error.h"
#include "csv_text.h"
#include "files.h"
#include "little_endian.h"
#include "ordered_pipeline.h"
#include "output_target.h"
#include "printable_text.h"
#include "tool_error.h"

namespace ostrevan::tool {
namespace {

using container::EdfAccess;
using container::EdfHeader;
using container::EdfSignal;
using container::RecordRange;

// Looked at without opening it: opening a FIFO to look would take the place
// of the reader its writer waits for.
bool is_regular_file(const std::string& path) {
  // The name of the standard input is never looked up, even if a file of that name exists.
  if (path == kStandardInputName) return false;
  // With an error code the lookup does not throw: a path that is missing or cannot be examined
  // counts as not regular.
  std::error_code error;
  return std::filesystem::is_regular_file(path, error);
}

// The input as a source that seeks, for the readers that go through the
// index to read only what they need.
container::FileSource& seekable(InputFile& input) {
  // An input without a size is refused here, before a reader that seeks gets hold of it.
  if (!input.size()) throw InputError("cannot read " + input.name() + ": not a regular file");
  return input.source();
}

// The first bytes of a regular file, or nothing.
std::vector<std::uint8_t> first_bytes(const std::string& path, std::size_t count) {
  std::vector<std::uint8_t> bytes(count);
  if (!is_regular_file(path)) return {};
  try {
    container::FileSource file(path);
    // Cut to what was read: a file of 3 bytes asked for 8 gives 3. Callers must check the size
    // before they index.
    bytes.resize(file.read(bytes));
  } catch (const container::FileError&) {
    // A file that cannot be read looks like an empty one, which the callers below take as not BDF
    // and as version 1.
    return {};
  }
  return bytes;
}

// EDF pads its header fields with spaces. Those at both ends go and inner ones stay; a field of
// spaces alone becomes empty. For "Fp1  " the first kept index is 0 and the last 2, so 2 - 0 + 1 =
// 3 characters remain.
std::string trimmed(const std::string& field) {
  const std::size_t first = field.find_first_not_of(' ');
  return first == std::string::npos ? "" : field.substr(first, field.find_last_not_of(' ') - first + 1);
}

// At most 9 significant digits and no trailing zeros: 1.0 gives "1" and 0.5 gives "0.5". The
// longest such text, with sign and exponent, fits well within the 32 characters.
std::string seconds_text(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.9g", value);
  return text;
}

}  // namespace

bool names_edf_file(const std::string& path) {
  if (path.size() < 4) return false;
  std::string end = path.substr(path.size() - 4);
  // The cast to unsigned char is needed because tolower is undefined for negative values, which a
  // plain char of a non-ASCII name can have.
  for (char& c : end) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return end == ".edf";
}

namespace {

// The whole text must be a number: for "1.5s" from_chars stops at the s, short of the end, and the
// option is refused. from_chars ignores the locale but does accept "inf" and "nan", hence the test
// for finite values.
std::optional<double> parse_seconds(const std::string& text, const char* option) {
  double value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || error != std::errc{} || end != text.data() + text.size() || !std::isfinite(value) ||
      value < 0)
    throw CommandError(std::string(option) + ": '" + text + "' is not a number of seconds, 0 or above");
  return value;
}

// What a selection chooses of a recording, checked against it.
struct Chosen {
  // Indexes into the header's signals, in the order in which the output lays out the channels.
  std::vector<std::size_t> signals;
  // Half open: first is in the range, end is not.
  RecordRange records;
};

// Either time option is enough to choose by time: --duration alone counts from 0, and --start
// alone passes an empty duration, which means to the end. With neither, the range is every record.
// The range is of whole records; finer cuts are made in write_samples_of_one_rate.
Chosen choose(EdfAccess& access, const Selection& selection) {
  try {
    Chosen chosen;
    chosen.signals = container::select_signals(access.header(), container::split_names(selection.signals));
    if (selection.start || selection.duration)
      chosen.records = container::records_in_time(access.record_onsets(), access.header().record_duration,
                                                  selection.start.value_or(0), selection.duration);
    else
      chosen.records = {0, access.record_count()};
    return chosen;
  } catch (const container::SelectionError& error) {
    throw CommandError(error.what());
  }
}

// The samples of one signal's physical values, as EDF defines them.
double physical(const EdfSignal& signal, std::int16_t digital) {
  return digital * signal.gain() + signal.offset();
}

// Writes the chosen signals as i16, f64 or, for any other form, csv. At least one signal must be
// chosen, since the first sets the rate. The samples of the whole range are held in memory at
// once.
void write_samples_of_one_rate(EdfAccess& access, const Chosen& chosen, const Selection& selection,
                               const std::string& form, OutputTarget& output) {
  const EdfHeader& header = access.header();
  const int rate = header.signals[chosen.signals.front()].samples_per_record;
  // Records last equally long for all signals, so equal samples per record means equal rates.
  // Frames could not be formed otherwise, and the check comes before any record is read.
  for (const std::size_t s : chosen.signals)
    if (header.signals[s].samples_per_record != rate)
      throw CommandError("--to " + form + " writes signals of one rate, but '" +
                         trimmed(header.signals[s].label) + "' has " +
                         std::to_string(header.signals[s].samples_per_record) + " samples per record and '" +
                         trimmed(header.signals[chosen.signals.front()].label) + "' " + std::to_string(rate) +
                         "; choose them with --signals, or unpack to EDF");
  // One vector per chosen signal, in the order of chosen.signals. They are equally long because
  // the rates are equal, so the size of the first is the number of frames.
  std::vector<std::vector<std::int16_t>> samples;
  access.read_records(chosen.signals, chosen.records, samples, nullptr);
  const auto spr = static_cast<std::size_t>(rate);
  std::size_t first = 0, end = samples.front().size();
  // A continuous recording is cut at the samples of the range itself.
  if (!header.discontinuous() && header.record_duration > 0 && (selection.start || selection.duration)) {
    // Time gives a frame number only where records follow each other without gaps, so a
    // discontinuous recording keeps its whole records.
    const double per_second = rate / header.record_duration;
    // The recording's frame number of the first sample read: subtracting it turns a frame of the
    // recording into an index into `samples`.
    const double offset = static_cast<double>(chosen.records.first * spr);
    // The first frame at or after `time`, clamped to what was read. The 1e-9 keeps rounding noise
    // just above a whole number from skipping a frame. With 256 samples per 1 s record and --start
    // 2.5, records begin at 2: 2.5 * 256 = 640, less 512, gives index 128.
    const auto frame_at = [&](double time) {
      return static_cast<std::size_t>(
          std::clamp(std::ceil(time * per_second - 1e-9) - offset, 0.0, static_cast<double>(end)));
    };
    first = frame_at(selection.start.value_or(0));
    // frame_at clamps to `end` by reference, so this must stay after the line for `first`, which
    // needs the full size. A frame exactly at the end time is left out: --start 2.5 --duration 1
    // gives 896 - 512 = 384, hence frames 128 to 383.
    if (selection.duration) end = frame_at(selection.start.value_or(0) + *selection.duration);
  }
  const std::size_t channels = chosen.signals.size();
  if (form == "i16") {
    // Interleaved, frame by frame: with 2 channels, the order is channel 0 and channel 1 of the
    // first frame, then both of the next.
    std::vector<std::int16_t> frames;
    for (std::size_t f = first; f < end; ++f)
      for (std::size_t c = 0; c < channels; ++c) frames.push_back(samples[c][f]);
    std::vector<std::uint8_t> bytes(kSampleBytes * frames.size());
    write_samples(frames, bytes);
    output.write(bytes);
  } else if (form == "f64") {
    // The same interleaved order as i16, but scaled to physical units, each signal with its own
    // gain and offset.
    std::vector<double> values;
    for (std::size_t f = first; f < end; ++f)
      for (std::size_t c = 0; c < channels; ++c)
        values.push_back(physical(header.signals[chosen.signals[c]], samples[c][f]));
    std::vector<std::uint8_t> bytes(kDoubleBytes * values.size());
    write_float64s(values, bytes);
    output.write(bytes);
  } else {
    std::vector<std::string> names;
    for (const std::size_t s : chosen.signals) names.push_back(trimmed(header.signals[s].label));
    output.write(csv_header(static_cast<int>(channels), names, false));
    // Channel after channel, unlike the two binary forms, because append_csv_lines takes rows:
    // with 2 channels of 3 frames, channel 1 starts at index 3. The row count is the channels
    // alone, to match a header without the magnitude.
    std::vector<double> rows;
    for (std::size_t c = 0; c < channels; ++c)
      for (std::size_t f = first; f < end; ++f)
        rows.push_back(physical(header.signals[chosen.signals[c]], samples[c][f]));
    std::string text;
    append_csv_lines(text, rows, channels, end - first);
    output.write(text);
  }
}

// A recording file of version 1 holds raw samples: no EDF to write, no
// labels or records to choose.
void refuse_raw_recording(const std::string& path, const std::string& name) {
  // The standard input is let through unexamined, since looking at its start would use up bytes
  // that the reader needs.
  if (path != kStandardInputName && recording_file_version(path) == 1)
    throw InputError(name +
                     " holds a raw recording (format version 1), not one packed from an EDF file: it has no "
                     "EDF to write and no signals to choose by label; unpack it to i16, f64 or csv");
}

// How many of the file's blocks are compact, and what their streams take as
// stored beside the samples' size, every block checked as verify checks it.
void print_compact_blocks(container::FileSource& file) {
  // The caller's EdfAccess reads through this same source, so the position is put back after the
  // walk. The walk goes from the first byte to the last record with a reader of its own, which
  // makes info read the whole file.
  const std::uint64_t position = file.position();
  file.seek(0);
  container::GroupedReader reader(file);
  container::GroupedRecord record;
  std::uint64_t blocks = 0, compact = 0, stored = 0, sample_bytes = 0;
  while (reader.next(record)) {
    if (record.kind != container::RecordKind::block) continue;
    const container::RecordingHeader& group = reader.header().groups[record.group];
    container::check_block(group, record.block);
    ++blocks;
    compact += record.block.compact ? 1 : 0;
    stored += record.block.stream().size();
    // The size the samples would take unpacked: 2 channels of 256 frames are 512 codes, or 1024
    // bytes. Streams of 256 bytes for them would be reported as 0.2500.
    sample_bytes += kSampleBytes * container::block_codes(group, record.block.frame_count);
  }
  file.seek(position);
  // Without blocks the ratio is printed as 0, which avoids dividing zero by zero.
  std::printf("compact      %llu blocks of %llu, the streams in %llu bytes: %.4f of the samples' size\n",
              static_cast<unsigned long long>(compact), static_cast<unsigned long long>(blocks),
              static_cast<unsigned long long>(stored),
              sample_bytes == 0 ? 0.0 : static_cast<double>(stored) / static_cast<double>(sample_bytes));
}

// Runs of `run_bytes` each in a job of about a MiB, at least one.
std::size_t runs_in_a_job(std::uint64_t run_bytes) {
  // The inner max guards the division against a run of 0 bytes, the outer one against a run above
  // a MiB. Runs of 300000 bytes go 1048576 / 300000 = 3 to a job; runs of 5000000 would give 0 and
  // go one to a job.
  constexpr std::uint64_t kJobBytes = std::uint64_t{1} << 20;
  return static_cast<std::size_t>(
      std::max<std::uint64_t>(1, kJobBytes / std::max<std::uint64_t>(1, run_bytes)));
}

}  // namespace

// The options keep references to `selection`, which must therefore outlive the parsing of the
// command line.
void add_selection_options(CLI::App& command, Selection& selection) {
  command
      .add_option("--signals", selection.signals,
                  "Only these signals, by label, e.g. Fp1,Cz (case and trailing dots do not matter)")
      ->type_name("LABELS");
  // A function rather than a plain value, so that `start` stays empty unless the option is given:
  // Selection::any() tells a whole unpack from a selection by that.
  command
      .add_option_function<std::string>(
          "--start",
          [&selection](const std::string& text) { selection.start = parse_seconds(text, "--start"); },
          "Seconds from the recording's start (default 0)")
      ->type_name("SECONDS");
  command
      .add_option_function<std::string>(
          "--duration",
          [&selection](const std::string& text) {
            selection.duration = parse_seconds(text, "--duration");
            // parse_seconds lets 0 through because it is a valid --start; a duration of 0 would
            // choose nothing.
            if (*selection.duration == 0) throw CommandError("--duration: it must be above 0 seconds");
          },
          "Seconds from --start (default: to the end)")
      ->type_name("SECONDS");
}

void add_from_option(CLI::App& command, std::string& from) {
  command
      .add_option("--from", from,
                  "What IN is: auto (default: an EDF file by its header, else raw), raw or edf")
      ->check(CLI::IsMember({"auto", "raw", "edf"}));
}

bool is_edf_input(const std::string& path, const std::string& from) {
  // A stated kind decides without touching the file, which is how a pipe can be taken as EDF.
  if (from != "auto") return from == "edf";
  const std::vector<std::uint8_t> start = first_bytes(path, 8);
  // BDF starts with 0xFF "BIOSEMI": taken as EDF, so that it is refused by
  // name. A raw recording may well start with the byte 0xFF (a sample of -1).
  static constexpr std::string_view kBdfName = "BIOSEMI";
  // The size test must come first: it guards start[0], and the 8 bytes are just the 0xFF and the 7
  // letters that std::equal compares.
  return container::looks_like_edf(start) ||
         (start.size() == 8 && start[0] == 0xFF &&
          std::equal(kBdfName.begin(), kBdfName.end(), start.begin() + 1));
}

// Works on a pipe too, as the records are read once, in order. With no compact level, the report
// leaves out the count of compact blocks.
void pack_edf_file(const std::string& input_path, const std::string& output_path, unsigned threads,
                   std::optional<int> compact_level) {
  InputFile input(input_path, InputKind::file_or_stream);
  OutputTarget output(output_path, {input.identity()}, OutputForm::binary);
  // Declared outside the try block because the report is built after it, when the source and the
  // writer are gone.
  container::EdfPackSummary summary;
  std::uint64_t blocks = 0, compact_blocks = 0;
  try {
    // Runs of records read in order, packed on the workers, appended in order.
    container::EdfRunSource source(input.source(), input.size());
    container::GroupedWriter writer(output, source.groups());
    // The header's bytes are kept whole, so that unpacking can write them back as they were. This
    // section must come before the blocks: a file whose first record is a block is taken for a raw
    // recording packed compact.
    writer.append_section(container::SectionType::source_header, source.header().bytes);
    // A job is a few runs, so that each is worth handing to a worker.
    struct Run {
      // `records` holds the run's bytes as read, `count` how many records they are, and `packed`
      // what the worker makes of them.
      std::vector<std::uint8_t> records;
      std::size_t count = 0;
      container::EdfPackedRun packed;
    };
    // Jobs are reused round the ring. `runs` keeps its full length so that its buffers are not
    // allocated anew, and `size` tells how many are filled this time; entries past it are left
    // from an earlier round.
    struct Job {
      std::vector<Run> runs;
      std::size_t size = 0;
    };
    // Widened to 64 bits before the product, so that large records times many per block do not
    // overflow an int.
    const std::size_t runs_per_job = runs_in_a_job(
        source.header().record_bytes() * static_cast<std::uint64_t>(source.layout().records_per_block));
    std::vector<Job> ring(ring_slots(threads));
    run_ordered(
        threads, std::span(ring),
        [&](std::size_t, Job& job) {
          job.runs.resize(runs_per_job);
          job.size = 0;
          // The assignment in the condition is meant: next_run's count is stored with the run, and
          // 0 ends the loop at the end of the input. The last job may be filled in part.
          while (job.size < runs_per_job &&
                 (job.runs[job.size].count = source.next_run(job.runs[job.size].records)))
            ++job.size;
          // An empty job tells the pipeline that the input is used up.
          return job.size != 0;
        },
        [&](std::size_t, Job& job) {
          // Each run is packed into its own job's buffers; nothing is appended here, since workers
          // may finish out of order.
          for (std::size_t i = 0; i < job.size; ++i)
            container::pack_edf_run(source.header(), source.layout(), writer.header(), job.runs[i].records,
                                    job.runs[i].count, job.runs[i].packed, compact_level);
        },
        [&](std::size_t, std::span<Job* const> done) {
          for (const Job* job : done)
            for (std::size_t i = 0; i < job->size; ++i) {
              // Blocks are appended in this step alone, where jobs arrive in order. That also lets
              // the two counters go without a lock.
              container::append_edf_run(writer, source.layout(), job->runs[i].packed);
              for (const container::PackedGroupBlock& block : job->runs[i].packed.blocks)
                compact_blocks += block.compact() ? 1 : 0;
              blocks += job->runs[i].packed.blocks.size();
            }
        });
    // The header is taken along for the report. finish_edf_pack must wait until run_ordered has
    // returned, when the last run has been appended.
    summary.header = source.header();
    container::finish_edf_pack(source, writer, summary);
  } catch (const container::EdfError& error) {
    throw InputError(input.name() + ": " + error.what());
  }
  // The report goes out with the file, once it is in place (files.h).
  if (output.is_standard_output()) return output.commit();
  // Worked out again from the header, as the source that held the layout is out of scope.
  const container::EdfLayout layout = container::edf_layout(summary.header);
  std::size_t signals = 0;
  for (const auto& group : layout.groups) signals += group.signals.size();
  // Reads like "out: EDF+C with annotations of 23 signals at 1 rate, 3600 records of 1 s". Each
  // group stands for one rate, and annotation signals are mentioned but not counted.
  std::string report =
      output.name() + ": " +
      (summary.header.plus() ? (summary.header.discontinuous() ? "EDF+D" : "EDF+C") : "EDF") +
      (layout.annotation_signals.empty() ? "" : " with annotations") + " of " + counted(signals, "signal") +
      " at " + counted(layout.groups.size(), "rate") + ", " + counted(summary.records, "record") + " of " +
      seconds_text(summary.header.record_duration) + " s";
  if (summary.tail_bytes != 0)
    report += ", and " + counted(summary.tail_bytes, "byte") + " after the last record";
  if (compact_level)
    report += "; " + std::to_string(compact_blocks) + " of " + counted(blocks, "block") + " compact";
  output.commit(report + "\n");
}

// Needs the magic and one byte more. A result of 1 is also the fallback for a file that is too
// short, cannot be read or is not recognized, so it does not prove that the file is a recording.
int recording_file_version(const std::string& path) {
  const std::vector<std::uint8_t> start = first_bytes(path, container::kMagic.size() + 1);
  try {
    return start.size() == container::kMagic.size() + 1 ? container::recording_version(start) : 1;
  } catch (const container::RecordingError&) {
    return 1;
  }
}

void unpack_grouped(const std::string& input_path, const std::string& output_path, const std::string& form,
                    const Selection& selection, unsigned threads) {
  const bool to_edf = form == "edf";
  // A selection needs to seek, so a pipe is refused at once. Without one a pipe can still go to
  // EDF; the other forms reach seekable() below, which refuses it.
  InputFile input(input_path, selection.any() ? InputKind::regular_file : InputKind::file_or_stream);
  refuse_raw_recording(input_path, input.name());
  try {
    // The whole recording to EDF: a walk, which a pipe can give.
    if (to_edf && !selection.any()) {
      OutputTarget output(output_path, {input.identity()}, OutputForm::binary);
      container::GroupedReader reader(input.source());
      container::EdfRunWalker walker(reader);
      // The header goes out before any record, as an EDF begins with it.
      output.write(walker.header().bytes);
      // Runs read in order, unpacked on the workers, written in order; a job
      // is a few runs, so that each is worth handing to a worker.
      struct Run {
        container::EdfRunRecords records;
        std::vector<std::uint8_t> out;
      };
      struct Job {
        std::vector<Run> runs;
        std::size_t size = 0;
        // Scratch space for the unpacked samples, shared by the runs of one job but not between
        // jobs, so that workers never write to the same buffer.
        std::vector<std::vector<std::int16_t>> samples;
      };
      const std::size_t runs_per_job = runs_in_a_job(
          walker.header().record_bytes() * static_cast<std::uint64_t>(walker.layout().records_per_block));
      std::vector<Job> ring(ring_slots(threads));
      run_ordered(
          threads, std::span(ring),
          [&](std::size_t, Job& job) {
            // The runs keep their buffers from one round to the next; `size` says how many are
            // valid, and a job left at 0 ends the pipeline.
            job.runs.resize(runs_per_job);
            job.size = 0;
            while (job.size < runs_per_job && walker.next_run(job.runs[job.size].records)) ++job.size;
            return job.size != 0;
          },
          [&](std::size_t, Job& job) {
            for (std::size_t i = 0; i < job.size; ++i)
              container::unpack_edf_run(reader.header(), walker.header(), walker.layout(),
                                        job.runs[i].records, job.samples, job.runs[i].out);
          },
          [&](std::size_t, std::span<Job* const> done) {
            // Written job by job and run by run, which restores the order of the records whichever
            // worker finished first.
            for (const Job* job : done)
              for (std::size_t i = 0; i < job->size; ++i) output.write(job->runs[i].out);
          });
      // The bytes that followed the last record of the EDF, needed to give back the same file.
      // They can be written once all runs are out.
      output.write(walker.tail());
      output.commit();
      return;
    }
    // The selection is checked before the output is opened, so that an unknown label or a time
    // outside the recording fails first.
    EdfAccess access(seekable(input));
    const Chosen chosen = choose(access, selection);
    OutputTarget output(output_path, {input.identity()},
                        form == "csv" ? OutputForm::text : OutputForm::binary);
    // An EDF is cut at whole records, as it is given the record range alone; the other forms can
    // cut within a record.
    if (to_edf) {
      container::write_selected_edf(access, chosen.signals, chosen.records, output);
    } else {
      write_samples_of_one_rate(access, chosen, selection, form, output);
    }
    // The report goes out with the file, once it is in place (files.h).
    if (output.is_standard_output()) return output.commit();
    // The block counts show how much of the file the index spared: reading 4 of 40 blocks, for
    // instance.
    output.commit(output.name() + ": " + counted(chosen.signals.size(), "signal") + ", " +
                  counted(chosen.records.end - chosen.records.first, "record") + " from " +
                  std::to_string(access.reader().blocks_read()) + " of " +
                  std::to_string(access.block_count()) + " blocks\n");
  } catch (const container::RecordingError& error) {
    throw InputError(input.name() + ": " + error.what());
  }
}

void salvage_grouped(const std::string& input_path, const std::string& output_path, const std::string& form,
                     unsigned threads) {
  InputFile input(input_path, InputKind::regular_file);
  refuse_raw_recording(input_path, input.name());
  // Stays empty if the file is whole; otherwise holds the error at which the salvage stopped, for
  // the message at the end.
  std::optional<container::RecordingError> stopped;
  try {
    container::GroupedReader reader(seekable(input));
    stopped = reader.salvage();
    if (stopped) {
      // edf is let through although none can be written: it turns into i16 below. f64 and csv are
      // refused before an output is opened.
      if (form != "edf" && form != "i16")
        throw InputError("cannot salvage " + input.name() + " to " + form +
                         ": a cut recording of signal groups is salvaged to i16");
      // Covers the whole blocks before the fault. group_frames and group_blocks run in step, one
      // entry per signal group.
      const container::GroupedIndex& whole = reader.read_index();
      // Not under the EDF's name, which it is not.
      const std::string raw_path = names_edf_file(output_path)
                                       ? std::filesystem::path(output_path).replace_extension(".i16").string()
                                       : output_path;
      OutputTarget output(raw_path, {input.identity()}, OutputForm::binary);
      std::string groups;
      std::vector<std::int16_t> samples;
      container::GroupedRecord record;
      for (std::size_t g = 0; g < whole.group_frames.size(); ++g) {
        const container::RecordingHeader& group = reader.header().groups[g];
        // The entries name the group's blocks for read_record. All blocks of one group are written
        // before the next group starts, though the groups' blocks may alternate in the file.
        for (const std::uint32_t entry : whole.group_blocks[g]) {
          reader.read_record(entry, record);
          samples.resize(container::block_codes(group, record.block.frame_count));
          container::unpack_samples(group, record.block, samples);
          // In place, after unpacking and just before the bytes are written. The buffer is then in
          // file order and must not be used as numbers again; the next block refills it.
          swap_samples_to_or_from_little_endian(samples);
          output.write(std::span(reinterpret_cast<const std::uint8_t*>(samples.data()),
                                 kSampleBytes * samples.size()));
        }
        // The output has no marks between groups, so the channel and frame counts in this text are
        // what a reader needs to split it, e.g. "group 0 (2 channels): 5120 frames".
        groups += (g == 0 ? "" : ", ") + std::string("group ") + std::to_string(g) + " (" +
                  counted(static_cast<std::size_t>(group.channel_count), "channel") +
                  "): " + counted(whole.group_frames[g], "frame");
      }
      output.commit();
      // To the standard error, as the samples may have gone to the standard output, and after the
      // commit, so that it speaks of a finished file.
      std::fprintf(stderr,
                   "ostrevan: %s: salvaged up to byte %llu, where %s; no EDF can be rebuilt from a cut file, "
                   "so %s holds the raw samples (i16, frames interleaved) of each group in turn: %s\n",
                   input.name().c_str(), static_cast<unsigned long long>(whole.offset), stopped->what(),
                   output.name().c_str(), groups.c_str());
      return;
    }
  } catch (const container::RecordingError& error) {
    throw InputError(input.name() + ": " + error.what());
  }
  // Reached when nothing stopped the salvage: the file is whole. The empty selection lets the edf
  // form take the walk that gives back the whole recording.
  unpack_grouped(input_path, output_path, form, Selection{}, threads);
}

// Walks every record once and needs no seeking, so a pipe will do. The first fault ends the walk
// with an exception, so the closing line is printed for a file read to its end without one.
void verify_grouped(const std::string& input_path) {
  InputFile input(input_path, InputKind::file_or_stream);
  try {
    container::GroupedReader reader(input.source());
    container::GroupedRecord record;
    std::uint64_t blocks = 0, sections = 0;
    while (reader.next(record)) {
      if (record.kind == container::RecordKind::block) {
        // The block is checked against its own group's header, since the number of codes it should
        // hold depends on that group's channels.
        container::check_block(reader.header().groups[record.group], record.block);
        ++blocks;
      } else {
        ++sections;
      }
    }
    std::printf("%s: %s of %s and %s: every checksum and count is right\n", input.name().c_str(),
                counted(blocks, "block").c_str(), counted(reader.header().groups.size(), "group").c_str(),
                counted(sections, "section").c_str());
  } catch (const container::RecordingError& error) {
    throw InputError(input.name() + ": " + error.what());
  }
}

void info_grouped(const std::string& input_path, const Selection& selection) {
  InputFile input(input_path, InputKind::regular_file);
  refuse_raw_recording(input_path, input.name());
  try {
    container::FileSource& file = seekable(input);
    EdfAccess access(file);
    // Checked before anything is printed, so that a wrong label or time gives an error and no half
    // report.
    const Chosen chosen = choose(access, selection);
    const EdfHeader& header = access.header();
    std::printf("file         %s: %s, format version 2, packed from %s\n", printable(input.name()).c_str(),
                counted(*file.size(), "byte").c_str(),
                header.plus() ? (header.discontinuous() ? "EDF+D" : "EDF+C") : "EDF");
    std::printf("patient      %s\n", printable(trimmed(header.patient)).c_str());
    std::printf("recording    %s\n", printable(trimmed(header.recording)).c_str());
    std::printf("start        %s %s\n", printable(trimmed(header.start_date)).c_str(),
                printable(trimmed(header.start_time)).c_str());
    std::printf("records      %llu of %s s\n", static_cast<unsigned long long>(access.record_count()),
                seconds_text(header.record_duration).c_str());
    // Reads through the same source as `access`, and puts its position back for the reads that
    // follow.
    print_compact_blocks(file);
    // The range's end is exclusive but is printed inclusive: records 2 up to but not including 4
    // show as "2 to 3".
    if (selection.start || selection.duration)
      std::printf("chosen       records %llu to %llu\n",
                  static_cast<unsigned long long>(chosen.records.first),
                  static_cast<unsigned long long>(chosen.records.end - 1));
    std::printf("signals      %zu\n", chosen.signals.size());
    std::printf("  %-16s  %-8s  %10s  %14s  %14s\n", "label", "unit", "rate (Hz)", "physical min",
                "physical max");
    for (const std::size_t s : chosen.signals) {
      const EdfSignal& signal = header.signals[s];
      // A record duration of 0, which EDF+ allows for files of annotations alone, gives a rate of
      // 0 instead of a division by zero.
      const double rate = header.record_duration > 0 ? signal.samples_per_record / header.record_duration : 0;
      std::printf("  %-16s  %-8s  %10s  %14s  %14s\n", printable(trimmed(signal.label)).c_str(),
                  printable(trimmed(signal.physical_dimension)).c_str(), seconds_text(rate).c_str(),
                  printable(trimmed(signal.physical_minimum_field)).c_str(),
                  printable(trimmed(signal.physical_maximum_field)).c_str());
    }
    const std::vector<container::EdfAnnotation>& annotations = access.annotations();
    const std::vector<double>& onsets = access.record_onsets();
    // The window follows the chosen records, not the exact --start: it opens at the onset of the
    // first one. Without --start it is open to the left, so that an annotation timed before the
    // first record is still shown.
    const double from = selection.start ? onsets[chosen.records.first] : -INFINITY;
    // Closes at the onset of the first record after the range, if there is one. With 1 s records
    // from 0 on, --start 10 --duration 5 shows annotations from 10 up to but not including 15.
    const double to = chosen.records.end < onsets.size() ? onsets[chosen.records.end] : INFINITY;
    // Pointers into the list that `access` holds, valid as long as it lives. Time alone filters
    // them; --signals has no effect here.
    std::vector<const container::EdfAnnotation*> shown;
    for (const auto& annotation : annotations)
      if (annotation.onset >= from && annotation.onset < to) shown.push_back(&annotation);
    std::printf("annotations  %zu\n", shown.size());
    if (!shown.empty()) std::printf("  %12s  %12s  %s\n", "onset (s)", "duration (s)", "text");
    // An annotation without a duration leaves that column blank, which keeps it apart from one
    // with a duration of 0.
    for (const container::EdfAnnotation* annotation : shown)
      std::printf("  %12s  %12s  %s\n", seconds_text(annotation->onset).c_str(),
                  annotation->duration ? seconds_text(*annotation->duration).c_str() : "",
                  printable(annotation->text).c_str());
  } catch (const container::RecordingError& error) {
    throw InputError(input.name() + ": " + error.what());
  }
}

}  // namespace ostrevan::tool
