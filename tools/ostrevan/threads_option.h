// --threads N for the subcommands that spread blocks over threads.
#pragma once

#include <CLI/CLI.hpp>

namespace ostrevan::tool {

inline constexpr int kMostThreads = 256;

// The machine's hardware threads, 1 to kMostThreads.
int default_thread_count();

void add_threads_option(CLI::App& command, int& threads);

}  // namespace ostrevan::tool
