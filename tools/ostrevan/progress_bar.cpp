#include "progress_bar.h"

#include <unistd.h>

#include <cstdio>
#include <string>

namespace ostrevan::tool {
namespace {

constexpr auto kQuietTime = std::chrono::seconds(1);
constexpr auto kRedrawInterval = std::chrono::milliseconds(100);
constexpr int kWidth = 40;

}  // namespace

ProgressBar::ProgressBar(std::uint64_t total)
    : total_(total), on_terminal_(::isatty(STDERR_FILENO) == 1), start_(Clock::now()) {}

ProgressBar::~ProgressBar() {
  if (drawn_) std::fprintf(stderr, "\r%*s\r", kWidth + 8, "");
}

void ProgressBar::update(std::uint64_t done) {
  if (!on_terminal_ || total_ == 0) return;
  const Clock::time_point now = Clock::now();
  if (now - start_ < kQuietTime || (drawn_ && now - last_drawn_ < kRedrawInterval)) return;
  const auto filled = static_cast<int>(kWidth * done / total_);
  std::fprintf(stderr, "\r[%s%s] %3d%%", std::string(filled, '#').c_str(),
               std::string(kWidth - filled, '.').c_str(), static_cast<int>(100 * done / total_));
  drawn_ = true;
  last_drawn_ = now;
}

}  // namespace ostrevan::tool
