// A progress bar on stderr for long runs. It appears only when stderr is a
// terminal and the run has taken more than a second, so that short runs and
// logs stay clean.
#pragma once

#include <chrono>
#include <cstdint>

namespace ostrevan::tool {

class ProgressBar {
 public:
  explicit ProgressBar(std::uint64_t total);
  ~ProgressBar();  // erases the bar if it was drawn
  ProgressBar(const ProgressBar&) = delete;
  ProgressBar& operator=(const ProgressBar&) = delete;

  void update(std::uint64_t done);

 private:
  using Clock = std::chrono::steady_clock;
  std::uint64_t total_;
  bool on_terminal_;
  bool drawn_ = false;
  Clock::time_point start_;
  Clock::time_point last_drawn_;
};

}  // namespace ostrevan::tool
