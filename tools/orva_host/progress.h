// SPDX-License-Identifier: MIT
// The progress bar render draws on standard error: only when standard error
// is a terminal and the work is long enough to wait for, so logs, pipes and
// scripts see nothing. It fits the terminal's width, read again at each
// redraw (a long file name is shortened in the middle), so it never wraps
// onto a new line.
#pragma once

#include <cstdint>
#include <string>

namespace OrvaHost {

class ProgressBar {
 public:
  // Files shorter than this render before a bar would mean anything.
  static constexpr double ShortestSeconds = 5.0;

  // `total` frames at `sampleRate`; shown only when `enabled`, stderr is a
  // terminal and the file lasts ShortestSeconds or more.
  ProgressBar(std::string label, int64_t total, int32_t sampleRate, bool enabled = true);
  ~ProgressBar();  // clears the bar's line
  ProgressBar(const ProgressBar&) = delete;
  ProgressBar& operator=(const ProgressBar&) = delete;

  void Update(int64_t done);

 private:
  std::string label_;
  int64_t total_;
  bool shown_;
  int drawnPercent_ = -1;
};

// One line of the bar, at most `columns - 1` characters wide (a terminal
// wraps a line that fills its last column): "LABEL [####....]  42%", the
// bar between 10 and 40 wide and LABEL shortened in the middle with "..."
// when it does not fit; in a very narrow terminal the percentage alone.
// Characters are counted as UTF-8 code points, and a name is never cut
// inside one.
std::string ProgressLine(const std::string& label, int percent, int columns);

}  // namespace OrvaHost
