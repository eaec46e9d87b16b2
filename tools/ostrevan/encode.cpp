// ostrevan encode: one block of interleaved 16-bit samples to a packed stream.
#include <cstdio>
#include <memory>

#include "codec/packed_stream.h"
#include "command_line.h"
#include "files.h"
#include "little_endian.h"
#include "output_target.h"
#include "subcommands.h"
#include "tool_error.h"

namespace ostrevan::tool {
namespace {

// Packs one block of 16-bit samples held entirely in memory. add_encode_command binds the command
// line to an EncodeOptions, and its callback hands that to run_encode once the subcommand is
// parsed. There the input is read whole, checked against the counts, converted to the machine's
// byte order and compressed before the output is opened.
struct EncodeOptions {
  BlockCounts counts;
  std::string offsets;
  std::string input_path;
  std::string output_path;
};

void run_encode(const EncodeOptions& options) {
  const BlockCounts counts = options.counts;
  const std::vector<std::int16_t> offsets = channel_offsets(options.offsets, counts.channel_count);
  InputFile input_file(options.input_path, InputKind::file_or_stream);
  const std::vector<std::uint8_t> input = input_file.read_to_end();
  // The size must match exactly, because read_samples copies as many bytes as the samples need
  // without looking at the input's length. With 4 channels and 100 frames that is 400 codes, so
  // 800 bytes.
  const std::size_t block_bytes = kSampleBytes * counts.codes();
  if (input.size() != block_bytes)
    throw InputError(input_file.name() + " holds " + std::to_string(input.size()) + " bytes, but " +
                     describe(counts) + " of 16-bit samples are " + std::to_string(block_bytes) + " bytes");
  std::vector<std::int16_t> samples(counts.codes());
  read_samples(input, samples);

  // compress gets only a pointer to its output and no size, so the buffer has to be made large
  // enough beforehand, for the same counts.
  std::vector<std::uint8_t> packed(compress_capacity(counts.channels(), counts.frames()));
  const std::size_t reported_length =
      compress(counts.channels(), counts.frames(), offsets.data(), samples.data(), packed.data());
  // The reported length counts one byte past the stream that the encoder never
  // writes; the file holds the stream, which is all that a decoder reads.
  const std::size_t stream_size = reported_length - 1;
  // Opened only now, so that a wrong offset list, a short input or a failed compression ends the
  // run before there is any output to undo.
  OutputTarget output(options.output_path, {input_file.identity()}, OutputForm::binary);
  output.write(std::span(packed.data(), stream_size));
  const std::string report = "reported length " + std::to_string(reported_length) + ": " + output.name() +
                             " holds the " + std::to_string(stream_size) + " bytes of the stream\n";
  // The report goes where the stream does not.
  if (output.is_standard_output()) {
    std::fputs(report.c_str(), stderr);
    output.commit();
  } else {
    output.commit(report);
  }
}

}  // namespace

void add_encode_command(CLI::App& app) {
  // Shared because the callback runs during parsing, after this function has returned. The
  // lambda's copy keeps alive the fields that the options below write into.
  auto options = std::make_shared<EncodeOptions>();
  CLI::App* command = app.add_subcommand("encode", "Pack one block of 16-bit samples into a stream");
  command->footer(
      "IN holds exactly K x F interleaved little-endian 16-bit samples: frame after frame, one\n"
      "sample per channel in each. The command packs them as the library's compress does and prints\n"
      "the reported length. OUT receives the stream: the reported length less one, since the length\n"
      "counts one byte beyond the stream that the encoder never writes.");
  add_channels_option(*command, options->counts.channel_count);
  add_frames_option(*command, options->counts.frame_count, "Frames in the block, F")->required();
  add_list_option(*command, "-o,--offsets", options->offsets,
                  "One offset per channel, subtracted from its samples, e.g. 10,-5 (default: all 0)");
  command->add_option("IN", options->input_path, "The samples, or - for the standard input")
      ->required()
      ->type_name("FILE");
  command->add_option("OUT", options->output_path, "The stream to write, or - for the standard output")
      ->required()
      ->type_name("FILE");
  command->callback([options] { run_encode(*options); });
}

}  // namespace ostrevan::tool
