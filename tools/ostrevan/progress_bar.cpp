/*
 * Redraws a single line on stderr in place, starting with a carriage return and printing no
 * newline, until the destructor blanks it out. Callers pass update the running total, not an
 * increment; a call that comes too early or too soon after the last drawing returns without
 * output.
 */
#include "progress_bar.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <string>

namespace ostrevan::tool {
namespace {

constexpr auto kQuietTime = std::chrono::seconds(1);
constexpr auto kRedrawInterval = std::chrono::milliseconds(100);
constexpr int kWidth = 40;
constexpr int kTextWidth = 40;  // after the bar: share, rate and time left

}  // namespace

ProgressBar::ProgressBar(std::uint64_t total, ProgressUnit unit)
    : total_(total), unit_(unit), on_terminal_(::isatty(STDERR_FILENO) == 1), start_(Clock::now()) {}

ProgressBar::~ProgressBar() {
  if (drawn_) std::fprintf(stderr, "\r%*s\r", kWidth + 2 + kTextWidth, "");
}

void ProgressBar::update(std::uint64_t done) {
  if (!on_terminal_ || total_ == 0) return;
  const Clock::time_point now = Clock::now();
  if (now - start_ < kQuietTime || (drawn_ && now - last_drawn_ < kRedrawInterval)) return;
  // Without this cap, a count past total_ would wrap total_ - done and make kWidth - filled
  // negative. With 50 of 200 done, filled is 10 and 30 dots follow.
  done = std::min(done, total_);
  const auto filled = static_cast<int>(kWidth * done / total_);
  const double seconds = std::chrono::duration<double>(now - start_).count();
  const double rate = static_cast<double>(done) / seconds;
  const double left = rate > 0 ? static_cast<double>(total_ - done) / rate : 0;
  std::fprintf(stderr, "\r[%s%s] %3d%% %8.1f %s %5.0f s left ", std::string(filled, '#').c_str(),
               std::string(kWidth - filled, '.').c_str(), static_cast<int>(100 * done / total_), rate / 1e6,
               unit_ == ProgressUnit::bytes ? "MB/s" : "M frames/s", left);
  drawn_ = true;
  last_drawn_ = now;
}

}  // namespace ostrevan::tool
