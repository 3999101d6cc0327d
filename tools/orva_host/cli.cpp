// SPDX-License-Identifier: MIT
#include "cli.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>

#include "errors.h"

namespace OrvaHost {

namespace {

struct OptionRule {
  const char* name;
  // Both passes of ParseCommandLine rely on this to know whether the next argument belongs to the
  // option.
  bool takesValue;
  bool repeatable;
};

// Names stand without their dashes. The table says how an option is written, not which commands
// take it: a new one also needs a place in a command's Allow list and a line that stores its
// value.
constexpr OptionRule Rules[] = {
    {"plugin", true, false},        {"frequency", true, true},    {"resonance", true, false},
    {"extended", false, false},     {"automation", true, false},  {"block", true, false},
    {"format", true, false},        {"subtype", true, false},     {"headroom", true, false},
    {"force", false, false},        {"strict", false, false},     {"quiet", false, false},
    {"rate", true, false},          {"plot", true, false},        {"csv", true, false},
    {"points", true, false},        {"at", true, true},           {"seconds", true, false},
    {"dither", true, false},        {"dither-seed", true, false}, {"bpm", true, false},
    {"beats-per-bar", true, false}, {"ramp-step", true, false},
};

// Null for an unknown name, including the empty one that OptionName gives for a single-dash
// argument such as "-x", which is how those end up refused.
const OptionRule* RuleFor(const std::string& name) {
  for (const OptionRule& r : Rules) {
    if (name == r.name) return &r;
  }
  return nullptr;
}

bool IsHelp(const std::string& a) { return a == "--help" || a == "-h"; }
// A lone "-" is not an option, so it can stand as a file name and be refused later with a message
// of its own.
bool IsOption(const std::string& a) { return a.size() > 1 && a[0] == '-'; }

// The long option's name in "--name" or "--name=value"; empty for anything else.
std::string OptionName(const std::string& a) {
  if (!a.starts_with("--")) return {};
  const size_t equals = a.find('=');
  // The length leaves out the two dashes: in "--rate=48000" the '=' is at 6, so four letters from
  // position 2 give "rate".
  return a.substr(2, equals == std::string::npos ? std::string::npos : equals - 2);
}

// Keep this in step with CommandList below and with the branches of ParseCommandLine, where the
// last command has no test of its own.
const char* const CommandNames[] = {"render", "info", "response", "generate"};
constexpr const char* CommandList = "the commands are render, info, response and generate";

bool IsCommand(const std::string& name) {
  return std::any_of(std::begin(CommandNames), std::end(CommandNames),
                     [&](const char* c) { return name == c; });
}

struct Option {
  // The name is without dashes; the value is empty for a switch.
  std::string name, value;
};

// An argument that is not an option, and the switch written just before it
// (if any): "--extended 1" reads as a switch and a stray value.
struct Positional {
  std::string text;
  std::string afterSwitch;
};

// Takes the whole text or nothing: "12x", "+5" and "1.5" are refused. A number beyond int32_t is
// reported by from_chars as an error, so it gets the same range message instead of wrapping.
int32_t ParseInteger(const Option& o, int32_t lowest, int32_t highest, const std::string& command) {
  int32_t value = 0;
  const char* end = o.value.data() + o.value.size();
  const auto [stop, error] = std::from_chars(o.value.data(), end, value);
  if (o.value.empty() || error != std::errc() || stop != end || value < lowest || value > highest) {
    throw UsageError("--" + o.name + " takes a whole number from " + std::to_string(lowest) +
                         " to " + std::to_string(highest) + ", not '" + o.value + "'",
                     command);
  }
  return value;
}

double ParseReal(const std::string& name, const std::string& text, double lowest, double highest,
                 const std::string& command, const char* unit = "") {
  // `unit` is written with its leading space, as in " dB", because the message prints it after the
  // upper limit; the space is dropped for matching the text.
  double value = 0.0;
  // Trimmed in a copy, so that the message can show the text as it was typed.
  std::string number = text;
  // The unit may follow the number, in any case: "6dB", "10ms".
  const std::string suffix = *unit == ' ' ? unit + 1 : unit;
  // Strictly longer, so "dB" alone is not cut to nothing. "6dB" and "6DB" become "6", but "6 dB"
  // becomes "6 " and is refused, as parsing stops at the space.
  if (!suffix.empty() && number.size() > suffix.size()) {
    const std::string tail = number.substr(number.size() - suffix.size());
    if (std::equal(tail.begin(), tail.end(), suffix.begin(), [](char a, char b) {
          return std::tolower(static_cast<unsigned char>(a)) ==
                 std::tolower(static_cast<unsigned char>(b));
        })) {
      number.resize(number.size() - suffix.size());
    }
  }
  const char* end = number.data() + number.size();
  const auto [stop, error] = std::from_chars(number.data(), end, value);
  // isfinite is what refuses "nan": both range comparisons are false for it.
  if (number.empty() || error != std::errc() || stop != end || !std::isfinite(value) ||
      value < lowest || value > highest) {
    char range[96];
    // Gives, for example, "--headroom takes a number from 0 to 100 dB, not '200'".
    std::snprintf(range, sizeof range, " takes a number from %g to %g%s, not '", lowest, highest,
                  unit);
    throw UsageError("--" + name + range + text + "'", command);
  }
  return value;
}

// "0.25,0.5" and "0.25" alike.
std::vector<std::string> List(const std::string& text) {
  // Empty items are kept, so "0.25,,0.5" gives three and an empty text gives one. Nothing is
  // checked here; that is left to whoever reads the items.
  std::vector<std::string> items;
  size_t start = 0;
  for (;;) {
    const size_t comma = text.find(',', start);
    // Without a further comma the length is huge and substr stops at the end of the text, giving
    // the last item.
    items.push_back(text.substr(start, comma - start));
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  return items;
}

// The options are already known to the table; this refuses those the command has no use for, such
// as --plot with render. An empty list refuses any option. --plugin has been taken out before the
// call and needs no mention.
void Allow(const std::vector<Option>& options, const std::string& command,
           std::initializer_list<const char*> allowed) {
  for (const Option& o : options) {
    if (std::none_of(allowed.begin(), allowed.end(), [&](const char* a) { return o.name == a; })) {
      throw UsageError(command + " takes no --" + o.name, command);
    }
  }
}

std::string Quoted(const std::vector<Positional>& items) {
  std::string text;
  for (const Positional& p : items) text += (text.empty() ? "'" : ", '") + p.text + "'";
  return text;
}

// The command's file names (positional[0] is the command itself). A wrong
// count says what the command takes and what it got; a stray 0 or 1 after a
// switch is pointed out, as switches take no value.
void ExpectPositional(const std::vector<Positional>& positional, size_t count,
                      const std::string& command, const std::string& needs,
                      const std::string& takes) {
  // Needs at least the command itself in `positional`, which ParseCommandLine has made sure of.
  const std::vector<Positional> given(positional.begin() + 1, positional.end());
  if (given.size() == count) return;
  for (const Positional& p : given) {
    // Looked for only when there are too many arguments. In "render a.wav b.wav --extended 1", the
    // 1 was written after a switch, so the message explains that instead of merely counting three
    // files.
    if (!p.afterSwitch.empty() && given.size() > count) {
      throw UsageError("--" + p.afterSwitch +
                           " takes no value: it is a switch, on when given and off " +
                           "when left out (the '" + p.text + "' after it is not one of " + command +
                           "'s arguments)",
                       command);
    }
  }
  // Commands that take no files pass an empty `needs`, as there cannot be fewer than none.
  if (given.size() < count) throw UsageError(command + " needs " + needs, command);
  throw UsageError(command + " takes " + takes + ", but was given " + std::to_string(given.size()) +
                       ": " + Quoted(given),
                   command);
}

void RefuseStandardOutputForAudio(const std::string& path, const std::string& command) {
  if (path == "-") {
    throw UsageError("'-' (standard output) cannot take audio: " + command +
                         " writes its audio to a named file, as it goes back to complete the "
                         "file's header",
                     command);
  }
}

}  // namespace

Command ParseCommandLine(int argc, char** argv) {
  // Skips the program's name, so argc must be at least 1.
  const std::vector<std::string> args(argv + 1, argv + argc);
  Command command;

  // Help first, wherever it is asked for: the command it follows (or `help
  // COMMAND`) chooses the text. Option values are skipped, so that a file
  // named like a command is not taken for one. Then --version, also
  // wherever it stands.
  {
    bool help = false;
    bool version = false;
    std::vector<std::string> words;
    // This pass throws nothing for unknown or malformed options, so "render --bogus --help" still
    // shows the help for render.
    for (size_t i = 0; i < args.size(); ++i) {
      const std::string& a = args[i];
      // What follows "--" is file names, so a "--help" there is not a request.
      if (a == "--") break;
      if (IsHelp(a)) {
        help = true;
      } else if (a == "--version") {
        version = true;
      } else if (IsOption(a)) {
        const OptionRule* rule = RuleFor(OptionName(a));
        const size_t equals = a.find('=');
        // Taken here as well as in the second pass, because help and version return before that
        // pass runs. A missing value is passed over here and reported there.
        if (OptionName(a) == "plugin") {
          if (equals != std::string::npos) {
            command.plugin = a.substr(equals + 1);
          } else if (i + 1 < args.size()) {
            command.plugin = args[i + 1];
          }
        }
        // Steps over a separate value, so in "--automation info render --help" the topic is
        // render. A "--help" in the place of a value is likewise taken as the value.
        if (rule != nullptr && rule->takesValue && equals == std::string::npos) ++i;
      } else {
        words.push_back(a);
      }
    }
    // "help render" and "render --help" come to the same words from here on. This applies to the
    // first word alone.
    if (!words.empty() && words[0] == "help") {
      help = true;
      words.erase(words.begin());
    }
    if (help) {
      if (!words.empty()) {
        // Asking for help does not excuse an unknown command. Words after the first are ignored.
        if (!IsCommand(words[0])) {
          throw UsageError("unknown command '" + words[0] + "'; " + CommandList);
        }
        command.helpTopic = words[0];
      }
      // `kind` is left as it was constructed; an empty helpTopic means the overview. Help is
      // tested before version, so it wins when both are given.
      return command;
    }
    if (version) {
      command.kind = Command::Kind::Version;
      return command;
    }
  }

  std::vector<Positional> positional;
  std::vector<Option> options;
  std::string lastSwitch;  // the switch just before this argument, if any
  // The second pass is strict: it sorts the arguments into options and positionals and throws at
  // the first one that is malformed. What each command accepts is checked later, since options may
  // come before the command.
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--") {
      // Kept as written even when they begin with a dash, which is how a file named "-x.wav" can
      // be given.
      for (size_t j = i + 1; j < args.size(); ++j) positional.push_back({args[j], ""});
      break;
    }
    if (IsOption(a)) {
      const std::string name = OptionName(a);
      const size_t equals = a.find('=');
      const OptionRule* rule = RuleFor(name);
      // The command, if it has been seen by now, goes with the error as its context. For an option
      // written before the command the context is empty.
      const std::string context = positional.empty() ? "" : positional[0].text;
      const std::string hint = IsCommand(context) ? context : "";
      // Cut at the '=', so the message names the option without its value.
      if (rule == nullptr) throw UsageError("unknown option " + a.substr(0, equals), hint);
      Option o{name, ""};
      if (equals != std::string::npos) {
        if (!rule->takesValue) {
          throw UsageError(
              "--" + name + " takes no value: it is a switch, on when given and off when left out",
              hint);
        }
        // "--bpm=" gives an empty value, which counts as given and is left to the later checks.
        o.value = a.substr(equals + 1);
      } else if (rule->takesValue) {
        if (i + 1 >= args.size()) throw UsageError("--" + name + " needs a value", hint);
        // The next argument is the value whatever it looks like, so "--headroom -3" reaches the
        // range check instead of failing as an unknown option "-3".
        o.value = args[++i];
      }
      // --frequency and --at may be repeated; the others would silently override an earlier value,
      // so a second one is refused.
      if (!rule->repeatable && std::any_of(options.begin(), options.end(),
                                           [&](const Option& x) { return x.name == name; })) {
        throw UsageError("--" + name + " is given twice", hint);
      }
      options.push_back(o);
      // Remembers a switch just long enough for the next argument to see it; an option with a
      // value clears it, as does a positional.
      lastSwitch = rule->takesValue ? "" : name;
    } else {
      positional.push_back({a, lastSwitch});
      lastSwitch.clear();
    }
  }

