// SPDX-License-Identifier: MIT
#include "progress.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <utility>
#include <vector>

namespace OrvaHost {

namespace {

// The terminal's width on standard error: the terminal's own word, else
// COLUMNS, else the classic 80.
int TerminalColumns() {
  winsize size{};
  if (ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
  if (const char* columns = std::getenv("COLUMNS")) {
    const int value = std::atoi(columns);
    if (value > 0) return value;
  }
  return 80;
}

// The start of each UTF-8 code point of `text`.
std::vector<size_t> CodePoints(const std::string& text) {
  std::vector<size_t> starts;
  for (size_t i = 0; i < text.size(); ++i) {
    if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) starts.push_back(i);
  }
  return starts;
}

// `text` in at most `width` code points: its start and end around "...".
std::string Shorten(const std::string& text, size_t width) {
  const std::vector<size_t> starts = CodePoints(text);
  if (starts.size() <= width) return text;
  if (width <= 3) return std::string(width, '.');
  const size_t keep = width - 3;
  const size_t head = (keep + 1) / 2, tail = keep - head;
  const size_t headEnd = starts[head];
  const size_t tailStart = tail == 0 ? text.size() : starts[starts.size() - tail];
  return text.substr(0, headEnd) + "..." + text.substr(tailStart);
}

}  // namespace

std::string ProgressLine(const std::string& label, int percent, int columns) {
  char figure[8];
  std::snprintf(figure, sizeof figure, "%3d%%", std::clamp(percent, 0, 100));
  const int room = columns - 1;  // the last column would wrap the line
  constexpr int Shortest = 10, Longest = 40;
  constexpr int Fixed = 4 + 4;  // " [" "] " and the figure's 4
  constexpr int ShortestLabel = 12;
  if (room < Shortest + Fixed) return room >= 4 ? std::string(figure) : std::string();
  // The label first gets what is left beside the longest bar, then the bar
  // gives way down to its shortest, then the label is shortened.
  const auto labelWidth = static_cast<int>(CodePoints(label).size());
  int bar = std::min(Longest, room - Fixed - std::min(labelWidth, ShortestLabel));
  bar = std::max(bar, Shortest);
  const int labelRoom = std::max(0, room - Fixed - bar);
  const std::string shown = Shorten(label, static_cast<size_t>(labelRoom));
  const int filled = std::clamp(percent, 0, 100) * bar / 100;
  return shown + " [" + std::string(static_cast<size_t>(filled), '#') +
         std::string(static_cast<size_t>(bar - filled), '.') + "] " + figure;
}

ProgressBar::ProgressBar(std::string label, int64_t total, int32_t sampleRate, bool enabled)
    : label_(std::move(label)),
      total_(total),
      shown_(enabled && isatty(STDERR_FILENO) != 0 && sampleRate > 0 &&
             static_cast<double>(total) >= ShortestSeconds * static_cast<double>(sampleRate)) {}

ProgressBar::~ProgressBar() {
  if (shown_ && drawnPercent_ >= 0) std::fputs("\r\033[K", stderr);
}

void ProgressBar::Update(int64_t done) {
  if (!shown_ || total_ <= 0) return;
  const auto percent = static_cast<int>(done >= total_ ? 100 : (100 * done) / total_);
  if (percent == drawnPercent_) return;  // redraw only when the figure moves
  drawnPercent_ = percent;
  // The line is cleared first, so a terminal made narrower meanwhile keeps
  // no rest of a longer one.
  std::fprintf(stderr, "\r\033[K%s", ProgressLine(label_, percent, TerminalColumns()).c_str());
  std::fflush(stderr);
}

}  // namespace OrvaHost
