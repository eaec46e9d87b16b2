/*
 * Offers the thread count option, with a default that depends on the machine and is held within
 * the permitted range.
 */
#include "threads_option.h"

#include <algorithm>
#include <thread>

#include "command_line.h"

namespace ostrevan::tool {

int default_thread_count() {
  // hardware_concurrency may return 0 when it cannot tell; the clamp makes that 1.
  return std::clamp(static_cast<int>(std::thread::hardware_concurrency()), 1, kMostThreads);
}

void add_threads_option(CLI::App& command, int& threads) {
  // Set first, because the help text below quotes it.
  threads = default_thread_count();
  add_count_option(command, "-j,--threads", threads,
                   "Workers to spread the blocks over, 1 to " + std::to_string(kMostThreads) +
                       " (default: one per hardware thread, here " + std::to_string(threads) +
                       "), beside one thread that reads ahead of them; the output is the same for any "
                       "number")
      ->check(CLI::Range(1, kMostThreads));
}

}  // namespace ostrevan::tool