  // --plugin belongs to every command.
  for (auto it = options.begin(); it != options.end();) {
    if (it->name == "plugin") {
      if (it->value.empty()) throw UsageError("--plugin needs a file name");
      // Taken out of the list so that the commands' Allow calls need not name it. erase returns
      // the next element, so the loop moves on without ++it.
      command.plugin = it->value;
      it = options.erase(it);
    } else {
      ++it;
    }
  }

  if (positional.empty()) throw UsageError(std::string("no command given; ") + CommandList);
  const std::string& name = positional[0].text;
  // From here on `name` is one of CommandNames, which the last branch below relies on.
  if (!IsCommand(name)) throw UsageError("unknown command '" + name + "'; " + CommandList);

  if (name == "render") {
    command.kind = Command::Kind::Render;
    // Unsuitable options are refused before the files are counted, so "render --plot x.png"
    // complains about --plot and not about missing files.
    Allow(options, name,
          {"frequency", "resonance", "extended", "automation", "bpm", "beats-per-bar", "ramp-step",
           "block", "format", "subtype", "headroom", "dither", "dither-seed", "force", "strict",
           "quiet"});
    ExpectPositional(positional, 2, name, "an input and an output file: render IN OUT",
                     "two files, IN and OUT");
    RenderOptions& r = command.render;
    r.input = positional[1].text;
    r.output = positional[2].text;
    if (r.input == "-") {
      throw UsageError("render reads IN from a named file: '-' (standard input) is not supported",
                       name);
    }
    RefuseStandardOutputForAudio(r.output, name);
    for (const Option& o : options) {
      // The two knob values stay as text and are not checked here. ParseControlValue holds the
      // rule for them, and it needs the control, which this code does not have.
      if (o.name == "frequency") r.frequency = o.value;
      if (o.name == "resonance") r.resonance = o.value;
      if (o.name == "extended") r.extended = true;
      if (o.name == "automation") r.automation = o.value;
      if (o.name == "bpm") r.bpm = ParseReal("bpm", o.value, 20.0, 999.0, name);
      if (o.name == "beats-per-bar") r.beatsPerBar = ParseInteger(o, 1, 32, name);
      if (o.name == "ramp-step")
        r.rampStepMs = ParseReal("ramp-step", o.value, 0.01, 60000.0, name, " ms");
      // The upper limit, 1 << 20, is the 1048576 of the help text.
      if (o.name == "block") r.block = ParseInteger(o, 1, 1 << 20, name);
      if (o.name == "format") r.format = o.value;
      if (o.name == "subtype") r.subtype = o.value;
      if (o.name == "headroom")
        r.headroomDb = ParseReal("headroom", o.value, 0.0, 100.0, name, " dB");
      if (o.name == "dither") {
        // Checked before the comparison below, which would take any other word to mean none.
        if (o.value != "tpdf" && o.value != "none") {
          throw UsageError("--dither takes tpdf or none, not '" + o.value + "'", name);
        }
        r.tpdfDither = o.value == "tpdf";
      }
      // The range starts at 0, so the cast to unsigned changes no value.
      if (o.name == "dither-seed")
        r.ditherSeed = static_cast<uint32_t>(ParseInteger(o, 0, 2147483647, name));
      if (o.name == "force") r.force = true;
      if (o.name == "strict") r.strict = true;
      if (o.name == "quiet") r.quiet = true;
    }
    // The option list is searched, not the values in `r`, because a value equal to the default
    // would not show that it had been given. An empty --automation counts as none.
    for (const char* needsAutomation : {"bpm", "beats-per-bar", "ramp-step"}) {
      if (r.automation.empty() && std::any_of(options.begin(), options.end(), [&](const Option& o) {
            return o.name == needsAutomation;
          })) {
        throw UsageError(
            std::string("--") + needsAutomation +
                " is for the bars, beats and ramps of an --automation file, and none is "
                "given",
            name);
      }
    }
    // The table lets --frequency repeat for the sake of response, so render has to count it here.
    if (std::count_if(options.begin(), options.end(),
                      [](const Option& o) { return o.name == "frequency"; }) > 1) {
      throw UsageError("render takes one --frequency: use --automation to move the knob", name);
    }
  } else if (name == "info") {
    command.kind = Command::Kind::Info;
    // info takes no options of its own, so any that remains after --plugin is removed is an error.
    Allow(options, name, {});
    ExpectPositional(positional, 0, name, "", "no file names or other arguments");
  } else if (name == "response") {
    command.kind = Command::Kind::Response;
    Allow(options, name,
          {"frequency", "resonance", "extended", "rate", "plot", "csv", "points", "at", "force"});
    ExpectPositional(positional, 0, name, "",
                     "no file names (the plot goes to --plot FILE.png, the figures to --csv FILE)");
    ResponseOptions& r = command.response;
    for (const Option& o : options) {
      if (o.name == "frequency") {
        // Lists and repeats add up in the order written: "--frequency 0.1,0.2 --frequency 0.9"
        // gives three positions. They stay as text, as in render.
        for (const std::string& v : List(o.value)) r.frequencies.push_back(v);
      }
      if (o.name == "resonance") r.resonance = o.value;
      if (o.name == "extended") r.extended = true;
      if (o.name == "rate") r.rate = ParseInteger(o, 8000, 768000, name);
      if (o.name == "plot") r.plot = o.value;
      if (o.name == "csv") r.csv = o.value;
      if (o.name == "points") r.points = ParseInteger(o, 2, 100000, name);
      if (o.name == "force") r.force = true;
    }
    // A second loop, because the upper limit is half the sample rate and --rate may come after
    // --at. With "--at 30000 --rate 96000" the limit is 48000 and the value passes; read in one
    // loop, it would be held against the rate from before --rate was seen.
    for (const Option& o : options) {
      if (o.name != "at") continue;
      for (const std::string& v : List(o.value)) {
        r.extraFrequencies.push_back(ParseReal("at", v, 0.001, 0.5 * r.rate, name));
      }
    }
    // Without either there would be nowhere for the measured figures to go.
    if (r.plot.empty() && r.csv.empty()) {
      throw UsageError("response needs --plot FILE.png, --csv FILE or both", name);
    }
    // --csv may be '-', so the two options are tested separately.
    if (r.plot == "-") {
      throw UsageError(
          "--plot needs a file name: the PNG cannot go to standard output ('-' is "
          "standard output for --csv only)",
          name);
    }
    // An empty plot is excluded first, so that the message has a name to show.
    if (!r.plot.empty() && r.plot == r.csv) {
      throw UsageError("--plot and --csv name the same file, " + r.plot, name);
    }
  } else {
    // Reached by generate alone, as the other three commands have been tested above. A command
    // added to CommandNames needs its own branch before this one.
    command.kind = Command::Kind::Generate;
    Allow(options, name, {"seconds", "rate", "force"});
    ExpectPositional(positional, 1, name, "an output file: generate OUT", "one file, OUT");
    GenerateOptions& g = command.generate;
    g.output = positional[1].text;
    RefuseStandardOutputForAudio(g.output, name);
    for (const Option& o : options) {
      // A length of 0 is within the range and is accepted.
      if (o.name == "seconds") g.seconds = ParseReal("seconds", o.value, 0.0, 3600.0, name);
      if (o.name == "rate") g.rate = ParseInteger(o, 8000, 768000, name);
      if (o.name == "force") g.force = true;
    }
  }
  return command;
}

