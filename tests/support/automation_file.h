// SPDX-License-Identifier: MIT
// The test hosts' automation files (the battery's render mode, the JUCE
// console host): orva-host's format without its musical times and ramps,
// one change a line, in time order:
//
//   # time   control    value
//   0        Frequency  0.5
//   1.5s     Resonance  0.7      # seconds, with or without the s
//   96000f   Extended   1        # or frames
//   2        Reset      1        # a press
//
// Frequency and Resonance take 0 to 1, Extended 0 or 1, Reset 1. Plain
// C++17 without exceptions: the JUCE host is built as C++17.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace AutomationFile {

enum class Control : uint32_t { Frequency = 0, Resonance = 1, Extended = 2, Reset = 3 };

struct Change {
  int64_t frame = 0;
  Control control = Control::Frequency;
  float value = 0.0f;
};

// The changes of the file at `path`, their times as frames at `rate` Hz.
// false with "PATH:LINE: what is wrong" (or why the file cannot be read) in
// `error`.
bool Read(const std::string& path, double rate, std::vector<Change>* changes, std::string* error);

const char* Name(Control control);

}  // namespace AutomationFile
