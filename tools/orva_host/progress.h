// The progress bar render draws on standard error: only when standard error
// is a terminal and the work is long enough to wait for, so logs, pipes and
// scripts see nothing.
#pragma once

#include <cstdint>
#include <string>

namespace OrvaHost {

class ProgressBar {
 public:
  // Files shorter than this render before a bar would mean anything.
  static constexpr double ShortestSeconds = 5.0;

  // `total` frames at `sampleRate`; shown only when stderr is a terminal
  // and the file lasts ShortestSeconds or more.
  ProgressBar(std::string label, int64_t total, int32_t sampleRate);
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

}  // namespace OrvaHost