namespace {

// The default plug-in's path is known only at run time, so the text is two raw strings joined
// around it. That is why this is a function while the other help texts are constants.
std::string OverviewHelp(const std::string& defaultPlugin) {
  return R"(orva-host: the ORVA Filter plug-in binary, run outside the DJ host.

It loads the plug-in's native library with dlopen and reaches it only
through DllGetClassObject and the effect's slot table, as the DJ host
loads the DLL, so what you hear and see is what the shipped binary does.

Usage:
  orva-host render IN OUT [options]   an audio file through the filter
  orva-host info                      what the plug-in registers
  orva-host response --plot FILE.png  the filter's measured response
  orva-host generate OUT              the demo's drum-and-chords loop
  orva-host COMMAND --help            the options of one command
  orva-host --help                    this overview
  orva-host --version                 its version and the plug-in's

  --plugin PATH   the plug-in library to run, before or after the command
                  (default: )" +
         defaultPlugin + R"()

For example:
  orva-host render track.flac filtered.flac --frequency 0.3 --resonance 0.5
  orva-host render track.wav track-moves.wav --automation moves.txt
  orva-host response --frequency 0.25,0.5,0.75 --plot curves.png

Exit status: 0 when done, 1 on an error (said on standard error), 2 for a
command line it does not take.
)";
}

