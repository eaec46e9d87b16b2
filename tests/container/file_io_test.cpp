// The file layer: sources that give back exactly the file's bytes however
// they are asked for, and a replacing file that publishes only a whole file
// and leaves the old one as it was after any failure.
#include "container/file_io.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <random>
#include <thread>

#include "support/bytes.h"

namespace ostrevan::container {
namespace {

namespace fs = std::filesystem;
using test::Bytes;

// Each test works in a directory of its own, named from the process id and the test's name, so
// tests run at once in separate processes do not see each other's files. The checks for leftover
// temporaries rely on this, since they list the whole directory.
class FileLayerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    directory_ =
        fs::temp_directory_path() / ("ostrevan-file-io-" + std::to_string(::getpid()) + "-" +
                                     ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // What an earlier run with the same process id left behind would show up in other_names as a
    // leftover, so it goes first.
    fs::remove_all(directory_);
    fs::create_directories(directory_);
  }
  void TearDown() override { fs::remove_all(directory_); }

  fs::path directory_;
};

// The seed fixes the bytes, as std::mt19937 gives the same sequence everywhere; the cast keeps the
// low eight bits of each number.
Bytes random_bytes(std::size_t count, unsigned seed) {
  std::mt19937 random(seed);
  Bytes bytes(count);
  for (auto& byte : bytes) byte = static_cast<std::uint8_t>(random());
  return bytes;
}

void put_file(const fs::path& path, const Bytes& bytes) {
  // The stream is a temporary, closed at the end of this statement, so the bytes are in the file
  // before the caller goes on.
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::ssize(bytes));
}

// A file that cannot be opened gives an empty result rather than an error.
Bytes file_bytes(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(file), {});
}

// Every name in the directory but the ones given: a temporary left behind.
std::vector<std::string> other_names(const fs::path& directory, const std::vector<std::string>& expected) {
  std::vector<std::string> others;
  for (const auto& entry : fs::directory_iterator(directory)) {
    const std::string name = entry.path().filename().string();
    if (std::find(expected.begin(), expected.end(), name) == expected.end()) others.push_back(name);
  }
  return others;
}

// Reads the whole source in pieces of the given sizes, in turn.
Bytes read_in_pieces(FileSource& source, const std::vector<std::size_t>& pieces) {
  Bytes all;
  // Only a read shorter than its piece ends the loop, so a source that returns less than asked
  // before its end gives a short result and fails the caller's comparison. At least one piece size
  // must be above zero, or no read could ever fall short.
  for (std::size_t i = 0;; ++i) {
    Bytes piece(pieces[i % pieces.size()]);
    const std::size_t got = source.read(piece);
    all.insert(all.end(), piece.begin(), piece.begin() + static_cast<std::ptrdiff_t>(got));
    if (got < piece.size()) return all;
  }
}

// Pieces below, at and above the read-ahead buffer, so that reads both come
// from the buffer and bypass it, and straddle its ends.
const std::vector<std::size_t> kPieces = {1, 2, 4, 65535, 3, 65536, 7, 200000, 13, 131071};

