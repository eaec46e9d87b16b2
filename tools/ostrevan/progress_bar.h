// A progress bar on stderr for long runs. It appears only when stderr is a
// terminal and the run has taken more than a second, so that short runs and
// logs stay clean.
#pragma once

#include <chrono>
#include <cstdint>

namespace ostrevan::tool {

// What the bar counts, for the rate it shows.
enum class ProgressUnit { frames, bytes };

// The bar shows the share done, the rate and the time left.
class ProgressBar {
 public:
  // `total` 0 (an input of unknown length) shows no bar.
  explicit ProgressBar(std::uint64_t total, ProgressUnit unit = ProgressUnit::frames);
  ~ProgressBar();  // erases the bar if it was drawn
  ProgressBar(const ProgressBar&) = delete;
  ProgressBar& operator=(const ProgressBar&) = delete;

  void update(std::uint64_t done);

 private:
  using Clock = std::chrono::steady_clock;
  std::uint64_t total_;
  ProgressUnit unit_;
  bool on_terminal_;
  bool drawn_ = false;
  Clock::time_point start_;
  Clock::time_point last_drawn_;
};

}  // namespace ostrevan::tool
