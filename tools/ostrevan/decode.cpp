// ostrevan decode: a packed stream to its planar doubles and magnitude row.
#include <charconv>
#include <cstdio>
#include <memory>

#include "codec/packed_stream.h"
#include "command_line.h"
#include "files.h"
#include "little_endian.h"
#include "stream_walk.h"
#include "subcommands.h"
#include "tool_error.h"

namespace ostrevan::tool {
namespace {

struct DecodeOptions {
  BlockCounts counts;
  std::string scales;
  bool csv = false;
  std::string stream_path;
  std::string output_path;
};

// The shortest text that reads back as the same double, so that CSV loses no bit.
void append_number(std::string& text, double value) {
  char digits[32];
  const auto result = std::to_chars(digits, digits + sizeof digits, value);
  text.append(digits, result.ptr);
}

// One row per frame: the channels as columns, the magnitude last.
void write_csv(OutputFile& output, const std::vector<double>& values, BlockCounts counts) {
  std::string row;
  for (int channel = 0; channel < counts.channel_count; ++channel)
    row += "channel_" + std::to_string(channel) + ",";
  row += "magnitude\n";
  output.write(row);
  const auto frames = static_cast<std::size_t>(counts.frame_count);
  for (std::size_t frame = 0; frame < frames; ++frame) {
    row.clear();
    for (std::size_t row_index = 0; row_index <= static_cast<std::size_t>(counts.channel_count);
         ++row_index) {
      if (row_index != 0) row += ',';
      append_number(row, values[row_index * frames + frame]);
    }
    row += '\n';
    output.write(row);
  }
}

void run_decode(const DecodeOptions& options) {
  const BlockCounts counts = options.counts;
  const std::vector<float> scales = channel_scales(options.scales, counts.channel_count);
  const std::vector<std::uint8_t> stream = read_file(options.stream_path);
  // The stream is measured before the values are made room for, so that
  // counts far too large for it fail here and not for want of memory.
  const StreamExtent extent = packed_size(stream, counts.channel_count, counts.frame_count);
  if (extent.status == Status::stream_too_short) {
    const Walk walk = walk_stream(stream, counts, [](const Code&) {});
    throw InputError(describe_shortfall(options.stream_path, stream.size(), counts, walk.shortfall.value()));
  }
  std::vector<double> values(counts.codes() + static_cast<std::size_t>(counts.frame_count));
  if (decompress_values(stream, counts.channel_count, counts.frame_count, scales, values) != Status::ok)
    throw std::logic_error("the checked decoder refused a stream that it measured as whole");

  OutputFile output(options.output_path);
  if (options.csv)
    write_csv(output, values, counts);
  else
    output.write(float64_bytes(values));
  output.commit();

  const std::size_t used = extent.size;
  if (stream.size() > used)
    std::fprintf(stderr,
                 "ostrevan: note: %s holds %s after the %zu that the codes occupy; they were not read\n",
                 options.stream_path.c_str(), counted(stream.size() - used, "byte").c_str(), used);
}

}  // namespace

void add_decode_command(CLI::App& app) {
  auto options = std::make_shared<DecodeOptions>();
  CLI::App* command = app.add_subcommand("decode", "Unpack a stream into scaled doubles");
  command->footer(
      "The library's checked decoder unpacks STREAM into K + 1 rows of F doubles: each channel's\n"
      "values times its scale, then the magnitude row (per frame, the square root of the sum of the\n"
      "squared scaled values). OUT holds them as little-endian float64, row after row, or with --csv\n"
      "as text: a header, then one line per frame with the channels as columns and the magnitude\n"
      "last, each number in the shortest form that reads back as the same double.");
  add_channels_option(*command, options->counts.channel_count);
  add_frames_option(*command, options->counts.frame_count, "Frames in the block, F")->required();
  add_list_option(*command, "-s,--scales", options->scales,
                  "One scale per channel, each rounded to single precision, e.g. 1,0.5 (default: all 1)");
  command->add_flag("--csv", options->csv, "Write CSV text instead of float64");
  command->add_option("STREAM", options->stream_path, "The packed stream")->required()->type_name("FILE");
  command->add_option("OUT", options->output_path, "The values to write")->required()->type_name("FILE");
  command->callback([options] { run_decode(*options); });
}

}  // namespace ostrevan::tool
