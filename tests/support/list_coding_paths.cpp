// Prints the names of the coding paths this processor can run, one a line,
// plainest first; with --all, every path this build has. A test script runs
// its tests once for each (OSTREVAN_FORCE_PATH=name) and reports the rest of
// --all as skipped.
#include <cstdio>
#include <cstring>

#include "codec/coding_paths.h"

int main(int argc, char** argv) {
  using ostrevan::detail::CodingPath;
  const bool every_path = argc == 2 && std::strcmp(argv[1], "--all") == 0;
  if (argc > 1 && !every_path) {
    std::fprintf(stderr, "usage: list_coding_paths [--all]\n");
    return 2;
  }
  const auto paths = every_path ? ostrevan::detail::built_coding_paths() : ostrevan::detail::coding_paths();
  for (const CodingPath* path : paths) std::printf("%s\n", path->name);
  return 0;
}
