// ostrevan unpack and verify: a recording file back to its samples, values or
// CSV, or only checked, block by block on several threads.
#include <cstdio>
#include <memory>

#include "block_pipeline.h"
#include "command_line.h"
#include "container/recording_error.h"
#include "container/recording_reader.h"
#include "csv_text.h"
#include "edf_commands.h"
#include "files.h"
#include "little_endian.h"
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
  Selection selection;
  int threads = 1;
  std::string input_path;
  std::string output_path;
};

struct UnpackBatch {
  std::vector<container::BlockRecord> records;
  std::vector<std::vector<std::int16_t>> samples;  // per block
  std::vector<std::vector<double>> values;         // per block
  std::vector<std::string> output;                 // per block: its bytes or text
  std::size_t count = 0;
  std::exception_ptr fault_after;
};

struct Summary {
  container::RecordingHeader header;
  std::uint32_t blocks = 0;
  std::uint64_t frames = 0;
};

// Reads every block of `input_path`, checks it and unpacks it as `form` asks
// into `output` (none: only checks). Throws InputError naming the file and
// the first block at fault.
Summary unpack_recording(const std::string& input_path, const std::string* output_path, UnpackForm form,
                         MagnitudeRow magnitude_row, unsigned threads) {
  InputFile input(input_path, InputKind::file_or_stream);
  try {
    container::FileSource& source = input.source();
    container::RecordingReader reader(source);
    const container::RecordingHeader& header = reader.header();
    std::optional<OutputTarget> output;
    if (output_path)
      output.emplace(*output_path, std::vector<FileIdentity>{input.identity()},
                     form == UnpackForm::csv ? OutputForm::text : OutputForm::binary);
    const bool with_magnitude = magnitude_row == MagnitudeRow::included;
    if (form == UnpackForm::csv)
      output->write(csv_header(header.channel_count, header.channel_names, with_magnitude));

    const auto channels = static_cast<std::size_t>(header.channel_count);
    const std::size_t rows = channels + (with_magnitude ? 1 : 0);
    // A batch is sized by what it holds most of: the samples, or the doubles
    // (and their text) that are four times as large.
    const auto frames_per_block = static_cast<std::size_t>(header.frames_per_block);
    const std::size_t block_bytes = form == UnpackForm::values || form == UnpackForm::csv
                                        ? kDoubleBytes * rows * frames_per_block
                                        : kSampleBytes * channels * frames_per_block;
    const std::size_t batch_blocks = blocks_per_batch(block_bytes, threads);
    UnpackBatch batches[2];
    for (UnpackBatch& batch : batches) {
      batch.records.resize(batch_blocks);
      batch.samples.resize(batch_blocks);
      batch.values.resize(batch_blocks);
      batch.output.resize(batch_blocks);
    }
    const auto fill = [&](UnpackBatch& batch) {
      batch.count = 0;
      batch.fault_after = nullptr;
      try {
        while (batch.count < batch_blocks && reader.next_block(batch.records[batch.count])) ++batch.count;
      } catch (const container::RecordingError&) {
        // A damaged frame count or length may be the work of a block read
        // before it, whose checksum will say so first.
        batch.fault_after = std::current_exception();
      }
      return batch.count;
    };
    const auto work = [&](UnpackBatch& batch, std::size_t i) {
      const container::BlockRecord& record = batch.records[i];
      const auto frames = static_cast<std::size_t>(record.frame_count);
      std::string& out = batch.output[i];
      switch (form) {
        case UnpackForm::none:
          container::check_block(header, record);
          break;
        case UnpackForm::samples: {
          std::vector<std::int16_t>& samples = batch.samples[i];
          samples.resize(channels * frames);
          container::unpack_samples(header, record, samples);
          out.resize(kSampleBytes * samples.size());
          write_samples(samples, std::span(reinterpret_cast<std::uint8_t*>(out.data()), out.size()));
          break;
        }
        case UnpackForm::values:
        case UnpackForm::csv: {
          std::vector<double>& values = batch.values[i];
          values.resize(rows * frames);
          container::unpack_values(header, record, values, magnitude_row);
          if (form == UnpackForm::csv) {
            out.clear();
            append_csv_lines(out, values, rows, frames);
          } else {
            out.resize(kDoubleBytes * values.size());
            write_float64s(values, std::span(reinterpret_cast<std::uint8_t*>(out.data()), out.size()));
          }
          break;
        }
      }
    };
    ProgressBar progress(input.size().value_or(0), ProgressUnit::bytes);
    const auto drain = [&](UnpackBatch& batch) {
      if (output)
        for (std::size_t i = 0; i < batch.count; ++i) output->write(batch.output[i]);
      progress.update(source.position());
    };
    run_pipeline(threads, batches, fill, work, drain);
    if (output) output->commit();
    return {header, reader.blocks_read(), reader.frames_read()};
  } catch (const container::RecordingError& error) {
    throw InputError(input.name() + ": " + error.what());
  }
}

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
      "fails its checks stops the run, which names it and leaves no OUT behind.\n"
      "A recording packed from an EDF file unpacks to edf (the same bytes as the file packed), or,\n"
      "with --signals, --start and --duration, to an EDF+ of those signals and records, or to\n"
      "i16, f64 (physical values, frames interleaved) or csv of signals of one rate.");
  CLI::Option* to =
      command
          ->add_option("-t,--to", options->form,
                       "What to write: i16 (default), f64, csv, or edf (the default for OUT.edf)")
          ->check(CLI::IsMember({"i16", "f64", "csv", "edf"}));
  add_selection_options(*command, options->selection);
  command->add_flag("--no-magnitude", options->omit_magnitude, "Leave out the magnitude row (f64, csv)");
  add_threads_option(*command, options->threads);
  command->add_option("IN", options->input_path, "The recording file, or - for the standard input")
      ->required()
      ->type_name("FILE");
  command->add_option("OUT", options->output_path, "What to write, or - for the standard output")
      ->required()
      ->type_name("FILE");
  command->callback([options, to] {
    const bool to_edf = options->form == "edf" || (to->count() == 0 && names_edf_file(options->output_path));
    if (to_edf || options->selection.any() || recording_file_version(options->input_path) == 2)
      return unpack_grouped(options->input_path, options->output_path, to_edf ? "edf" : options->form,
                            options->selection);
    unpack_recording(options->input_path, &options->output_path, form_named(options->form),
                     options->omit_magnitude ? MagnitudeRow::omitted : MagnitudeRow::included,
                     static_cast<unsigned>(options->threads));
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
    if (recording_file_version(options->input_path) == 2) return verify_grouped(options->input_path);
    const Summary summary = unpack_recording(options->input_path, nullptr, UnpackForm::none,
                                             MagnitudeRow::included, static_cast<unsigned>(options->threads));
    std::printf(
        "%s: %s, %s of %s: every checksum and count is right\n",
        options->input_path == kStandardInputName ? "the standard input" : options->input_path.c_str(),
        counted(summary.blocks, "block").c_str(), counted(summary.frames, "frame").c_str(),
        counted(static_cast<std::size_t>(summary.header.channel_count), "channel").c_str());
  });
}

}  // namespace ostrevan::tool
