// ostrevan unpack and verify: a recording file back to its samples, values or
// CSV, or only checked, block by block on several threads.
#include <algorithm>
#include <bit>
#include <cstdio>
#include <memory>
#include <optional>

#include "command_line.h"
#include "compact_recording.h"
#include "container/grouped_reader.h"
#include "container/prefixed_source.h"
#include "container/recording_error.h"
#include "container/recording_reader.h"
#include "csv_text.h"
#include "edf_commands.h"
#include "files.h"
#include "little_endian.h"
#include "ordered_pipeline.h"
#include "output_target.h"
#include "progress_bar.h"
#include "subcommands.h"
#include "threads_option.h"
#include "tool_error.h"

namespace ostrevan::tool {
namespace {

enum class UnpackForm { samples, values, csv, none };

struct UnpackOptions {
  std::string form = "i16";
  bool omit_magnitude = false;
  bool salvage = false;
  Selection selection;
  int threads = 1;
  std::string input_path;
  std::string output_path;
};

// Bytes of stream in a job of the pipeline, as pack's jobs.
constexpr std::size_t kJobBytes = std::size_t{1} << 20;

// A job: a run of blocks and what they unpack into, one after another, as
// the output takes them.
struct UnpackJob {
  // Slots are used again for later jobs and this vector only grows, so `block_count`, not its
  // size, says how many records belong to the job.
  std::vector<container::BlockRecord> records;
  std::size_t block_count = 0;
  std::exception_ptr fault_after;  // a walk's fault after the blocks it read
  bool records_read = false;       // walked, or read by their offsets in the index
  std::vector<std::int16_t> samples;
  std::vector<double> values;
  std::vector<std::uint8_t> bytes;  // the values as the file's bytes, where the machine's order is not
  std::string text;
  std::uint64_t end_offset = 0;  // where its last block ends in the input
};

struct Summary {
  container::RecordingHeader header;
  std::uint32_t blocks = 0;
  std::uint64_t frames = 0;
};

// The index of a regular file, or nothing when the input is a stream or its
// index cannot be read: then the blocks are walked, which names a fault as
// the walk finds it (the first damaged block before a damaged index).
std::optional<container::RecordingIndex> readable_index(container::RecordingReader& reader) {
  // A failed attempt may leave the source wherever reading stopped, so the caller must rewind it
  // and build a new reader before it walks the blocks.
  try {
    return reader.read_index();
  } catch (const container::RecordingError&) {
    return std::nullopt;
  }
}

// What a regular file still holds before the fault that stopped a run: the
// whole blocks that a salvage reads, as the end of the run's message.
std::string whole_blocks_before_the_fault(InputFile& input) {
  if (!input.size()) return "";
  try {
    input.source().seek(0);
    container::RecordingReader reader(input.source());
    reader.salvage();
    const container::RecordingIndex& whole = reader.read_index();
    if (whole.block_offsets.empty()) return "; no block before it is whole";
    return "; the " + counted(whole.block_offsets.size(), "block") + " before it (" +
           counted(whole.frame_count, "frame") + ", up to byte " + std::to_string(whole.offset) +
           ") are whole: unpack --salvage gives them back";
  } catch (const std::exception&) {
    // This runs while the message for the first fault is being built; an exception from here would
    // take its place, so a failure only drops the addition.
    return "";
  }
}

// Reads every block of `input_path` (of format version 1, or of version 2
// with one group of blocks), checks it and unpacks it as `form` asks into
// `output` (none: only checks). Throws InputError naming the file and the
// first block at fault.
Summary unpack_recording(const std::string& input_path, const std::string* output_path, UnpackForm form,
                         MagnitudeRow magnitude_row, unsigned threads, bool salvage, bool one_group = false) {
  // Stays outside the try block because the handler at the end still needs its name and reads the
  // file again.
  InputFile input(input_path, InputKind::file_or_stream);
  if (salvage && !input.size())
    throw InputError("cannot salvage " + input.name() + ": only a regular file can be read twice");
  std::optional<container::RecordingError> stopped;
  try {
    // A regular file is read at positions of its own (pread), so that the
    // workers reading blocks at their offsets meanwhile do not disturb it.
    container::FileSource& file = input.source();
    // The standard input tells its format version only by its first bytes,
    // which a pipe gives again after they are read; version 2 there is
    // taken for one group.
    std::optional<container::PrefixedSource> sniffed;
    // Here `one_group` is decided from the input itself, whatever the caller passed. The byte
    // after the magic is the version; `start` is cut to what was read, so an input shorter than
    // that does not count as grouped and goes to the RecordingReader.
    if (input_path == kStandardInputName) {
      std::vector<std::uint8_t> start(container::kMagic.size() + 1);
      start.resize(file.read(start));
      one_group = start.size() == container::kMagic.size() + 1 &&
                  std::equal(container::kMagic.begin(), container::kMagic.end(), start.begin()) &&
                  start.back() == container::kGroupedVersion;
      // The bytes read for the test must be seen again by the reader: a redirected file is
      // rewound, a pipe has them put back in front.
      if (file.size())
        file.seek(0);
      else
        sniffed.emplace(std::move(start), file);
    }
    container::ByteSource& source = sniffed ? static_cast<container::ByteSource&>(*sniffed) : file;
    std::optional<container::GroupedReader> grouped;
    std::optional<container::RecordingReader> reader;
    // Exactly one of the two readers is made, and the lambdas below tell the cases apart by
    // whether `grouped` holds one.
    if (one_group)
      grouped.emplace(source);
    else
      reader.emplace(source);
    if (grouped && grouped->header().groups.size() != 1)
      throw container::RecordingError("the file holds " + std::to_string(grouped->header().groups.size()) +
                                      " signal groups, as a recording packed from an EDF file does: unpack "
                                      "it to edf, or choose signals of one rate from a regular file");
    // A copy, so that it stays valid when the readers are replaced below.
    const container::RecordingHeader header = grouped ? grouped->header().groups[0] : reader->header();
    std::optional<container::RecordingIndex> index;
    // A file of one group salvaged: its whole blocks found, then walked again.
    std::optional<container::GroupedIndex> salvaged;
    // Salvaging and reading the index move through the source, so the walk needs it rewound and a
    // new reader. `salvaged` keeps the count of whole blocks at which next_block stops.
    if (grouped && salvage) {
      stopped = grouped->salvage();
      salvaged = grouped->read_index();
      source.seek(0);
      grouped.emplace(source);
    }
    // A file of one group is walked.
    container::GroupedRecord grouped_record;
    const auto next_block = [&](container::BlockRecord& block) {
      if (!grouped) return reader->next_block(block);
      // With 7 whole blocks, the eighth call ends here, before the reader meets the damage again.
      if (salvaged && grouped->blocks_read() == salvaged->group_blocks[0].size()) return false;
      if (!grouped->next(grouped_record)) return false;
      if (grouped_record.kind != container::RecordKind::block)
        throw container::RecordingError("the file holds a section at byte " +
                                        std::to_string(grouped_record.section.offset) +
                                        ", which only a recording packed from an EDF file has");
      // The job takes the block and its old record goes back to be filled next, so that the byte
      // buffers are used again instead of allocated for every block.
      std::swap(block, grouped_record.block);
      return true;
    };
    // From here on `index` decides the route: with it, blocks are fetched by offset; without it,
    // they are walked through next_block. A salvaged index lists whole blocks only, so the run
    // ends before the fault.
    if (reader && salvage) {
      stopped = reader->salvage();
      index = reader->read_index();
    } else if (reader && source.size()) {
      index = readable_index(*reader);
      if (!index) {
        source.seek(0);
        reader.emplace(source);
      }
    }
    std::optional<OutputTarget> output;
    // Opened only after the header has been read, so that a file refused up to here touches no
    // output.
    if (output_path)
      output.emplace(*output_path, std::vector<FileIdentity>{input.identity()},
                     form == UnpackForm::csv ? OutputForm::text : OutputForm::binary);
    const bool with_magnitude = magnitude_row == MagnitudeRow::included;
    // `output` is not tested here: only verify passes no path, and it asks for the form `none`.
    if (form == UnpackForm::csv)
      output->write(csv_header(header.channel_count, header.channel_names, with_magnitude));

    const auto channels = static_cast<std::size_t>(header.channel_count);
    const std::size_t rows = channels + (with_magnitude ? 1 : 0);
    // A job is sized by its blocks' stream bytes at their most, so that a
    // block's worth of values is at most a small multiple of it.
    const std::size_t job_blocks =
        std::max<std::size_t>(1, kJobBytes / stream_bound(header.channel_count, header.frames_per_block));
    // Assigns the next blocks to a slot and returns false when none are left. When walking, it
    // advances the one shared reader, so it has to be called for one job after the other, in
    // order.
    const auto take = [&](std::size_t job, UnpackJob& slot) {
      slot.block_count = 0;
      slot.fault_after = nullptr;
      // Walked blocks are read in this call, so read_ahead must not fetch them again; indexed ones
      // are only counted here.
      slot.records_read = !index;
      if (index) {
        // With 1000 blocks in jobs of 349, job 2 starts at block 698 and gets the 302 that are
        // left; job 3 would start at 1047 and gets none.
        const std::size_t first = job * job_blocks;
        slot.block_count = first >= index->block_offsets.size()
                               ? 0
                               : std::min(job_blocks, index->block_offsets.size() - first);
      } else {
        if (slot.records.size() < job_blocks) slot.records.resize(job_blocks);
        try {
          while (slot.block_count < job_blocks && next_block(slot.records[slot.block_count]))
            ++slot.block_count;
        } catch (const container::RecordingError&) {
          // A damaged frame count or length may be the work of a block read
          // before it, whose checksum will say so first.
          if (slot.block_count == 0) throw;
          // Kept so that `work` can check the blocks already read and throw this only if they
          // pass.
          slot.fault_after = std::current_exception();
        }
        if (slot.block_count != 0)
          slot.end_offset =
              slot.records[slot.block_count - 1].offset + slot.records[slot.block_count - 1].bytes.size();
      }
      return slot.block_count != 0;
    };
    // A block reaches up to the next one, and the last up to the index. With offsets 16, 116 and
    // 240 and the index at 300, the blocks take 100, 124 and 60 bytes. It writes to its own slot
    // only and reads at given positions, so jobs can run side by side.
    const auto read_indexed = [&](std::size_t job, UnpackJob& slot) {
      if (slot.records.size() < slot.block_count) slot.records.resize(slot.block_count);
      for (std::size_t b = 0; b < slot.block_count; ++b) {
        container::BlockRecord& record = slot.records[b];
        record.index = static_cast<std::uint32_t>(job * job_blocks + b);
        record.offset = index->block_offsets[record.index];
        const bool last = record.index + 1 == index->block_offsets.size();
        const std::uint64_t end = last ? index->offset : index->block_offsets[record.index + 1];
        record.bytes.resize(end - record.offset);
        input.read_exactly_at(record.offset, record.bytes);
        container::check_indexed_record(header, *index, record);
        slot.end_offset = end;
      }
    };
    // An indexed job is read by the reading thread when it runs ahead of the
    // workers, or else by its worker.
    const auto read_ahead = [&](std::size_t job, UnpackJob& slot) {
      // The flag keeps a job from being read twice, whichever thread comes first. It is a plain
      // bool, so two calls for one slot must not overlap.
      if (!slot.records_read) read_indexed(job, slot);
      slot.records_read = true;
    };
    const auto work = [&](std::size_t job, UnpackJob& slot) {
      read_ahead(job, slot);
      std::size_t frames = 0;
      for (std::size_t b = 0; b < slot.block_count; ++b)
        frames += static_cast<std::size_t>(slot.records[b].frame_count);
      switch (form) {
        case UnpackForm::none:
          for (std::size_t b = 0; b < slot.block_count; ++b) container::check_block(header, slot.records[b]);
          break;
        case UnpackForm::samples: {
          // Set to the exact size, because output_bytes hands on the whole vector and the slot may
          // still hold a longer job's samples.
          slot.samples.resize(channels * frames);
          std::size_t at = 0;
          for (std::size_t b = 0; b < slot.block_count; ++b) {
            const std::size_t count = channels * static_cast<std::size_t>(slot.records[b].frame_count);
            container::unpack_samples(header, slot.records[b], std::span(slot.samples).subspan(at, count));
            at += count;
          }
          swap_samples_to_or_from_little_endian(slot.samples);
          break;
        }
        case UnpackForm::values:
        case UnpackForm::csv: {
          // Each block keeps its rows together instead of joining its neighbours' rows: with 3
          // rows, blocks of 160 and 80 frames take values 0 to 479 and 480 to 719.
          slot.values.resize(rows * frames);
          slot.text.clear();
          std::size_t at = 0;
          for (std::size_t b = 0; b < slot.block_count; ++b) {
            const auto block_frames = static_cast<std::size_t>(slot.records[b].frame_count);
            const std::span<double> values = std::span(slot.values).subspan(at, rows * block_frames);
            container::unpack_values(header, slot.records[b], values, magnitude_row);
            if (form == UnpackForm::csv) append_csv_lines(slot.text, values, rows, block_frames);
            at += values.size();
          }
          // On a little-endian machine the doubles in memory are already the file's bytes, and
          // output_bytes passes them on without this copy; both places must make the same test.
          if (form == UnpackForm::values && std::endian::native != std::endian::little) {
            slot.bytes.resize(kDoubleBytes * slot.values.size());
            write_float64s(slot.values, slot.bytes);
          }
          break;
        }
      }
      if (slot.fault_after) std::rethrow_exception(slot.fault_after);
    };
    // The span points into the slot's own buffers and is good only until the slot is given another
    // job, so emit writes it out before it returns.
    const auto output_bytes = [&](const UnpackJob& slot) -> std::span<const std::uint8_t> {
      switch (form) {
        case UnpackForm::samples:
          return std::span(reinterpret_cast<const std::uint8_t*>(slot.samples.data()),
                           kSampleBytes * slot.samples.size());
        case UnpackForm::values:
          if (std::endian::native != std::endian::little) return slot.bytes;
          return std::span(reinterpret_cast<const std::uint8_t*>(slot.values.data()),
                           kDoubleBytes * slot.values.size());
        case UnpackForm::csv:
          return std::span(reinterpret_cast<const std::uint8_t*>(slot.text.data()), slot.text.size());
        case UnpackForm::none:
          break;
      }
      return {};
    };
    ProgressBar progress(input.size().value_or(0), ProgressUnit::bytes);
    std::vector<std::span<const std::uint8_t>> pieces;
    // Relies on getting finished jobs in file order, so that the end of the last one is how far
    // the run has come; `jobs` must not be empty. `pieces` is kept outside to use its memory
    // again.
    const auto emit = [&](std::size_t, std::span<UnpackJob* const> jobs) {
      if (output) {
        pieces.clear();
        for (const UnpackJob* slot : jobs) pieces.push_back(output_bytes(*slot));
        output->write_pieces(pieces);
      }
      progress.update(jobs.back()->end_offset);
    };
    // Every job lives in one of these slots, so the memory for jobs depends on the number of slots
    // and the job size, not on the length of the recording.
    std::vector<UnpackJob> ring(ring_slots(threads));
    run_ordered(threads, std::span(ring), take, read_ahead, work, emit);
    // An exception out of run_ordered skips this line, so a recording that fails part way is not
    // committed.
    if (output) output->commit();
    // Set only by a salvage. A version 1 file then has `index`; a file of one group has `salvaged`
    // instead, so exactly one of the two supplies the counts.
    if (stopped)
      std::fprintf(
          stderr, "ostrevan: %s: salvaged %s in %s, up to byte %llu, where %s\n", input.name().c_str(),
          counted(index ? index->frame_count : salvaged->group_frames[0], "frame").c_str(),
          counted(index ? index->block_offsets.size() : salvaged->group_blocks[0].size(), "block").c_str(),
          static_cast<unsigned long long>(index ? index->offset : salvaged->offset), stopped->what());
    // With an index the blocks were fetched without next_block, so the totals come from the index
    // and not from the reader's own counters.
    if (index) return {header, static_cast<std::uint32_t>(index->block_offsets.size()), index->frame_count};
    if (grouped)
      return {header, static_cast<std::uint32_t>(grouped->blocks_read()), grouped->frames_read()[0]};
    return {header, reader->blocks_read(), reader->frames_read()};
  } catch (const container::RecordingError& error) {
    throw InputError(input.name() + ": " + error.what() + whole_blocks_before_the_fault(input));
  }
}

// The option's own check admits four names; edf goes to unpack_grouped or salvage_grouped before
// this is called, so what remains here is csv.
UnpackForm form_named(const std::string& name) {
  if (name == "i16") return UnpackForm::samples;
  if (name == "f64") return UnpackForm::values;
  return UnpackForm::csv;
}

}  // namespace

void add_unpack_command(CLI::App& app) {
  auto options = std::make_shared<UnpackOptions>();
  CLI::App* command = app.add_subcommand("unpack", "Unpack a recording file into samples, values or CSV");
  command->footer(
      "Every block of IN is checked (its checksum, counts and stream length) and unpacked, in file\n"
      "order, to OUT:\n"
      "  i16  the raw recording: every frame's K little-endian 16-bit samples, interleaved, bit for\n"
      "       bit what pack was given;\n"
      "  f64  for each block, what decompress fills: K rows of the block's frames of scaled values,\n"
      "       then the magnitude row (unless --no-magnitude), as little-endian float64;\n"
      "  csv  a header (the channel names, or channel_0, ...; then magnitude), then one line per\n"
      "       frame, each number in the shortest form that reads back as the same double.\n"
      "IN may be - for the standard input and OUT - for the standard output. The first block that\n"
      "fails its checks stops the run, which names it and leaves no OUT behind; with --salvage,\n"
      "OUT gets the whole blocks before it, and the run says how many frames they hold and where\n"
      "the file stops; of a cut recording packed from an EDF file, the raw samples (i16) of each\n"
      "group's whole blocks, one group after the other (OUT.edf is written as OUT.i16).\n"
      "A recording packed from an EDF file unpacks to edf (the same bytes as the file packed), or,\n"
      "with --signals, --start and --duration, to an EDF+ of those signals and records, or to\n"
      "i16, f64 (physical values, frames interleaved) or csv of signals of one rate.");
  // Kept for the callback, which must tell a default i16 from one that was asked for.
  CLI::Option* to =
      command
          ->add_option("-t,--to", options->form,
                       "What to write: i16 (default), f64, csv, or edf (the default for OUT.edf)")
          ->check(CLI::IsMember({"i16", "f64", "csv", "edf"}));
  add_selection_options(*command, options->selection);
  command->add_flag("--no-magnitude", options->omit_magnitude, "Leave out the magnitude row (f64, csv)");
  command->add_flag(
      "--salvage", options->salvage,
      "Unpack the whole blocks before the first fault of a file cut off while it was written, "
      "or damaged, and say where it stops (a regular file; of a recording packed from an EDF file, "
      "the raw samples of each group)");
  add_threads_option(*command, options->threads);
  command->add_option("IN", options->input_path, "The recording file, or - for the standard input")
      ->required()
      ->type_name("FILE");
  command->add_option("OUT", options->output_path, "What to write, or - for the standard output")
      ->required()
      ->type_name("FILE");
  command->callback([options, to] {
    // OUT.edf without --to is written as EDF, while --to i16 OUT.edf asks for raw samples.
    const bool to_edf = options->form == "edf" || (to->count() == 0 && names_edf_file(options->output_path));
    // A version 2 file whose blocks form one group takes the same path as version 1, unless EDF or
    // a selection is asked for. The input is looked at only when the options have not already
    // decided.
    const bool one_group =
        !to_edf && !options->selection.any() && holds_one_group_of_blocks(options->input_path);
    const bool grouped = !one_group && (to_edf || options->selection.any() ||
                                        recording_file_version(options->input_path) == 2);
    if (grouped && options->salvage && options->selection.any())
      throw CommandError("--salvage unpacks the whole recording: it takes no selection");
    if (grouped && options->salvage)
      return salvage_grouped(options->input_path, options->output_path, to_edf ? "edf" : options->form,
                             static_cast<unsigned>(options->threads));
    if (grouped)
      return unpack_grouped(options->input_path, options->output_path, to_edf ? "edf" : options->form,
                            options->selection, static_cast<unsigned>(options->threads));
    unpack_recording(options->input_path, &options->output_path, form_named(options->form),
                     options->omit_magnitude ? MagnitudeRow::omitted : MagnitudeRow::included,
                     static_cast<unsigned>(options->threads), options->salvage, one_group);
  });
}

void add_verify_command(CLI::App& app) {
  auto options = std::make_shared<UnpackOptions>();
  CLI::App* command = app.add_subcommand("verify", "Check every block of a recording file");
  command->footer(
      "Reads all of IN and checks it as unpack does: the header, every block's checksum, frame\n"
      "count and stream length, the index against the blocks, and the trailer. Exits with 0 and\n"
      "one line of counts when all is right, or with 1 naming the first fault: the block, with\n"
      "its number (from 0) and byte offset, or the part of the file.");
  add_threads_option(*command, options->threads);
  command->add_option("IN", options->input_path, "The recording file, or - for the standard input")
      ->required()
      ->type_name("FILE");
  command->callback([options] {
    // Version 2 files have a check of their own; for the rest, unpack_recording runs with no
    // output path and the form `none`, so verify goes through the same reading path as unpack.
    if (recording_file_version(options->input_path) == 2) return verify_grouped(options->input_path);
    const Summary summary =
        unpack_recording(options->input_path, nullptr, UnpackForm::none, MagnitudeRow::included,
                         static_cast<unsigned>(options->threads), false);
    std::printf(
        "%s: %s, %s of %s: every checksum and count is right\n",
        options->input_path == kStandardInputName ? "the standard input" : options->input_path.c_str(),
        counted(summary.blocks, "block").c_str(), counted(summary.frames, "frame").c_str(),
        counted(static_cast<std::size_t>(summary.header.channel_count), "channel").c_str());
  });
}

}  // namespace ostrevan::tool