TEST_F(FileLayerTest, ReadsAFileInPiecesOfAnySizeAndSeeks) {
  // One round of kPieces asks for 462,172 bytes. Two rounds leave 75,659, the next five pieces
  // take 65,545 of them, and the request for 65,536 then finds 10,114 and ends the reading.
  const Bytes bytes = random_bytes(1'000'003, 1);
  put_file(directory_ / "in", bytes);
  FileSource source((directory_ / "in").string());
  ASSERT_EQ(source.size(), bytes.size());
  EXPECT_EQ(read_in_pieces(source, kPieces), bytes);
  EXPECT_EQ(source.position(), bytes.size());

  // The source stands at its end here, so the first seek goes backwards. The last offset leaves 4
  // of the 10 bytes asked for.
  for (const std::uint64_t offset : {std::uint64_t{0}, std::uint64_t{65537}, std::uint64_t{999'999}}) {
    source.seek(offset);
    Bytes piece(10);
    const std::size_t got = source.read(piece);
    ASSERT_EQ(got, std::min<std::size_t>(10, bytes.size() - offset));
    EXPECT_TRUE(std::equal(piece.begin(), piece.begin() + static_cast<std::ptrdiff_t>(got),
                           bytes.begin() + static_cast<std::ptrdiff_t>(offset)));
  }
  Bytes at(5);
  // Three bytes remain from offset 1,000,000 of 1,000,003, so only the first three places of the
  // buffer are compared.
  EXPECT_EQ(source.read_at(1'000'000, at), 3u);
  EXPECT_TRUE(std::equal(at.begin(), at.begin() + 3, bytes.end() - 3));
}

TEST_F(FileLayerTest, ReadsADescriptorFromWhereItStands) {
  const Bytes bytes = random_bytes(70'000, 2);
  put_file(directory_ / "in", bytes);
  const int descriptor = ::open((directory_ / "in").c_str(), O_RDONLY);
  // The source must count from here and not from the file's start: 69,000 bytes remain of the
  // 70,000.
  ASSERT_EQ(::lseek(descriptor, 1000, SEEK_SET), 1000);
  {
    FileSource source(descriptor, "the standard input", false);
    EXPECT_EQ(source.size(), bytes.size() - 1000);
    EXPECT_EQ(read_in_pieces(source, {3, 40000}), Bytes(bytes.begin() + 1000, bytes.end()));
  }
  // The inner scope has destroyed the source by now. F_GETFD gives 0 for an open descriptor
  // without the close-on-exec flag and -1 for a closed one.
  EXPECT_EQ(::fcntl(descriptor, F_GETFD), 0) << "a borrowed descriptor stays open";
  ::close(descriptor);
}

TEST_F(FileLayerTest, ReadsAPipeAsItsBytesArrive) {
  const Bytes bytes = random_bytes(300'001, 3);
  int ends[2];
  ASSERT_EQ(::pipe(ends), 0);
  // The writer needs its own thread: a pipe holds far less than 300,001 bytes by default, so
  // writing them all before reading would block for good.
  std::thread writer([&] {
    for (std::size_t done = 0; done < bytes.size();) {
      // The sizes run 1, 2, 4, 8 and so on, then vary up to 5,000, so what arrives rarely matches
      // what the reader asks for. Adding the count that write returns carries on correctly after a
      // partial write.
      const std::size_t piece = std::min<std::size_t>(bytes.size() - done, 1 + done % 5000);
      done += static_cast<std::size_t>(::write(ends[1], bytes.data() + done, piece));
    }
    ::close(ends[1]);
  });
  FileSource source(ends[0], "a pipe", true);
  EXPECT_FALSE(source.size());
  EXPECT_EQ(read_in_pieces(source, kPieces), bytes);
  writer.join();
}

TEST_F(FileLayerTest, ASinkRefusesEveryWriteAfterAFailedOne) {
  // On Linux this device fails each write with ENOSPC, which gives a full disk without filling
  // one.
  const int descriptor = ::open("/dev/full", O_WRONLY);
  if (descriptor < 0) GTEST_SKIP() << "no /dev/full";
  FileSink sink(descriptor, "/dev/full");
  sink.write(Bytes(100));  // waits in the buffer
  try {
    sink.flush();
    FAIL() << "a write to a full device succeeded";
  } catch (const FileError& error) {
    EXPECT_EQ(error.error_number(), ENOSPC);
    EXPECT_EQ(std::string(error.what()), "cannot write /dev/full: " + error.why());
  }
  EXPECT_TRUE(sink.failed());
  // A single byte would fit in the buffer, so this throw comes from the remembered failure and not
  // from a new attempt on the device.
  EXPECT_THROW(sink.write(Bytes(1)), FileError);
  EXPECT_THROW(sink.flush(), FileError);
  ::close(descriptor);
}

TEST_F(FileLayerTest, AReplacingFileAppearsOnlyWhenWhole) {
  const fs::path target = directory_ / "out.osr";
  put_file(target, Bytes{1, 2, 3});
  fs::permissions(target, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  // The link's target is relative, so it has to be resolved from the link's own directory.
  fs::create_symlink("out.osr", directory_ / "link.osr");
  const Bytes bytes = random_bytes(2'500'000, 4);
  {
    ReplacingFile file((directory_ / "link.osr").string());
    file.write(std::span(bytes).first(10));
    file.write(std::span(bytes).subspan(10, 1'200'000));
    file.write(std::span(bytes).subspan(1'200'010));
    EXPECT_EQ(file_bytes(target), (Bytes{1, 2, 3})) << "replaced before commit";
    // The one extra name is the temporary, which sits beside the target that the link leads to.
    EXPECT_EQ(other_names(directory_, {"out.osr", "link.osr"}).size(), 1u);
    file.commit();
  }
  EXPECT_EQ(file_bytes(target), bytes);
  EXPECT_TRUE(fs::is_symlink(directory_ / "link.osr")) << "the link was replaced by a file";
  EXPECT_EQ(fs::status(target).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  EXPECT_TRUE(other_names(directory_, {"out.osr", "link.osr"}).empty());

  {
    ReplacingFile file(target.string());
    file.write(Bytes{9});
  }  // neither committed nor discarded: a failed run
  EXPECT_EQ(file_bytes(target), bytes);
  EXPECT_TRUE(other_names(directory_, {"out.osr", "link.osr"}).empty());
}

// A confirmation that fails (the command's report that cannot be written),
// by returning false or by throwing, takes the new file back out: the old one
// returns where the rename was an exchange, and a file that had no older one
// is removed.
TEST_F(FileLayerTest, AFailedConfirmationTakesTheFileBack) {
  const Bytes old = random_bytes(3000, 7);
  for (const bool replaces : {true, false})
    for (const bool throws : {true, false}) {
      SCOPED_TRACE(replaces ? "replacing a file" : "a new file");
      SCOPED_TRACE(throws ? "the confirmation throws" : "the confirmation returns false");
      const fs::path target = directory_ / "out.osr";
      // Every pass starts without a target, whatever the pass before it left.
      fs::remove(target);
      if (replaces) put_file(target, old);
      // This object lives to the end of the pass, so the checks below see what commit itself
      // undid, before the destructor has run.
      ReplacingFile file(target.string());
      file.write(random_bytes(5000, 8));
      bool confirmed_in_place = false;
      const auto confirm = [&] {
        // The new file has 5,000 bytes and the old one 3,000, so the size tells which of them
        // stands at the target while the confirmation runs.
        confirmed_in_place = fs::file_size(target) == 5000;
        if (throws) throw std::runtime_error("the report could not be written");
        return false;
      };
      if (throws)
        EXPECT_THROW(file.commit(confirm), std::runtime_error);
      else
        EXPECT_FALSE(file.commit(confirm));
      EXPECT_TRUE(confirmed_in_place) << "confirmed before the new file was in place";
      if (replaces)
        EXPECT_EQ(file_bytes(target), old);
      else
        EXPECT_FALSE(fs::exists(target));
      EXPECT_TRUE(
          other_names(directory_, replaces ? std::vector<std::string>{"out.osr"} : std::vector<std::string>{})
              .empty());
    }
}

TEST_F(FileLayerTest, RefusesTargetsThatCannotBeReplaced) {
  fs::create_directory(directory_ / "folder");
  put_file(directory_ / "read-only", Bytes{1});
  fs::permissions(directory_ / "read-only", fs::perms::owner_read);
  fs::create_symlink("nothing", directory_ / "dangling");
  // A null why means that only the error number is compared, not the wording.
  const struct {
    const char* name;
    int error_number;
    const char* why;
  } cases[] = {
      {"folder", EISDIR, "it exists and is not a regular file"},
      {"folder/", EISDIR, "it names a directory"},
      {"read-only", EACCES, "it is read-only"},
      {"dangling", ENOENT, "it is a symbolic link to a file that does not exist"},
      {"missing/out", ENOENT, nullptr},
  };
  for (const auto& refused : cases) {
    SCOPED_TRACE(refused.name);
    try {
      ReplacingFile file((directory_ / refused.name).string());
      // Unlike FAIL, this does not return from the test, so the remaining rows still run.
      ADD_FAILURE() << "accepted";
    } catch (const FileError& error) {
      EXPECT_EQ(error.error_number(), refused.error_number);
      if (refused.why) {
        EXPECT_EQ(error.why(), refused.why);
      }
    }
  }
  EXPECT_EQ(file_bytes(directory_ / "read-only"), Bytes{1});
  EXPECT_TRUE(other_names(directory_, {"folder", "read-only", "dangling"}).empty());
}

// A file size limit stops the writes part of the way: the error comes from
// the write that crossed it or from commit, every later call repeats it, the
// temporary is gone at once and the old file is untouched.
TEST_F(FileLayerTest, AFailedWriteLeavesTheOldFileAndNoTemporary) {
  const fs::path target = directory_ / "out.osr";
  const Bytes old = random_bytes(5000, 5);
  put_file(target, old);
  const Bytes bytes = random_bytes(3'000'000, 6);
  // The small piece reaches the limit after many calls that succeed, the large one within a single
  // call. Both divide 3,000,000 evenly, so subspan never asks for more than is left.
  for (const std::size_t piece : {std::size_t{1000}, std::size_t{3'000'000}}) {
    SCOPED_TRACE(piece);
    rlimit previous{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &previous), 0);
    // By default SIGXFSZ ends the process. With the signal ignored, the write that crosses the
    // limit fails with EFBIG instead.
    const auto previous_handler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit limited = previous;
    // Only the soft limit is lowered, because an unprivileged process could not raise the hard
    // limit again afterwards.
    limited.rlim_cur = 1'500'000;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limited), 0);
    int failures = 0;
    {
      ReplacingFile file(target.string());
      try {
        for (std::size_t done = 0; done < bytes.size(); done += piece)
          file.write(std::span(bytes).subspan(done, piece));
        file.commit();
      } catch (const FileError& error) {
        ++failures;
        EXPECT_EQ(error.error_number(), EFBIG);
        // The file object is still alive in this handler, so the temporary must have been removed
        // by the failure itself and not by the destructor.
        EXPECT_TRUE(other_names(directory_, {"out.osr"}).empty()) << "the temporary outlived the failure";
      }
      EXPECT_THROW(file.write(Bytes(1)), FileError);
      EXPECT_THROW(file.commit(), FileError);
    }
    // The limit and the signal handler belong to the whole process, so both are put back before
    // later passes and tests write their own files.
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &previous), 0);
    std::signal(SIGXFSZ, previous_handler);
    // Without this count, a run in which the limit never took effect would skip the checks in the
    // handler unnoticed.
    EXPECT_EQ(failures, 1);
    EXPECT_EQ(file_bytes(target), old);
    EXPECT_TRUE(other_names(directory_, {"out.osr"}).empty());
  }
}

}  // namespace
}  // namespace ostrevan::container
