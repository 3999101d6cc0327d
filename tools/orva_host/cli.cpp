#include "cli.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>

#include "errors.h"

namespace OrvaHost {

namespace {

struct OptionRule {
  const char* name;
  bool takesValue;
  bool repeatable;
};

constexpr OptionRule Rules[] = {
    {"plugin", true, false},     {"frequency", true, true},  {"resonance", true, false},
    {"extended", false, false},  {"automation", true, false}, {"block", true, false},
    {"format", true, false},     {"subtype", true, false},   {"rate", true, false},
    {"plot", true, false},       {"csv", true, false},       {"points", true, false},
    {"at", true, true},          {"seconds", true, false},
};

const OptionRule* RuleFor(const std::string& name) {
  for (const OptionRule& r : Rules) {
    if (name == r.name) return &r;
  }
  return nullptr;
}

struct Option {
  std::string name, value;
};

int32_t ParseInteger(const Option& o, int32_t lowest, int32_t highest) {
  int32_t value = 0;
  const char* end = o.value.data() + o.value.size();
  const auto [stop, error] = std::from_chars(o.value.data(), end, value);
  if (o.value.empty() || error != std::errc() || stop != end || value < lowest || value > highest) {
    throw UsageError("--" + o.name + " takes a whole number from " + std::to_string(lowest) +
                     " to " + std::to_string(highest) + ", not '" + o.value + "'");
  }
  return value;
}

double ParseReal(const std::string& name, const std::string& text, double lowest, double highest) {
  double value = 0.0;
  const char* end = text.data() + text.size();
  const auto [stop, error] = std::from_chars(text.data(), end, value);
  if (text.empty() || error != std::errc() || stop != end || !std::isfinite(value) ||
      value < lowest || value > highest) {
    char range[96];
    std::snprintf(range, sizeof range, " takes a number from %g to %g, not '", lowest, highest);
    throw UsageError("--" + name + range + text + "'");
  }
  return value;
}

// "0.25,0.5" and "0.25" alike.
std::vector<std::string> List(const std::string& text) {
  std::vector<std::string> items;
  size_t start = 0;
  for (;;) {
    const size_t comma = text.find(',', start);
    items.push_back(text.substr(start, comma - start));
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  return items;
}

void Allow(const std::vector<Option>& options, const std::string& command,
           std::initializer_list<const char*> allowed) {
  for (const Option& o : options) {
    if (std::none_of(allowed.begin(), allowed.end(), [&](const char* a) { return o.name == a; })) {
      throw UsageError(command + " takes no --" + o.name);
    }
  }
}

void ExpectPositional(const std::vector<std::string>& positional, size_t count,
                      const std::string& command, const char* shape) {
  if (positional.size() - 1 != count) {
    throw UsageError(command + " takes " + shape + (positional.size() - 1 < count ? "" : " only"));
  }
}

}  // namespace

Command ParseCommandLine(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  Command command;
  if ((!args.empty() && args[0] == "help") ||
      std::any_of(args.begin(), args.end(),
                  [](const std::string& a) { return a == "--help" || a == "-h"; })) {
    return command;
  }

  std::vector<std::string> positional;
  std::vector<Option> options;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--") {
      positional.insert(positional.end(), args.begin() + static_cast<std::ptrdiff_t>(i) + 1, args.end());
      break;
    }
    if (a.size() > 1 && a[0] == '-') {
      const size_t equals = a.find('=');
      const std::string name = a.starts_with("--") ? a.substr(2, equals == std::string::npos ? equals : equals - 2) : "";
      const OptionRule* rule = RuleFor(name);
      if (rule == nullptr) throw UsageError("unknown option " + a.substr(0, equals));
      Option o{name, ""};
      if (equals != std::string::npos) {
        if (!rule->takesValue) throw UsageError("--" + name + " takes no value");
        o.value = a.substr(equals + 1);
      } else if (rule->takesValue) {
        if (i + 1 >= args.size()) throw UsageError("--" + name + " needs a value");
        o.value = args[++i];
      }
      if (!rule->repeatable &&
          std::any_of(options.begin(), options.end(), [&](const Option& x) { return x.name == name; })) {
        throw UsageError("--" + name + " is given twice");
      }
      options.push_back(o);
    } else {
      positional.push_back(a);
    }
  }