// A raw string, printed with its spaces and line breaks as they stand. The ranges it gives are
// written out by hand and must agree with the limits in the render branch of ParseCommandLine,
// such as 20 to 999 for --bpm and 0.01 to 60000 for --ramp-step.
constexpr const char* RenderHelp = R"(orva-host render IN OUT [options]

Filters IN, any file libsndfile reads (WAV, AIFF, FLAC, Ogg Vorbis, Opus,
MP3, ...), through the plug-in at IN's own sample rate and writes OUT.

  --frequency V      the Frequency knob at the start, 0 to 1 (0.5: open)
  --resonance V      the Resonance knob at the start, 0 to 1 (0)
  --extended         the Extended range switch on from the start (a switch:
                     no value; leave it out for the normal range)
  --automation FILE  control changes over time, in the format below
  --bpm N            the tempo bars and beats in FILE count at, 20 to 999
                     (default: IN's BPM tag, where it has one)
  --beats-per-bar N  beats to a bar in FILE's bars and beats, 1 to 32 (4)
  --ramp-step MS     a ramp's changes this many milliseconds apart, 0.01 to
                     60000 (default: one every --block frames)
  --headroom DB      lower the output by DB decibels (0 to 100) before it is
                     written, so that a resonant peak does not clip
  --dither D         tpdf: add triangular dither of +-1 LSB peak before PCM
                     samples are rounded; none (the default): round to the
                     nearest value, ties to even
  --dither-seed N    the dither generator's seed, 0 to 2147483647 (1): the
                     same seed gives the same file
  --format F         OUT's container: wav, aiff, flac, ogg, opus, mp3, caf,
                     w64, rf64, au; it must agree with OUT's extension
  --subtype S        OUT's samples: pcm8, pcm16, pcm24, pcm32, float, double,
                     ulaw, alaw, vorbis, opus
  --block N          frames per ProcessBlock call, 1 to 1048576 (512); every
                     change still lands on its own frame
  --force            replace OUT even when it is read-only
  --strict           refuse an IN that is shorter than its header says, and
                     an automation time that reads two ways (below)
  --quiet            no summary and no progress bar (warnings still show)

Files
  OUT's container follows its extension (.wav .aif .aiff .flac .ogg .opus
  .mp3 .caf .w64 .rf64 .au); without a known one, --format's or IN's. The
  samples stay IN's kind (a 24-bit FLAC stays 24-bit) where the container
  holds them, else 24-bit PCM (Vorbis for .ogg, Opus for .opus). A mono file
  is filtered as both channels and written as mono; files of more than two
  channels are refused.
  IN's tags (title, artist, album, genre, comment, date, track number, BPM,
  key and any other text tag) and its cover art are copied to OUT; a tag
  OUT's format cannot hold is named in a note.
  OUT is written beside itself under a temporary name and renamed when it is
  complete: after any error there is no OUT, and an old OUT stays as it was.
  An existing OUT is replaced, with its mode kept; a read-only one only with
  --force. OUT may not be IN (nor a link to it), and a link as OUT is written
  through to the file it points to.
  An IN shorter than its header promises is rendered as far as it goes, with
  a warning (an error with --strict). An MP3 promises a length only in the
  Xing or Info header of its encoder (lame, ffmpeg); one without (sox) is as
  long as its frames, and cut short where its last frame breaks off.

