// The dispatch table and the choice of its row: one row per instruction set
// in the sets' order, and in test-support builds the row that
// OSTREVAN_FORCE_PATH names, a name this processor cannot run refused before
// any of its code runs.
#include "codec/coding_paths.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <set>
#include <string>

#include "codec/instruction_sets.h"

namespace ostrevan::test {
namespace {

using detail::CodingPath;

TEST(CodingPaths, OneRowPerSetInTheSetsOrderAndTheRunnableOnesFirst) {
  const auto built = detail::built_coding_paths();
  std::set<std::string> names;
  for (std::size_t row = 0; row < built.size(); ++row) {
    EXPECT_EQ(static_cast<std::size_t>(built[row]->set), row) << built[row]->name;
    EXPECT_TRUE(names.insert(built[row]->name).second) << built[row]->name << " is named twice";
  }
  const auto runnable = detail::coding_paths();
  ASSERT_EQ(runnable.size(), static_cast<std::size_t>(detail::best_instruction_set()) + 1);
  for (std::size_t row = 0; row < runnable.size(); ++row) EXPECT_EQ(runnable[row], built[row]);
}

#if OSTREVAN_TEST_SUPPORT
void set_forced_path(const char* name) {
#ifdef _WIN32
  _putenv_s("OSTREVAN_FORCE_PATH", name);
#else
  if (name[0] == '\0')
    unsetenv("OSTREVAN_FORCE_PATH");
  else
    setenv("OSTREVAN_FORCE_PATH", name, 1);
#endif
}

// Restores the environment when a test ends, however it ends.
struct ForcedPath {
  explicit ForcedPath(const char* name) { set_forced_path(name); }
  ~ForcedPath() { set_forced_path(""); }
};

TEST(ForcedCodingPath, EachRunnablePathByNameAndTheRichestWhenNoneOrAnEmptyNameIsGiven) {
  for (const CodingPath* path : detail::coding_paths()) {
    const ForcedPath forced(path->name);
    EXPECT_EQ(&detail::chosen_coding_path(), path) << path->name;
  }
  EXPECT_EQ(&detail::chosen_coding_path(), detail::coding_paths().back());
  const ForcedPath empty("");
  EXPECT_EQ(&detail::chosen_coding_path(), detail::coding_paths().back());
}

#if GTEST_HAS_DEATH_TEST && !defined(_WIN32)
TEST(ForcedCodingPathDeathTest, AnUnknownNameOrAPathThisProcessorLacksEndsTheProcessWithAMessage) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  {
    const ForcedPath forced("avx9");
    EXPECT_EXIT(detail::chosen_coding_path(), testing::ExitedWithCode(EXIT_FAILURE),
                "OSTREVAN_FORCE_PATH=avx9: no such coding path; this processor runs: portable");
  }
  const auto built = detail::built_coding_paths();
  for (std::size_t row = detail::coding_paths().size(); row < built.size(); ++row) {
    const ForcedPath forced(built[row]->name);
    EXPECT_EXIT(detail::chosen_coding_path(), testing::ExitedWithCode(EXIT_FAILURE),
                "this processor lacks its instructions")
        << built[row]->name;
  }
}
#endif
#endif

}  // namespace
}  // namespace ostrevan::test
