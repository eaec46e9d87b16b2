#include "codec/coding_paths.h"

#include <algorithm>
#include <array>

#if OSTREVAN_TEST_SUPPORT
#include <cstdio>
#include <cstdlib>
#include <cstring>
#endif

namespace ostrevan::detail {
namespace {

// clang-format off
constexpr std::array kCodingPaths = {
    &kPortablePath,
#if OSTREVAN_X86
    &kSse2Path,
    &kSsse3Path,
    &kAvx2Path,
    &kAvx512Path,
#endif
#if OSTREVAN_VBMI_ROW
    &kAvx512VbmiPath,
#endif
};
// clang-format on

// Rows are in the order of the sets, one per set (their contents are in the
// sets' own files, so the tests check this).
const CodingPath& best_row() noexcept {
  return *kCodingPaths[static_cast<std::size_t>(best_instruction_set())];
}

#if OSTREVAN_TEST_SUPPORT
// Read on every call: the library keeps no state, and test-support builds
// may pay a look-up in the environment.
const CodingPath& forced_row(const char* name) noexcept {
  for (const CodingPath* path : coding_paths())
    if (std::strcmp(path->name, name) == 0) return *path;
  const bool known = std::any_of(kCodingPaths.begin(), kCodingPaths.end(),
                                 [&](const CodingPath* path) { return std::strcmp(path->name, name) == 0; });
  // One write for the whole line, since several threads may get here at
  // once; then the process ends before any row runs: never an illegal
  // instruction, and nothing that exit() would run on other threads' behalf.
  char message[256];
  int length = std::snprintf(message, sizeof message,
                             "ostrevan: OSTREVAN_FORCE_PATH=%.40s: %s; this processor runs:", name,
                             known ? "this processor lacks its instructions" : "no such coding path");
  for (const CodingPath* path : coding_paths())
    length +=
        std::snprintf(message + length, sizeof message - static_cast<std::size_t>(length), " %s", path->name);
  std::fprintf(stderr, "%s\n", message);
  std::_Exit(EXIT_FAILURE);
}
#endif

}  // namespace

std::span<const CodingPath* const> coding_paths() noexcept {
  return std::span(kCodingPaths).first(static_cast<std::size_t>(best_instruction_set()) + 1);
}

std::span<const CodingPath* const> built_coding_paths() noexcept { return kCodingPaths; }

const CodingPath& chosen_coding_path() noexcept {
#if OSTREVAN_TEST_SUPPORT
  const char* forced = std::getenv("OSTREVAN_FORCE_PATH");
  if (forced != nullptr && forced[0] != '\0') return forced_row(forced);
#endif
  return best_row();
}

}  // namespace ostrevan::detail
