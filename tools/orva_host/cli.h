// SPDX-License-Identifier: MIT
// The command line: what each subcommand takes, and the help texts.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace OrvaHost {

struct RenderOptions {
  std::string input, output;
  std::string frequency, resonance;  // as typed; the control's own rules check them
  bool extended = false;
  std::string automation;
  double bpm = 0.0;  // the tempo for bars and beats; 0: the track's BPM tag
  int32_t beatsPerBar = 4;
  double rampStepMs = 0.0;  // a ramp's changes this far apart; 0: one every block
  int32_t block = 512;
  std::string format, subtype;
  double headroomDb = 0.0;  // a clean gain of -headroomDb before the file is written
  bool tpdfDither = false;  // triangular dither before PCM samples are rounded
  uint32_t ditherSeed = 1;  // the dither generator's seed
  bool force = false;       // replace a read-only OUT
  bool strict = false;      // a cut-short input is an error, not a warning
  bool quiet = false;       // no summary on standard output, no progress bar
};

struct ResponseOptions {
  std::vector<std::string> frequencies;  // as typed; empty: the default positions
  std::string resonance;
  bool extended = false;
  int32_t rate = 44100;
  std::string plot, csv;  // csv "-" is standard output
  int32_t points = 400;
  std::vector<double> extraFrequencies;
  bool force = false;
};

struct GenerateOptions {
  std::string output;
  double seconds = 12.0;
  int32_t rate = 44100;
  bool force = false;
};

struct Command {
  enum class Kind { Help, Version, Render, Info, Response, Generate };
  Kind kind = Kind::Help;
  std::string helpTopic;  // with Kind::Help: a command's name, or empty for the overview
  std::string plugin;     // empty: DefaultPluginPath()
  RenderOptions render;
  ResponseOptions response;
  GenerateOptions generate;
};

// Throws a UsageError for anything it cannot make sense of; its message
// names the command when one was recognised (see UsageError::command).
// Values of the effect's controls are only checked once the plug-in is
// loaded, against the controls it registers.
Command ParseCommandLine(int argc, char** argv);

// The overview (`topic` empty) or one command's help; `defaultPlugin` is
// shown as --plugin's default.
std::string HelpText(const std::string& topic, const std::string& defaultPlugin);

// The knob positions response measures when none is given.
inline const std::vector<std::string> DefaultResponseKnobs = {"0.1", "0.25", "0.5", "0.75", "0.9"};

}  // namespace OrvaHost
