#include "command_line.h"

#include <algorithm>
#include <charconv>
#include <limits>
#include <system_error>

#include "printable_text.h"
#include "tool_error.h"

namespace ostrevan::tool {
namespace {

// The items of a comma-separated list, one per channel.
std::vector<std::string> split_list(const std::string& option, const std::string& list, int channel_count) {
  std::vector<std::string> items(1);
  for (const char c : list) {
    if (c == ',')
      items.emplace_back();
    else
      items.back() += c;
  }
  if (items.size() != static_cast<std::size_t>(channel_count))
    throw CommandError(option + " lists " + counted(items.size(), "value") + ", but there " +
                       (channel_count == 1 ? "is " : "are ") +
                       counted(static_cast<std::size_t>(channel_count), "channel"));
  return items;
}

// Parses all of `text` as a T; false if anything is left over or out of range.
template <typename T>
bool parse_whole(const std::string& text, T& value) {
  const char* end = text.data() + text.size();
  const auto [stop, error] = std::from_chars(text.data(), end, value);
  return error == std::errc{} && stop == end;
}

}  // namespace

std::string counted(std::size_t count, const std::string& noun) {
  return std::to_string(count) + " " + noun + (count == 1 ? "" : "s");
}

std::string describe(BlockCounts counts) {
  return counted(static_cast<std::size_t>(counts.channel_count), "channel") + " x " +
         counted(static_cast<std::size_t>(counts.frame_count), "frame");
}

CLI::Option* add_count_option(CLI::App& command, const std::string& names, int& count,
                              const std::string& description) {
  const std::string range = "1 to " + std::to_string(kLargestCount);
  // CLI11 reads integers as C does, so 010 would be 8 and 0x10 16. The
  // transform lets through decimal digits only, without leading zeros, which
  // every reading takes as the same number.
  const CLI::Validator decimal_count(
      [range](std::string& text) -> std::string {
        const std::size_t first_kept = std::min(text.find_first_not_of('0'), text.size() - 1);
        int value = 0;
        const bool digits_only = !text.empty() && text.find_first_not_of("0123456789") == std::string::npos;
        if (!digits_only || !parse_whole(text.substr(first_kept), value) || value < 1 ||
            value > kLargestCount)
          return "Value " + text + " not in range " + range;
        text.erase(0, first_kept);
        return {};
      },
      "INT in [1 - " + std::to_string(kLargestCount) + "]", "DECIMAL COUNT");
  return command.add_option(names, count, description)->transform(decimal_count);
}

void add_channels_option(CLI::App& command, int& channel_count) {
  add_count_option(command, "-k,--channels", channel_count, "Channels in a block, K")->required();
}

CLI::Option* add_frames_option(CLI::App& command, int& frame_count, const std::string& description) {
  return add_count_option(command, "-f,--frames", frame_count, description);
}

void add_list_option(CLI::App& command, const std::string& name, std::string& list,
                     const std::string& description) {
  // One argument, split at commas by the subcommand, so that the list never
  // swallows the file names after it.
  command.add_option(name, list, description)->type_name("LIST");
}

std::vector<std::int16_t> channel_offsets(const std::string& list, int channel_count) {
  if (list.empty()) return std::vector<std::int16_t>(static_cast<std::size_t>(channel_count), 0);
  std::vector<std::int16_t> offsets;
  for (const std::string& item : split_list("--offsets", list, channel_count)) {
    std::int16_t offset = 0;
    if (!parse_whole(item, offset))
      throw CommandError("--offsets: '" + item + "' is not an integer in -32768..32767");
    offsets.push_back(offset);
  }
  return offsets;
}

std::vector<float> channel_scales(const std::string& list, int channel_count) {
  if (list.empty()) return std::vector<float>(static_cast<std::size_t>(channel_count), 1.0f);
  std::vector<float> scales;
  for (const std::string& item : split_list("--scales", list, channel_count)) {
    // from_chars rounds the decimal once, straight to single precision, as
    // a host's float literal would be; a detour through double could round
    // twice and land one unit off.
    float scale = 0;
    if (!parse_whole(item, scale)) throw CommandError("--scales: '" + item + "' is not a number");
    scales.push_back(scale);
  }
  return scales;
}

std::vector<std::string> channel_names(const std::string& list, int channel_count, std::size_t longest) {
  if (list.empty()) return {};
  std::vector<std::string> names = split_list("--names", list, channel_count);
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (!container::is_utf8(names[i]))
      throw CommandError("--names: name " + std::to_string(i + 1) + " ('" + printable(names[i]) +
                         "') is not UTF-8");
    if (names[i].size() > longest)
      throw CommandError("--names: '" + names[i] + "' is longer than " + std::to_string(longest) + " bytes");
  }
  return names;
}

}  // namespace ostrevan::tool