  // --plugin belongs to every subcommand.
  for (auto it = options.begin(); it != options.end();) {
    if (it->name == "plugin") {
      if (it->value.empty()) throw UsageError("--plugin needs a file name");
      command.plugin = it->value;
      it = options.erase(it);
    } else {
      ++it;
    }
  }

  if (positional.empty()) throw UsageError("no command given (render, info, response or generate)");
  const std::string& name = positional[0];
  if (name == "render") {
    command.kind = Command::Kind::Render;
    ExpectPositional(positional, 2, name, "an input and an output file: render IN OUT");
    Allow(options, name, {"frequency", "resonance", "extended", "automation", "block", "format", "subtype"});
    RenderOptions& r = command.render;
    r.input = positional[1];
    r.output = positional[2];
    for (const Option& o : options) {
      if (o.name == "frequency") r.frequency = o.value;
      if (o.name == "resonance") r.resonance = o.value;
      if (o.name == "extended") r.extended = true;
      if (o.name == "automation") r.automation = o.value;
      if (o.name == "block") r.block = ParseInteger(o, 1, 1 << 20);
      if (o.name == "format") r.format = o.value;
      if (o.name == "subtype") r.subtype = o.value;
    }
    if (std::count_if(options.begin(), options.end(),
                      [](const Option& o) { return o.name == "frequency"; }) > 1) {
      throw UsageError("render takes one --frequency: use --automation to move the knob");
    }
  } else if (name == "info") {
    command.kind = Command::Kind::Info;
    ExpectPositional(positional, 0, name, "no file names");
    Allow(options, name, {});
  } else if (name == "response") {
    command.kind = Command::Kind::Response;
    ExpectPositional(positional, 0, name, "no file names (the plot goes to --plot FILE.png)");
    Allow(options, name, {"frequency", "resonance", "extended", "rate", "plot", "csv", "points", "at"});
    ResponseOptions& r = command.response;
    for (const Option& o : options) {
      if (o.name == "frequency") {
        for (const std::string& v : List(o.value)) r.frequencies.push_back(v);
      }
      if (o.name == "resonance") r.resonance = o.value;
      if (o.name == "extended") r.extended = true;
      if (o.name == "rate") r.rate = ParseInteger(o, 8000, 768000);
      if (o.name == "plot") r.plot = o.value;
      if (o.name == "csv") r.csv = o.value;
      if (o.name == "points") r.points = ParseInteger(o, 2, 100000);
    }
    for (const Option& o : options) {
      if (o.name != "at") continue;
      for (const std::string& v : List(o.value)) {
        r.extraFrequencies.push_back(ParseReal("at", v, 0.001, 0.5 * r.rate));
      }
    }
    if (r.plot.empty() && r.csv.empty()) throw UsageError("response needs --plot FILE.png, --csv FILE or both");
  } else if (name == "generate") {
    command.kind = Command::Kind::Generate;
    ExpectPositional(positional, 1, name, "an output file: generate OUT");
    Allow(options, name, {"seconds", "rate"});
    GenerateOptions& g = command.generate;
    g.output = positional[1];
    for (const Option& o : options) {
      if (o.name == "seconds") g.seconds = ParseReal("seconds", o.value, 0.0, 3600.0);
      if (o.name == "rate") g.rate = ParseInteger(o, 8000, 768000);
    }
  } else {
    throw UsageError("unknown command '" + name + "' (render, info, response or generate)");
  }
  return command;
}

