#include "progress.h"

#include <unistd.h>

#include <cstdio>
#include <utility>

namespace OrvaHost {

ProgressBar::ProgressBar(std::string label, int64_t total, int32_t sampleRate)
    : label_(std::move(label)),
      total_(total),
      shown_(isatty(STDERR_FILENO) != 0 && sampleRate > 0 &&
             static_cast<double>(total) >= ShortestSeconds * static_cast<double>(sampleRate)) {}

ProgressBar::~ProgressBar() {
  if (shown_ && drawnPercent_ >= 0) std::fputs("\r\033[K", stderr);
}

void ProgressBar::Update(int64_t done) {
  if (!shown_ || total_ <= 0) return;
  const auto percent = static_cast<int>(done >= total_ ? 100 : (100 * done) / total_);
  if (percent == drawnPercent_) return;  // redraw only when the figure moves
  drawnPercent_ = percent;
  constexpr int Width = 40;
  char bar[Width + 1];
  const int filled = percent * Width / 100;
  for (int i = 0; i < Width; ++i) bar[i] = i < filled ? '#' : '.';
  bar[Width] = '\0';
  std::fprintf(stderr, "\r%s [%s] %3d%%", label_.c_str(), bar, percent);
  std::fflush(stderr);
}

}  // namespace OrvaHost
