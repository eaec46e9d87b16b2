// The stack that each exported function uses, measured, against the figures
// include/ostrevan.h gives hosts, one for compressing, one for decompressing
// and one for decompressing to samples: a host sizes its threads' stacks by
// them.
// The stack below the caller is filled with a pattern, the function runs on
// it, and the deepest byte that no longer holds the pattern is how far the
// call reached. Each decoder of the dispatch table is measured too, since the
// one that runs depends on the processor.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <random>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "codec/coding_paths.h"
#include "codec/packed_stream.h"
#include "support/bytes.h"
#include "support/loaded_c_interface.h"
#include "support/loaded_library.h"
#include "support/random_blocks.h"
#include "support/recording.h"

namespace ostrevan::test {
namespace {

constexpr std::size_t kPaintedBytes = 256 * 1024;
// The painter's and the scanner's own frames, which are not measured.
constexpr std::size_t kOwnFrame = 512;
constexpr unsigned char kPaint = 0xA5;

volatile unsigned char* below(volatile unsigned char* at, std::size_t distance) {
  return reinterpret_cast<volatile unsigned char*>(reinterpret_cast<std::uintptr_t>(at) - distance);
}

// Fills the stack below this call, which lies where the next call's will.
[[gnu::noinline]] void paint_stack() {
  volatile unsigned char here = 0;
  for (std::size_t distance = kOwnFrame; distance < kPaintedBytes; ++distance)
    *below(&here, distance) = kPaint;
}

// How far below this call's place a call made since paint_stack wrote.
[[gnu::noinline]] std::size_t deepest_write() {
  volatile unsigned char here = 0;
  for (std::size_t distance = kPaintedBytes - 1; distance >= kOwnFrame; --distance)
    if (*below(&here, distance) != kPaint) return distance;
  return 0;
}

// The stack `work` uses, measured on a thread of its own, whose stack is all
// there to be painted.
std::size_t stack_used_by(const std::function<void()>& work) {
  std::size_t used = 0;
  std::thread([&] {
    paint_stack();
    work();
    used = deepest_write();
  }).join();
  return used;
}

// The figures the header states: "at most N KiB for compressing, at most
// M KiB for decompressing and at most S KiB for decompressing to samples", in
// bytes.
struct StatedFigures {
  std::size_t compress;
  std::size_t decompress;
  std::size_t decompress_samples;
};

StatedFigures stated_figures() {
  std::ifstream header(OSTREVAN_PUBLIC_HEADER);
  std::stringstream text;
  text << header.rdbuf();
  const std::string comment = std::regex_replace(text.str(), std::regex(R"(\s*\n\s*\*\s*)"), " ");
  std::smatch figures;
  if (!std::regex_search(
          comment, figures,
          std::regex(R"(at most (\d+) KiB for compressing, at most (\d+) KiB for decompressing )"
                     R"(and at most (\d+) KiB for decompressing to samples)")))
    return {0, 0, 0};
  return {std::stoul(figures[1]) * 1024, std::stoul(figures[2]) * 1024, std::stoul(figures[3]) * 1024};
}

// Whether the library runs a plainer path than this processor's best, forced
// by OSTREVAN_FORCE_PATH (as the test command does, path by path).
bool forced_to_a_plainer_path() {
  const char* forced = std::getenv("OSTREVAN_FORCE_PATH");
  return forced != nullptr && forced[0] != '\0' &&
         std::strcmp(forced, detail::coding_paths().back()->name) != 0;
}

// A figure is true when the measured use is at most the figure and not so
// far below it that the figure says little: within 2 KiB, which covers the
// rounding up and what the builds for different processors differ by. A
// plainer path uses less, so then only the bound holds.
void expect_stated(std::size_t used, std::size_t stated, const std::string& what) {
  EXPECT_LE(used, stated) << what << " used " << used << " bytes of stack";
  if (forced_to_a_plainer_path()) return;
  EXPECT_GT(used + 2048, stated) << what << " used " << used << " bytes of stack, well below the figure";
}

struct Streams {
  std::vector<std::int16_t> samples;
  Bytes recording;  // nearly all nibbles and one-byte extensions
  Bytes noisy;      // every form
};

constexpr std::int16_t kChannels = kRecordingChannels;
constexpr std::int16_t kFrames = 4 * kRecordingFramesPerSecond;

Bytes packed(const std::vector<std::int16_t>& samples) {
  Bytes stream(compress_capacity(kChannels, kFrames));
  const std::vector<std::int16_t> offsets(kChannels, 0);
  stream.resize(compress(kChannels, kFrames, offsets.data(), samples.data(), stream.data()) - 1);
  return stream;
}

Streams streams() {
  std::mt19937 random(77);
  Streams s{load_recording_excerpt(), {}, {}};
  s.recording = packed(s.samples);
  s.noisy = packed(random_block(random, kChannels, kFrames).samples);
  return s;
}

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif

TEST(StackUse, IsWhatTheHeaderStates) {
  if (kSanitized) GTEST_SKIP() << "a sanitizer's frames are not the library's";
  const StatedFigures stated = stated_figures();
  ASSERT_NE(stated.compress, 0u) << "no stack figures found in " << OSTREVAN_PUBLIC_HEADER;
  const Streams s = streams();
  const LoadedLibrary plain;  // Ostrevan.dll on Windows
  const LoadedCInterface c;   // every function of the header
  ASSERT_TRUE(plain.compress && plain.decompress && c.compress_checked && c.decompress_values &&
              c.decompress_samples);

  std::vector<std::uint8_t> out(compress_capacity(kChannels, kFrames));
  const std::vector<std::int16_t> offsets(kChannels, 0);
  std::int32_t length = 0;
  std::size_t stream_size = 0;
  const std::size_t compressing =
      std::max(stack_used_by([&] {
                 plain.compress(kChannels, kFrames, &length, offsets.data(), s.samples.data(), out.data());
               }),
               stack_used_by([&] {
                 c.compress_checked(kChannels, kFrames, s.samples.data(), s.samples.size(), 1, kChannels,
                                    offsets.data(), offsets.size(), out.data(), out.size(), &stream_size);
               }));
  expect_stated(compressing, stated.compress, "compressing");

  const std::vector<float> scales(kChannels, 0.5f);
  std::vector<double> values((kChannels + 1) * kFrames);
  std::vector<short> samples(s.samples.size());
  std::size_t decompressing = 0;
  std::size_t decompressing_to_samples = 0;
  for (const Bytes* stream : {&s.recording, &s.noisy}) {
    decompressing =
        std::max({decompressing, stack_used_by([&] {
                    plain.decompress(stream->data(), kFrames, kChannels, values.data(), scales.data());
                  }),
                  stack_used_by([&] {
                    c.decompress_values(kChannels, kFrames, stream->data(), stream->size(), scales.data(),
                                        scales.size(), values.data(), values.size(), 1);
                  })});
    decompressing_to_samples =
        std::max(decompressing_to_samples, stack_used_by([&] {
                   c.decompress_samples(kChannels, kFrames, stream->data(), stream->size(), offsets.data(),
                                        offsets.size(), samples.data(), samples.size(), 1, kChannels);
                 }));
    for (const detail::CodingPath* path : detail::coding_paths()) {
      const std::size_t used = stack_used_by([&] {
        detail::decompress_using(*path, stream->data(), kFrames, kChannels, values.data(), scales.data());
      });
      EXPECT_LE(used, stated.decompress) << path->name << " decoder used " << used << " bytes of stack";
      std::printf("%s decoder: %zu bytes of stack\n", path->name, used);
    }
  }
  // The figure is the AVX2 decoder's, which uses the most, and the AVX-512
  // decoder's, which shares its readers; a processor without AVX2 can only
  // check the bound.
  if (detail::best_instruction_set() >= detail::InstructionSet::avx2) {
    expect_stated(decompressing, stated.decompress, "decompressing");
    expect_stated(decompressing_to_samples, stated.decompress_samples, "decompressing to samples");
  } else {
    EXPECT_LE(decompressing, stated.decompress);
    EXPECT_LE(decompressing_to_samples, stated.decompress_samples);
  }
}

}  // namespace
}  // namespace ostrevan::test
