// The command line: what each subcommand takes, and the help text.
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
  int32_t block = 512;
  std::string format, subtype;
};

struct ResponseOptions {
  std::vector<std::string> frequencies;  // as typed; empty: the default positions
  std::string resonance;
  bool extended = false;
  int32_t rate = 44100;
  std::string plot, csv;
  int32_t points = 400;
  std::vector<double> extraFrequencies;
};

struct GenerateOptions {
  std::string output;
  double seconds = 12.0;
  int32_t rate = 44100;
};

struct Command {
  enum class Kind { Help, Render, Info, Response, Generate };
  Kind kind = Kind::Help;
  std::string plugin;  // empty: DefaultPluginPath()
  RenderOptions render;
  ResponseOptions response;
  GenerateOptions generate;
};

// Throws a UsageError for anything it cannot make sense of. Values of the
// effect's controls are only checked once the plug-in is loaded, against
// the controls it registers.
Command ParseCommandLine(int argc, char** argv);

// The full help, with the automation format; `defaultPlugin` is shown as
// --plugin's default.
std::string HelpText(const std::string& defaultPlugin);

// The knob positions response measures when none is given.
inline const std::vector<std::string> DefaultResponseKnobs = {"0.1", "0.25", "0.5", "0.75", "0.9"};

}  // namespace OrvaHost
