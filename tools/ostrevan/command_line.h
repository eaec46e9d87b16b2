// Options that several subcommands share, and the checks that tie them to
// the counts.
#pragma once

#include <CLI/CLI.hpp>
#include <cstdint>
#include <string>
#include <vector>

namespace ostrevan::tool {

// The counts of a block. The stream format carries them as signed 16-bit
// integers, so the command accepts 1..32767 for each.
// The options hold them as int so that an out-of-range count gets the
// range in its message rather than a failed conversion.
struct BlockCounts {
  int channel_count = 0;
  int frame_count = 0;
  std::int16_t channels() const { return static_cast<std::int16_t>(channel_count); }
  std::int16_t frames() const { return static_cast<std::int16_t>(frame_count); }
  std::size_t codes() const {
    return static_cast<std::size_t>(channel_count) * static_cast<std::size_t>(frame_count);
  }
};

inline constexpr int kLargestCount = 32767;

// "1 byte", "2 bytes"
std::string counted(std::size_t count, const std::string& noun);
// "2 channels x 3 frames"
std::string describe(BlockCounts counts);

// A count of 1..32767 in decimal digits; every option that takes a count uses it.
CLI::Option* add_count_option(CLI::App& command, const std::string& names, int& count,
                              const std::string& description);
void add_channels_option(CLI::App& command, int& channel_count);
CLI::Option* add_frames_option(CLI::App& command, int& frame_count, const std::string& description);

// A comma-separated list in one argument, such as --offsets 10,-5.
void add_list_option(CLI::App& command, const std::string& name, std::string& list,
                     const std::string& description);

// One offset per channel: the listed ones, or zeros when the list is empty.
// Throws CommandError for a list of the wrong length or an item that is not
// a 16-bit integer.
std::vector<std::int16_t> channel_offsets(const std::string& list, int channel_count);

// One scale per channel: the listed ones, each rounded once to single
// precision, or ones when the list is empty.
std::vector<float> channel_scales(const std::string& list, int channel_count);

// One name per channel, each at most `longest` bytes, or none when the list
// is empty.
std::vector<std::string> channel_names(const std::string& list, int channel_count, std::size_t longest);

}  // namespace ostrevan::tool