Levels
  At the end it prints OUT's sample peak in dBFS and, for fixed-point
  samples (PCM, FLAC), how many were clipped at full scale, with a warning
  and the --headroom that avoids it. A resonant filter can go above the
  track's own peak. --quiet leaves out the summary, not the warnings.
  A progress bar shows on standard error when that is a terminal and the
  file lasts 5 seconds or more.

Automation files
  One change a line:  TIME  CONTROL  VALUE  [ramp]
    TIME     from the start: seconds (1.5 or 1.5s), minutes and seconds
             (1:04.5), bars and beats (bar:beat:sixteenth, 17:1:0 is bar 17,
             beat 1; 1:1:0 is the start; at --bpm or IN's BPM tag, with
             --beats-per-bar), or frames (72000f)
    CONTROL  as the plug-in registers it: Frequency, Resonance, Extended, Reset
    VALUE    Frequency, Resonance: 0 to 1 (Frequency 0.5 is open, 0 a closed
             low-pass, 1 a closed high-pass); Extended: 0 or 1; Reset: 1, a
             press and release of the button, which re-centres Frequency and
             takes Resonance to 0 (the range stays)
    ramp     (Frequency, Resonance) move in a straight line from the knob's
             last value (its previous line, a Reset or the start) to VALUE,
             sent as a change every block (or every --ramp-step)
  Lines come in time order; several at one time apply in their order.
  In a file with bars and beats, or with --bpm, a one-colon time whose
  seconds are one digit that could be a beat (5:1) is read as minutes and
  seconds (5:01), and a note naming its line says so (--strict refuses it).
  Lines at or after the end of IN are named in a note.
  '#' starts a comment; blank lines are ignored. A change acts from its exact
  frame and glides over 1024 samples, as on the deck. For example:

    # a build-up: close the low-pass, open it again with a squelch
    0       Frequency  0.5
    8s      Frequency  0.2
    8       Resonance  0.7
    16      Frequency  0.5   ramp   # opens over 8 s
    16.5    Reset      1
)";