std::string HelpText(const std::string& defaultPlugin) {
  return R"(orva-host: the ORVA Filter plug-in binary, run outside the DJ host.

It loads the plug-in's native library with dlopen and reaches it only
through DllGetClassObject and the effect's slot table, as the DJ host
loads the DLL, so what you hear and see is what the shipped binary does.

Usage:
  orva-host render IN OUT [--frequency V] [--resonance V] [--extended]
                   [--automation FILE] [--block N] [--format F] [--subtype S]
  orva-host info
  orva-host response [--frequency V ...] [--resonance V] [--extended]
                     [--rate R] [--plot FILE.png] [--csv FILE] [--points N] [--at HZ ...]
  orva-host generate OUT [--seconds S] [--rate R]
  orva-host --help

  --plugin PATH   the plug-in library to run, before or after the command
                  (default: )" + defaultPlugin + R"()

render IN OUT
  Filters IN, any file libsndfile reads (WAV, AIFF, FLAC, Ogg, ...), through
  the plug-in at IN's own sample rate and writes OUT in IN's format and
  sub-type. A mono file is filtered as both channels and written as mono;
  files of more than two channels are refused.
    --frequency V      the Frequency knob at the start, 0 to 1 (0.5, open, by default)
    --resonance V      the Resonance knob at the start, 0 to 1 (0 by default)
    --extended         the Extended range switch on from the start
    --automation FILE  control changes over time, in the format below
    --block N          frames per ProcessBlock call, 1 to 1048576 (512); every
                       change still lands on its own frame
    --format F         write another format: wav, aiff, flac, ogg, caf, w64, rf64, au
    --subtype S        write another sub-type: pcm8, pcm16, pcm24, pcm32, float,
                       double, ulaw, alaw, vorbis, opus
  OUT's name does not choose its format. Integer formats clip at full scale.
  OUT is written beside itself under a temporary name and renamed when it is
  complete: after any error there is no OUT (an old OUT stays as it was).
  A progress bar shows on standard error when that is a terminal and the
  file lasts 5 seconds or more.

info
  The plug-in's description, its controls (kind, id, name, short name,
  default), its status text and the sizes of its skin.

response
  Measures the magnitude response of the plug-in binary: once the controls
  have settled, an impulse through it and the exact Fourier transform of
  what comes out. Plots it in dB over a log-frequency axis with gnuplot (on
  Debian: apt-get install gnuplot-nox), one curve per knob position, each
  named by the status text the plug-in shows for it.
    --frequency V      a Frequency knob position to measure, 0 to 1; repeat it
                       or give a list (0.25,0.5); default 0.1,0.25,0.5,0.75,0.9
    --resonance V      the Resonance knob, 0 to 1 (0)
    --extended         the Extended range
    --rate R           the sample rate in Hz (44100)
    --plot FILE.png    the plot
    --csv FILE         the figures: frequency_hz, then the dB of each curve
    --points N         log-spaced frequencies to measure (400)
    --at HZ            measure at this frequency too; repeat it or give a list
  At least one of --plot and --csv.

generate OUT
  Writes a drum-and-chords loop at 124 BPM as a 16-bit stereo WAV, the
  demo's source.
    --seconds S        its length (12)
    --rate R           its sample rate in Hz (44100)

Automation files
  One change a line:  TIME  CONTROL  VALUE
    TIME     from the start of the file: seconds (1.5 or 1.5s) or frames (72000f)
    CONTROL  as the plug-in registers it: Frequency, Resonance, Extended, Reset
    VALUE    Frequency, Resonance: 0 to 1 (Frequency 0.5 is open, 0 a closed
             low-pass, 1 a closed high-pass); Extended: 0 or 1; Reset: 1, a
             press and release of the button, which re-centres Frequency and
             takes Resonance to 0 (the range stays)
  Lines come in time order; several at one time apply in their order.
  '#' starts a comment; blank lines are ignored. A change acts from its exact
  frame and glides over 1024 samples, as on the deck. For example:

    # a build-up: close the low-pass, open it again with a squelch
    0       Frequency  0.5
    8s      Frequency  0.2
    8       Resonance  0.7
    16      Frequency  0.5
    16.5    Reset      1

Exit status: 0 when done, 1 on an error (said on standard error), 2 for a
command line it does not take.
)";
}

}  // namespace OrvaHost
