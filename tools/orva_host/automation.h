// SPDX-License-Identifier: MIT
// Automation files: control changes at given times, one a line.
//
//   # time    control     value
//   0         Frequency   0.5
//   1.5s      Frequency   0.25     seconds, with or without the s
//   72000f    Resonance   0.6      frames (samples per channel)
//   4         Extended    1        switches take 0 or 1
//   6.25      Reset       1        a press and release of the button
//
// Times are from the start of the file and never negative; seconds become
// the nearest frame at the file's sample rate. Lines must come in time
// order; several changes at one time apply in the order of their lines.
// Control names are the ones the effect registers (Frequency, Resonance,
// Extended, Reset), spelled exactly. `#` starts a comment; blank lines are
// ignored. Sliders take 0 to 1, switches 0 or 1, the button 1.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "plugin_host.h"

namespace OrvaHost {

struct ControlChange {
  int64_t frame;
  const Control* control;  // one of the effect's registrations
  double value;
};

// Parses an automation text; `source` names it in messages. Throws a
// ToolError "SOURCE:LINE: what is wrong" at the first bad line.
std::vector<ControlChange> ParseAutomation(std::string_view text, const std::string& source,
                                           const std::vector<Control>& controls,
                                           int32_t sampleRate);

// Reads and parses the file at `path`.
std::vector<ControlChange> ReadAutomationFile(const std::string& path,
                                              const std::vector<Control>& controls,
                                              int32_t sampleRate);

// The control registered under `name`; throws a ToolError naming the
// controls there are (and the right spelling of a near miss) otherwise.
const Control& FindAutomatableControl(const std::vector<Control>& controls, std::string_view name);

// A value for `control` by the rules above: a finite number, 0 to 1 for a
// slider, 0 or 1 for a switch, 1 for the button. Throws a ToolError that
// says what the control takes. Shared with the command line's --frequency
// and --resonance, so both take the same values.
double ParseControlValue(const Control& control, std::string_view text);

}  // namespace OrvaHost
