// ostrevan: inspect, encode, decode and measure packed sample streams from
// the shell, on the library's C++ API.
#include <CLI/CLI.hpp>
#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif
#include <cstdio>
#include <new>

#include "files.h"
#include "subcommands.h"
#include "tool_error.h"

namespace {

constexpr const char* kExitStatusNote =
    "Exit status: 0 on success; 1 when a file is missing, unreadable or unwritable, or does not fit\n"
    "the counts; 2 when the command line is wrong; 3 when the codec fails its own check (stat), a\n"
    "fault of this program to report.";

int fail(const char* message, int status) {
  std::fprintf(stderr, "ostrevan: %s\n", message);
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace ostrevan::tool;
  occupy_closed_standard_descriptors();
#ifdef _WIN32
  // Samples and streams are bytes: no CR LF for LF, no end of file at ^Z, in
  // the standard streams and in every file the command opens.
  _setmode(_fileno(stdin), _O_BINARY);
  _setmode(_fileno(stdout), _O_BINARY);
  _fmode = _O_BINARY;
#endif
  CLI::App app(
      "Inspects, encodes, decodes and measures Ostrevan packed sample streams, and packs\n"
      "whole recordings into recording files of checked blocks.",
      "ostrevan");
  app.set_version_flag("--version", "ostrevan " OSTREVAN_VERSION);
  app.require_subcommand(1);
  app.failure_message([](const CLI::App*, const CLI::Error& error) {
    return "ostrevan: " + std::string(error.what()) + " (see --help)\n";
  });
  add_inspect_command(app);
  add_encode_command(app);
  add_decode_command(app);
  add_stat_command(app);
  add_pack_command(app);
  add_unpack_command(app);
  add_verify_command(app);
  add_info_command(app);
  app.footer(kExitStatusNote);
  for (CLI::App* command : app.get_subcommands({}))
    command->footer(command->get_footer() + "\n\n" + kExitStatusNote);

  try {
    try {
      app.parse(argc, argv);
    } catch (const CLI::ParseError& error) {
      if (app.exit(error) != 0) return kExitBadCommand;
      // --help and --version: a success only once their text is written.
    }
    // A listing or report that did not reach its reader is a failed run.
    flush_standard_output();
  } catch (const CommandError& error) {
    return fail(error.what(), kExitBadCommand);
  } catch (const InputError& error) {
    return fail(error.what(), kExitBadInput);
  } catch (const CodecFault& error) {
    return fail(("the codec failed its own check: " + std::string(error.what())).c_str(), kExitCodecFault);
  } catch (const std::bad_alloc&) {
    return fail("not enough memory for blocks of these counts", kExitBadInput);
  } catch (const std::exception& error) {
    return fail(error.what(), kExitBadInput);
  }
  return 0;
}