// The promise of no arguments matches the empty Allow list and the count of 0 in the info branch.
constexpr const char* InfoHelp = R"(orva-host info

Prints the plug-in's description (name, author, description, version), its
controls (kind, id, name, short name, default), its status text after
loading and the sizes of its skin. It takes no arguments.
)";

// The limits for --rate and --points repeat those in the response branch and have to change with
// them. The lower limit for --at, 0.001, and its upper one, half the rate, are not given here but
// appear in the error message.
constexpr const char* ResponseHelp = R"(orva-host response [options]

Measures the magnitude response of the plug-in binary: once the controls
have settled, an impulse through it, followed until its response has died
away, and the exact Fourier transform of what comes out. One curve per knob
position, labelled with the knob, the resonance and the status text the
plug-in shows there (edges near half the sample rate that the plug-in plays
otherwise are marked: a top edge fading into a plain pass, a bottom edge
held below half the rate).

  --frequency V      a Frequency knob position to measure, 0 to 1; repeat it
                     or give a list (0.25,0.5); default 0.1,0.25,0.5,0.75,0.9
  --resonance V      the Resonance knob, 0 to 1 (0)
  --extended         the Extended range (a switch: no value)
  --rate R           the sample rate in Hz, 8000 to 768000 (44100)
  --plot FILE.png    the plot, in dB over a log-frequency axis, drawn with
                     gnuplot (on Debian: apt-get install gnuplot-nox)
  --csv FILE         the figures: frequency_hz, then the dB of each curve;
                     '-' writes them to standard output
  --points N         log-spaced frequencies to measure, 2 to 100000 (400)
  --at HZ            measure at this frequency too; repeat it or give a list
  --force            replace a read-only FILE
  At least one of --plot and --csv.
)";

// The 0 to 3600 seconds and 8000 to 768000 Hz repeat the limits of the generate branch.
constexpr const char* GenerateHelp = R"(orva-host generate OUT [options]

Writes a drum-and-chords loop at 124 BPM (kick, snare, hi-hats, bass,
Am-F-C-G chords) as a 16-bit stereo WAV, the demo's source.

  --seconds S        its length, 0 to 3600 (12)
  --rate R           its sample rate in Hz, 8000 to 768000 (44100)
  --force            replace a read-only OUT
)";

}  // namespace

// An empty or unknown topic gives the overview, the one text that uses `defaultPlugin`.
// ParseCommandLine refuses unknown topics before they get here, so a new command without a line
// here would show the overview without any error.
std::string HelpText(const std::string& topic, const std::string& defaultPlugin) {
  if (topic == "render") return RenderHelp;
  if (topic == "info") return InfoHelp;
  if (topic == "response") return ResponseHelp;
  if (topic == "generate") return GenerateHelp;
  return OverviewHelp(defaultPlugin);
}

}  // namespace OrvaHost
