// SPDX-License-Identifier: MIT
// Automation files: control changes at given times, one a line.
//
//   # time    control     value
//   0         Frequency   0.5
//   1.5s      Frequency   0.25           seconds, with or without the s
//   72000f    Resonance   0.6            frames (samples per channel)
//   1:04.5    Frequency   0.3            minutes and seconds
//   17:1:0    Frequency   0.2            bar 17, beat 1, no sixteenths
//   33:1:0    Frequency   0.5  ramp      a straight line from the last value
//   4         Extended    1              switches take 0 or 1
//   6.25      Reset       1              a press and release of the button
//
// In a file of bars and beats (or with --bpm), a minutes-and-seconds time
// whose seconds are one digit (5:1) may be meant as bar 5, beat 1: it is
// read as minutes and seconds, and a note (an error when strict) says so.
//
// Times are from the start of the file and never negative; seconds become
// the nearest frame at the file's sample rate. Bars and beats count from
// 1:1:0 at the start of the file, at a tempo (--bpm or the track's BPM
// tag) and a number of beats to the bar; a sixteenth is a quarter of a
// beat. Lines must come in time order; several changes at one time apply
// in the order of their lines. Control names are the ones the effect
// registers (Frequency, Resonance, Extended, Reset), spelled exactly. `#`
// starts a comment; blank lines are ignored. Sliders take 0 to 1, switches
// 0 or 1, the button 1.
//
// A slider's line ending in `ramp` moves the knob in a straight line (in
// knob value) from where it was last set, by an earlier line, a Reset (which
// returns the sliders to their defaults) or the start, to the line's value
// at the line's time. The ramp is sent as separate changes: one at every
// multiple of the block size inside it, or every `rampStepFrames`, and the
// last at the line's own time.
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
  int line = 0;  // of the automation file it comes from; 0: the command line
};

// What an automation file's times and ramps are measured against.
struct AutomationSetup {
  int32_t sampleRate = 44100;
  double bpm = 0.0;       // the tempo bars and beats count at; 0: none known
  std::string bpmSource;  // where it comes from, for messages: "--bpm", "the BPM tag of x"
  int32_t beatsPerBar = 4;
  int32_t blockFrames = 512;         // a ramp sends a value at every multiple of this ...
  int64_t rampStepFrames = 0;        // ... or, when above 0, every this many frames
  std::vector<ControlChange> start;  // the values set at frame 0 before the file's lines
  bool bpmGiven = false;             // --bpm was given: the file is meant in bars and beats
  bool strict = false;               // a time that reads two ways is an error, not a note
};

struct Automation {
  std::vector<ControlChange> changes;  // in the order they apply
  bool usesBars = false;               // some time was given in bars and beats
  size_t ramps = 0;
  // "SOURCE:LINE: how a time was read", for times that read two ways.
  std::vector<std::string> notes;
};

// Parses an automation text; `source` names it in messages. Throws a
// ToolError "SOURCE:LINE: what is wrong" at the first bad line.
Automation ParseAutomation(std::string_view text, const std::string& source,
                           const std::vector<Control>& controls, const AutomationSetup& setup);

// Reads and parses the file at `path`.
Automation ReadAutomationFile(const std::string& path, const std::vector<Control>& controls,
                              const AutomationSetup& setup);

// The control registered under `name`; throws a ToolError naming the
// controls there are (and the right spelling of a near miss, in another
// case or a letter or two off) otherwise.
const Control& FindAutomatableControl(const std::vector<Control>& controls, std::string_view name);

// A value for `control` by the rules above: a finite number, 0 to 1 for a
// slider, 0 or 1 for a switch, 1 for the button. Throws a ToolError that
// says what the control takes. Shared with the command line's --frequency
// and --resonance, so both take the same values.
double ParseControlValue(const Control& control, std::string_view text);

}  // namespace OrvaHost
