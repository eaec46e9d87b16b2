// Each subcommand of the ostrevan command adds its options and the work it
// does to the application. The work runs while the command line is parsed and
// reports failure by throwing InputError or CommandError.
#pragma once

#include <CLI/CLI.hpp>

namespace ostrevan::tool {

void add_inspect_command(CLI::App& app);
void add_encode_command(CLI::App& app);
void add_decode_command(CLI::App& app);
void add_stat_command(CLI::App& app);
void add_pack_command(CLI::App& app);
void add_unpack_command(CLI::App& app);
void add_verify_command(CLI::App& app);
void add_info_command(CLI::App& app);

}  // namespace ostrevan::tool
