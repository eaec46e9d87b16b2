// ostrevan decode: a packed stream to its planar doubles and magnitude row.
#include <cstdio>
#include <memory>

#include "codec/packed_stream.h"
#include "command_line.h"
#include "csv_text.h"
#include "files.h"
#include "little_endian.h"
#include "output_target.h"
#include "stream_walk.h"
#include "subcommands.h"
#include "tool_error.h"

namespace ostrevan::tool {
namespace {

// Filled by CLI11 through references into it and read by run_decode once parsing is over. The
// scales and offsets stay text until then, because turning them into numbers takes the channel
// count, which may come later on the command line.
struct DecodeOptions {
  BlockCounts counts;
  std::string scales;
  std::string offsets;
  bool csv = false;
  bool samples = false;
  std::string stream_path;
  std::string output_path;
};

// Reads the whole stream into memory and measures it before the output is opened, so that a bad
// list or a short stream ends the command with no output begun.
void run_decode(const DecodeOptions& options) {
  const BlockCounts counts = options.counts;
  const std::vector<float> scales = channel_scales(options.scales, counts.channel_count);
  const std::vector<std::int16_t> offsets = channel_offsets(options.offsets, counts.channel_count);
  InputFile stream_file(options.stream_path, InputKind::file_or_stream);
  const std::vector<std::uint8_t> stream = stream_file.read_to_end();
  // The stream is measured before the values are made room for, so that
  // counts far too large for it fail here and not for want of memory.
  const StreamExtent extent = measure_stream(counts.channel_count, counts.frame_count, stream);
  // The message needs the place where the stream falls short, so the stream is walked for it; the
  // visitor does nothing because the codes themselves are not wanted.
  if (extent.status == Status::stream_too_short) {
    const Walk walk = walk_stream(stream, counts, [](const Code&) {});
    throw InputError(describe_shortfall(stream_file.name(), stream.size(), counts, walk.shortfall.value()));
  }
  OutputTarget output(options.output_path, {stream_file.identity()},
                      options.csv ? OutputForm::text : OutputForm::binary);
  if (options.samples) {
    // K x F samples and no magnitude row: 2 channels of 3 frames make 6.
    std::vector<std::int16_t> samples(counts.codes());
    if (decompress_samples(counts.channel_count, counts.frame_count, stream, offsets, samples,
                           SampleLayout::interleaved(counts.channel_count)) != Status::ok)
      throw std::logic_error("the checked decoder refused a stream that it measured as whole");
    std::vector<std::uint8_t> bytes(kSampleBytes * samples.size());
    write_samples(samples, bytes);
    output.write(bytes);
  } else {
    // One row more than the channels, for the magnitude: 2 channels of 3 frames take 6 + 3 = 9
    // doubles, with the magnitudes at indexes 6 to 8.
    std::vector<double> values(counts.codes() + static_cast<std::size_t>(counts.frame_count));
    if (decompress_values(counts.channel_count, counts.frame_count, stream, scales, values) != Status::ok)
      throw std::logic_error("the checked decoder refused a stream that it measured as whole");
    if (options.csv) {
      // A packed stream comes without names here, so the header falls back to channel_0, channel_1
      // and so on. The row count passed below is K + 1 to match its magnitude column.
      std::string text = csv_header(counts.channel_count, {}, true);
      append_csv_lines(text, values, static_cast<std::size_t>(counts.channel_count) + 1,
                       static_cast<std::size_t>(counts.frame_count));
      output.write(text);
    } else {
      output.write(float64_bytes(values));
    }
  }
  output.commit();

  // Bytes past the codes are no error. The note goes to the standard error, since OUT may be the
  // standard output; 100 bytes with 96 used are noted as 4 after the 96.
  const std::size_t used = extent.size;
  if (stream.size() > used)
    std::fprintf(stderr,
                 "ostrevan: note: %s holds %s after the %zu that the codes occupy; they were not read\n",
                 stream_file.name().c_str(), counted(stream.size() - used, "byte").c_str(), used);
}

}  // namespace

// The callback holds a share of the options, which keeps them alive after this function returns:
// CLI11 writes the parsed values into them later, through the references bound here.
void add_decode_command(CLI::App& app) {
  auto options = std::make_shared<DecodeOptions>();
  CLI::App* command = app.add_subcommand("decode", "Unpack a stream into scaled doubles");
  command->footer(
      "The library's checked decoder unpacks STREAM into K + 1 rows of F doubles: each channel's\n"
      "values times its scale, then the magnitude row (per frame, the square root of the sum of the\n"
      "squared scaled values). OUT holds them as little-endian float64, row after row, or with --csv\n"
      "as text: a header, then one line per frame with the channels as columns and the magnitude\n"
      "last, each number in the shortest form that reads back as the same double. With --samples,\n"
      "OUT holds the K x F 16-bit samples instead, interleaved as encode takes them, each value plus\n"
      "its channel's offset: the samples that encode packed, bit for bit. OUT may be - for the\n"
      "standard output.");
  add_channels_option(*command, options->counts.channel_count);
  add_frames_option(*command, options->counts.frame_count, "Frames in the block, F")->required();
  add_list_option(*command, "-s,--scales", options->scales,
                  "One scale per channel, each rounded to single precision, e.g. 1,0.5 (default: all 1)");
  add_list_option(*command, "-o,--offsets", options->offsets,
                  "With --samples: one offset per channel, added back to its values (default: all 0)");
  // Kept so that --samples can exclude it: the CSV text is made from the doubles, which --samples
  // does not compute.
  CLI::Option* csv = command->add_flag("--csv", options->csv, "Write CSV text instead of float64");
  command->add_flag("--samples", options->samples, "Write the 16-bit samples instead of doubles")
      ->excludes(csv);
  command->add_option("STREAM", options->stream_path, "The packed stream, or - for the standard input")
      ->required()
      ->type_name("FILE");
  command->add_option("OUT", options->output_path, "The values to write, or - for the standard output")
      ->required()
      ->type_name("FILE");
  command->callback([options] { run_decode(*options); });
}

}  // namespace ostrevan::tool
