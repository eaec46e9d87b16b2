// ostrevan info: what a recording file holds, its header and its blocks.
#include <array>
#include <cstdio>
#include <memory>

#include "command_line.h"
#include "compact_recording.h"
#include "container/grouped_reader.h"
#include "container/recording_error.h"
#include "container/recording_reader.h"
#include "edf_commands.h"
#include "files.h"
#include "little_endian.h"
#include "printable_text.h"
#include "stream_walk.h"
#include "subcommands.h"
#include "tool_error.h"

namespace ostrevan::tool {
namespace {

// Reads a recording through to its end and prints a summary of it. The callback in
// add_info_command sends the file either to info_grouped or to run_info, which picks the reader
// that suits the format. Each block passes through add_block, which checks it and adds it to a
// BlockTotals; print_info runs after the last one, so a block that fails its check ends the run
// before anything is printed.
struct InfoOptions {
  std::string input_path;
  Selection selection;
};

// add_block fills the byte sums, the compact count, the last block's length and the codes by form.
// The fields blocks and frames stay 0 until run_info copies them from the reader after the last
// block.
struct BlockTotals {
  std::uint32_t blocks = 0;
  std::uint64_t frames = 0;
  std::uint64_t stream_bytes = 0;
  std::uint32_t compact_blocks = 0;
  std::uint64_t compact_bytes = 0;  // the streams as stored, compact blocks' frames counted
  int last_block_frames = 0;
  FormCounts codes_by_form{};
};

// "0 (all)" when every value is the same, else the list.
template <typename Value>
std::string listed(const std::vector<Value>& values) {
  // Nine significant digits are enough to tell any two float values apart, and 16-bit integers
  // come out whole.
  const auto text = [](Value value) {
    char digits[32];
    std::snprintf(digits, sizeof digits, "%.9g", static_cast<double>(value));
    return std::string(digits);
  };
  // Needs at least one value, since front() is read below. Four zeros give "0 (every channel)", a
  // single 10 gives "10", and 10 with -5 gives "10,-5".
  bool all_same = true;
  for (const Value value : values) all_same = all_same && value == values.front();
  if (all_same) return text(values.front()) + (values.size() > 1 ? " (every channel)" : "");
  std::string list;
  for (const Value value : values) list += (list.empty() ? "" : ",") + text(value);
  return list;
}

// Expects finished totals. The file size is what the reader consumed, so it is known for a pipe
// too.
void print_info(const std::string& name, std::uint64_t file_size, int version,
                const container::RecordingHeader& header, const BlockTotals& totals) {
  const auto channels = static_cast<std::uint64_t>(header.channel_count);
  const std::uint64_t samples = totals.frames * channels;
  const std::uint64_t sample_bytes = kSampleBytes * samples;
  std::printf("file         %s: %s, format version %d\n", printable(name).c_str(),
              counted(file_size, "byte").c_str(), version);
  std::printf("channels     %d\n", header.channel_count);
  if (!header.channel_names.empty()) {
    std::string names;
    for (const std::string& channel_name : header.channel_names)
      names += (names.empty() ? "" : ",") + printable(channel_name);
    std::printf("names        %s\n", names.c_str());
  }
  std::printf("offsets      %s\n", listed(header.channel_offsets).c_str());
  std::printf("scales       %s\n", listed(header.channel_scales).c_str());
  if (header.sample_rate)
    std::printf("sample rate  %.9g frames per second: %.3f s of recording\n", *header.sample_rate,
                static_cast<double>(totals.frames) / *header.sample_rate);
  std::printf("blocks       %u of %d frames", totals.blocks, header.frames_per_block);
  // Without the test for 0 blocks, an empty recording would be said to end in a block of 0 frames.
  // For 250 frames in blocks of 100 this adds ", the last of 50".
  if (totals.blocks != 0 && totals.last_block_frames != header.frames_per_block)
    std::printf(", the last of %d", totals.last_block_frames);
  std::printf("\nframes       %llu: %s in %s\n", static_cast<unsigned long long>(totals.frames),
              counted(samples, "sample").c_str(), counted(sample_bytes, "byte").c_str());
  // An empty recording stops here, as everything below divides by the samples or their bytes.
  if (samples == 0) return;
  // For 4 channels and 1000 frames there are 4000 samples in 8000 bytes; streams of 2000 bytes
  // then give 0.2500 of the size and 8 * 2000 / 4000 = 4.000 bits per sample.
  std::printf("streams      %llu bytes: %.4f of the samples' size, %.3f bits per sample\n",
              static_cast<unsigned long long>(totals.stream_bytes),
              static_cast<double>(totals.stream_bytes) / static_cast<double>(sample_bytes),
              8.0 * static_cast<double>(totals.stream_bytes) / static_cast<double>(samples));
  if (version == container::kGroupedVersion)
    std::printf("compact      %u blocks of %u, the streams in %llu bytes: %.4f of the samples' size\n",
                totals.compact_blocks, totals.blocks, static_cast<unsigned long long>(totals.compact_bytes),
                static_cast<double>(totals.compact_bytes) / static_cast<double>(sample_bytes));
  std::printf("whole file   %.4f of the samples' size\n",
              static_cast<double>(file_size) / static_cast<double>(sample_bytes));
  std::printf("forms       %s\n", form_shares(totals.codes_by_form, samples).c_str());
}

void add_block(const container::RecordingHeader& header, const container::BlockRecord& block,
               BlockTotals& totals) {
  // Both checks come before the walk, so that no code is counted from a block that fails them.
  container::check_block(header, block);
  const std::span<const std::uint8_t> stream = container::checked_packed_stream(header, block);
  totals.stream_bytes += stream.size();
  // This is the size as stored, while stream_bytes above counts the packed stream that
  // checked_packed_stream returns. Keeping both lets print_info compare the two.
  totals.compact_bytes += block.stream().size();
  if (block.compact) ++totals.compact_blocks;
  // Overwritten by each block, so the final one's length remains.
  totals.last_block_frames = block.frame_count;
  // The walk uses the block's own frame count, not the header's frames_per_block, because a block
  // may be shorter.
  walk_stream(stream, BlockCounts{header.channel_count, block.frame_count},
              [&](const Code& code) { ++totals.codes_by_form[static_cast<std::size_t>(code.form)]; });
}

void run_info(const InfoOptions& options, bool one_group) {
  InputFile input(options.input_path, InputKind::file_or_stream);
  try {
    container::FileSource& source = input.source();
    BlockTotals totals;
    if (one_group) {
      container::GroupedReader reader(source);
      // Group 0 stands for the whole recording here, and so does frames_read()[0] below. That
      // holds only for a file with a single group, which is why the caller must pass one_group
      // truthfully.
      const container::RecordingHeader& header = reader.header().groups[0];
      container::GroupedRecord record;
      while (reader.next(record)) add_block(header, record.block, totals);
      totals.blocks = static_cast<std::uint32_t>(reader.blocks_read());
      totals.frames = reader.frames_read()[0];
      // Printed inside this branch because the header refers into the reader, which is gone once
      // the branch ends.
      return print_info(input.name(), source.position(), container::kGroupedVersion, header, totals);
    }
    container::RecordingReader reader(source);
    container::BlockRecord block;
    while (reader.next_block(block)) add_block(reader.header(), block, totals);
    totals.blocks = reader.blocks_read();
    totals.frames = reader.frames_read();
    print_info(input.name(), source.position(), container::kVersion, reader.header(), totals);
  } catch (const container::RecordingError& error) {
    // Rethrown with the input's name in front, since the message alone would not say which file is
    // meant. main turns an InputError into kExitBadInput.
    throw InputError(input.name() + ": " + error.what());
  }
}

}  // namespace

void add_info_command(CLI::App& app) {
  auto options = std::make_shared<InfoOptions>();
  CLI::App* command = app.add_subcommand("info", "Describe a recording file");
  command->footer(
      "Reads and checks all of IN as verify does, then prints its header (channels, names,\n"
      "offsets, scales, sample rate), its blocks and frames, the size of the streams against the\n"
      "samples, and the share of each form among the codes. For a recording packed from an EDF\n"
      "file: its header, a table of its signals (label, unit, rate, physical range) and its\n"
      "annotations, of the chosen signals and time only with --signals, --start, --duration.");
  command->add_option("IN", options->input_path, "The recording file, or - for the standard input")
      ->required()
      ->type_name("FILE");
  add_selection_options(*command, options->selection);
  command->callback([options] {
    // Any selection rules out the short way, even for a file with one group, and the file is then
    // not examined here.
    const bool one_group = !options->selection.any() && holds_one_group_of_blocks(options->input_path);
    // A selection always leads to info_grouped. Without one, a version 2 file goes there unless it
    // holds one group of blocks; that file and those of other versions fall through to run_info.
    if (!one_group && (options->selection.any() || recording_file_version(options->input_path) == 2))
      return info_grouped(options->input_path, options->selection);
    run_info(*options, one_group);
  });
}

}  // namespace ostrevan::tool
