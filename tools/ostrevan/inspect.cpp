// ostrevan inspect: a stream listed code by code, then what it is made of.
#include <array>
#include <cstdio>
#include <memory>

#include "canonical_form.h"
#include "command_line.h"
#include "files.h"
#include "stream_walk.h"
#include "subcommands.h"
#include "tool_error.h"

namespace ostrevan::tool {
namespace {

struct InspectOptions {
  BlockCounts counts;
  bool summary_only = false;
  std::string stream_path;
};

// codes is indexed by the numeric value of a Form, so those values must stay below kForms.size().
struct FormTally {
  std::array<std::size_t, kForms.size()> codes{};
  std::size_t non_canonical = 0;
};

// The column widths match the format string in print_code; change both together.
constexpr const char* kListingHeader =
    "  offset channel  frame  nibble  form        ext at  extension  difference   value\n";

void print_code(const Code& code, const std::optional<std::string>& note) {
  // A code without extension bytes gets a blank under "ext at" instead of an offset.
  const bool escaped = !code.extension.empty();
  // The temporary strings live until the printf call is complete, so the pointers from c_str()
  // stay valid while it runs.
  std::printf("%8zu %7d %6d  %s %X    %-10s  %6s  %-9s  %10d  %6d%s%s\n", code.code_byte_offset, code.channel,
              code.frame, code.high_nibble ? "hi" : "lo", static_cast<unsigned>(code.nibble),
              std::string(form_name(code.form)).c_str(),
              escaped ? std::to_string(code.extension_offset).c_str() : "", hex_bytes(code.extension).c_str(),
              code.difference, code.running_value, note ? "  " : "", note ? note->c_str() : "");
}

// whole must not be 0. For example, 3 of 8 gives 37.5.
double percent(std::size_t part, std::size_t whole) { return 100.0 * static_cast<double>(part) / whole; }

// run_inspect calls this only after a walk without a shortfall, so the tally covers the whole
// block that the counts describe.
void print_summary(const InspectOptions& options, std::size_t stream_size, const Walk& walk,
                   const FormTally& tally) {
  const std::size_t codes = options.counts.codes();
  std::printf("codes          %zu (%s), %zu non-canonical\n", codes, describe(options.counts).c_str(),
              tally.non_canonical);
  // bytes_used includes the extension bytes, so the code bytes are the difference: 10 used with 3
  // of extension leaves 7.
  std::printf("bytes used     %zu: %s, %s\n", walk.bytes_used,
              counted(walk.bytes_used - walk.extension_bytes, "code byte").c_str(),
              counted(walk.extension_bytes, "extension byte").c_str());
  std::printf("forms         ");
  // The last form in kForms ends the line and the others are followed by a comma, so the output
  // adapts when a form is added.
  for (const Form form : kForms) {
    const std::size_t count = tally.codes[static_cast<std::size_t>(form)];
    std::printf(" %s %zu (%.1f%%)%s", std::string(form_name(form)).c_str(), count, percent(count, codes),
                form == kForms.back() ? "\n" : ",");
  }
  // The subtraction below cannot wrap, since a stream too short for its codes has already thrown.
  // A stream of 12 bytes whose codes use 10 is reported as 2 bytes more.
  if (stream_size == walk.bytes_used)
    std::printf("stream length  %zu bytes, as many as the codes need\n", stream_size);
  else
    std::printf("stream length  %zu bytes: %s more than the codes need, which a decoder never reads\n",
                stream_size, counted(stream_size - walk.bytes_used, "byte").c_str());
}

void run_inspect(const InspectOptions& options) {
  InputFile stream_file(options.stream_path, InputKind::file_or_stream);
  // The whole stream is read before the heading is printed, so an input that cannot be read leaves
  // no empty listing.
  const std::vector<std::uint8_t> stream = stream_file.read_to_end();
  if (!options.summary_only) std::printf("%s", kListingHeader);
  FormTally tally;
  // One pass both lists and tallies. The note is worked out even for --summary, because the
  // summary counts the non-canonical codes.
  const Walk walk = walk_stream(stream, options.counts, [&](const Code& code) {
    ++tally.codes[static_cast<std::size_t>(code.form)];
    const std::optional<std::string> note = non_canonical_note(code);
    if (note) ++tally.non_canonical;
    if (!options.summary_only) print_code(code, note);
  });
  // The listing stops at the last code that fitted, and no summary follows, since its shares would
  // be of codes that were never read.
  if (walk.shortfall) {
    std::fflush(stdout);  // the codes that fitted come before the message
    throw InputError(describe_shortfall(stream_file.name(), stream.size(), options.counts, *walk.shortfall));
  }
  if (!options.summary_only) std::printf("\n");
  print_summary(options, stream.size(), walk, tally);
}

}  // namespace

void add_inspect_command(CLI::App& app) {
  // Shared with the callback, which runs during parsing, when this function has already returned.
  auto options = std::make_shared<InspectOptions>();
  CLI::App* command = app.add_subcommand("inspect", "List a packed stream code by code");
  command->footer(
      "Each line is one code: the offset of its code byte, its channel and frame (from 0), its\n"
      "nibble (hi or lo half of the code byte), its form, its extension bytes after the offset where\n"
      "they start, its difference and the running value after it. Forms that the encoder never\n"
      "writes are marked non-canonical. A summary follows: bytes used, the share of each form, and\n"
      "whether the stream is longer than its codes. A stream too short for its counts lists the\n"
      "codes that fit and then fails, naming the code, channel and frame where it ran out.");
  add_channels_option(*command, options->counts.channel_count);
  // There is no default block length here, unlike in pack, so the user has to give one.
  add_frames_option(*command, options->counts.frame_count, "Frames in a block, F")->required();
  command->add_flag("--summary", options->summary_only, "Print the summary only, not the codes");
  command->add_option("STREAM", options->stream_path, "The packed stream, or - for the standard input")
      ->required()
      ->type_name("FILE");
  command->callback([options] { run_inspect(*options); });
}

}  // namespace ostrevan::tool
