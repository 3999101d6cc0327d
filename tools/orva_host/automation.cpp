// SPDX-License-Identifier: MIT
#include "automation.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "errors.h"

namespace OrvaHost {

namespace {

// The whole text must be the number: "1.5x" fails because parsing stops before the end, and "inf"
// or "nan" parse but fail isfinite. A minus sign passes, so callers check the range. `value` may
// be written even when the result is false ("1.5x" leaves 1.5 in it), so read it after true alone.
bool ParseNumber(std::string_view text, double& value) {
  // The empty test comes first because front() on an empty view is undefined.
  if (text.empty() || text.front() == '+') return false;
  const char* end = text.data() + text.size();
  const auto [stop, error] = std::from_chars(text.data(), end, value);
  return error == std::errc() && stop == end && std::isfinite(value);
}

// The letters to insert, delete, change or swap with a neighbour to make
// one word the other, ignoring case (optimal string alignment).
size_t Edits(std::string_view a, std::string_view b) {
  // tolower is undefined for a negative char, hence the cast.
  const auto lower = [](char c) { return std::tolower(static_cast<unsigned char>(c)); };
  // d[i][j] holds the edits between the first i letters of `a` and the first j of `b`. The extra
  // row and column stand for the empty prefix, which is i deletions or j insertions away.
  std::vector<std::vector<size_t>> d(a.size() + 1, std::vector<size_t>(b.size() + 1));
  for (size_t i = 0; i <= a.size(); ++i) d[i][0] = i;
  for (size_t j = 0; j <= b.size(); ++j) d[0][j] = j;
  for (size_t i = 1; i <= a.size(); ++i) {
    for (size_t j = 1; j <= b.size(); ++j) {
      const size_t change = lower(a[i - 1]) == lower(b[j - 1]) ? 0 : 1;
      d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + change});
      // A swap of neighbours costs 1 where two changes would cost 2. For "Rest" and "Rset" at i =
      // j = 3, the s and e cross over, so d[3][3] becomes d[1][1] + 1 = 1.
      if (i > 1 && j > 1 && lower(a[i - 1]) == lower(b[j - 2]) &&
          lower(a[i - 2]) == lower(b[j - 1])) {
        d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
      }
    }
  }
  return d[a.size()][b.size()];
}

// Beyond this a time is surely a typo, and frames stay far from overflow.
constexpr double LongestSeconds = 1.0e7;

// Ramps are sent as separate changes; past this many a file would take
// more memory than any set needs (a ramp at every frame of an hour).
constexpr size_t MostChanges = 4000000;

// Digits alone: signs are refused here, so callers need no test for negatives. A number too large
// for int64_t comes back as an error and is refused as well.
bool ParseWhole(std::string_view text, int64_t& value) {
  if (text.empty() || text.front() == '+' || text.front() == '-') return false;
  const char* end = text.data() + text.size();
  const auto [stop, error] = std::from_chars(text.data(), end, value);
  return error == std::errc() && stop == end;
}

struct ParsedTime {
  int64_t frame = 0;
  // Set for bar:beat:sixteenth times; ParseAutomation uses it to tell that the file counts in
  // bars.
  bool inBars = false;
  // Minutes and seconds whose one-digit seconds are also a beat of the bar
  // (5:1): what it would be as bar:beat, else empty.
  std::string asBars = {};
};

// Rounds to the nearest frame, halves away from zero: 1.00001 s at 44100 Hz is 44100.441, so frame
// 44100. Callers bound `seconds` first, which keeps the product far inside int64_t.
int64_t FramesOfSeconds(double seconds, int32_t sampleRate) {
  return std::llround(seconds * static_cast<double>(sampleRate));
}

const char* const TimeForms =
    "seconds (1.5 or 1.5s), minutes and seconds (1:04.5), bars and beats (17:1:0) or frames "
    "(48000f)";

// m:ss or m:ss.sss.
int64_t ParseMinutes(std::string_view text, const std::string& shown, int32_t sampleRate) {
  // ParseTime has counted exactly one colon before it calls this, so the find succeeds.
  const size_t colon = text.find(':');
  int64_t minutes = 0;
  double seconds = 0.0;
  const std::string_view secondsText = text.substr(colon + 1);
  // The order matters: `minutes` and `seconds` are compared after they have parsed, and front() is
  // reached with a non-empty text. The '-' test is needed for "-0", since -0.0 is not below 0. The
  // cap on minutes is 6,000,000 seconds, under LongestSeconds.
  if (!ParseWhole(text.substr(0, colon), minutes) || minutes > 100000 ||
      !ParseNumber(secondsText, seconds) || secondsText.front() == '-' || seconds < 0.0 ||
      seconds >= 60.0) {
    throw ToolError("bad time '" + shown +
                    "': minutes and seconds are written m:ss or m:ss.sss, with 0 to 59.999 "
                    "seconds (like 1:04.5)");
  }
  // 1:04.5 is 1 * 60 + 4.5 = 64.5 s, which at 44100 Hz is frame 2844450.
  return FramesOfSeconds(static_cast<double>(minutes) * 60.0 + seconds, sampleRate);
}

// bar:beat:sixteenth, counted from 1:1:0 at the start of the file.
int64_t ParseBars(std::string_view text, const std::string& shown, const AutomationSetup& setup) {
  // ParseTime has counted exactly two colons, so both positions exist and the three pieces below
  // are well defined.
  const size_t first = text.find(':');
  const size_t second = text.find(':', first + 1);
  int64_t bar = 0, beat = 0, sixteenth = 0;
  const int64_t perBar = setup.beatsPerBar;
  if (!ParseWhole(text.substr(0, first), bar) ||
      !ParseWhole(text.substr(first + 1, second - first - 1), beat) ||
      !ParseWhole(text.substr(second + 1), sixteenth) || bar < 1 || bar > 1000000 || beat < 1 ||
      beat > perBar || sixteenth > 3) {
    throw ToolError("bad time '" + shown + "': bars and beats are written bar:beat:sixteenth, " +
                    "counted from 1:1:0 at the start, with beats 1 to " + std::to_string(perBar) +
                    " (--beats-per-bar) and sixteenths 0 to 3 (like 17:1:0 or 17:3:2)");
  }
  // The tempo is checked after the spelling, so a malformed time gets the message about its form
  // even when no tempo is known. Written as a negation, the test also refuses a NaN tempo.
  if (!(setup.bpm > 0.0)) {
    throw ToolError("'" + shown + "' is in bars and beats, which need a tempo: give --bpm N" +
                    (setup.bpmSource.empty() ? "" : " (" + setup.bpmSource + ")"));
  }
  // Bars and beats count from 1, sixteenths from 0. With 4 beats to the bar, 17:3:2 is 16 * 4 + 2
  // + 0.5 = 66.5 beats; at 120 BPM that is 33.25 s, or frame 1466325 at 44100 Hz.
  const double beats =
      static_cast<double>((bar - 1) * perBar + (beat - 1)) + static_cast<double>(sixteenth) * 0.25;
  // The seconds serve the limit check alone, which must come before llround so that a very slow
  // tempo cannot push the frame out of range. The frame is worked out afresh from the beats, with
  // a single division.
  const double seconds = (beats * 60.0) / setup.bpm;
  if (seconds > LongestSeconds) throw ToolError("bad time '" + shown + "': too far from the start");
  return std::llround((beats * 60.0 * static_cast<double>(setup.sampleRate)) / setup.bpm);
}

// The form is chosen by a final 'f' first, then by the number of colons, and what is left is plain
// seconds. A final 's' is taken off after the colon forms, so 1:04s is refused while 64s is
// accepted.
ParsedTime ParseTime(std::string_view text, const AutomationSetup& setup) {
  const std::string shown(text);
  if (!text.empty() && text.back() == 'f') {
    const std::string_view digits = text.substr(0, text.size() - 1);
    int64_t frame = 0;
    if (!ParseWhole(digits, frame)) {
      throw ToolError("bad time '" + shown +
                      "': frames are a whole number of 0 or more, like 48000f");
    }
    return {frame, false};
  }
  const auto colons = std::count(text.begin(), text.end(), ':');
  if (colons == 1) {
    const int64_t frame = ParseMinutes(text, shown, setup.sampleRate);
    const size_t colon = text.find(':');
    const std::string_view after = text.substr(colon + 1);
    int64_t bar = 0;
    // With 4 beats to the bar, 5:1 gets "5:1:0" as its other reading. 5:01 does not (two digits),
    // nor 5:7 (no such beat), nor 0:1 (bars start at 1). The frame is that of minutes and seconds
    // either way.
    const bool beat = ParseWhole(text.substr(0, colon), bar) && bar >= 1 && after.size() == 1 &&
                      after[0] >= '1' && after[0] - '0' <= setup.beatsPerBar;
    return {frame, false, beat ? shown + ":0" : ""};
  }
  if (colons == 2) return {ParseBars(text, shown, setup), true};
  if (colons > 2) {
    throw ToolError("bad time '" + shown + "': give " + TimeForms + " (hours are not taken)");
  }
  if (!text.empty() && text.back() == 's') text.remove_suffix(1);
  double seconds = 0.0;
  if (!ParseNumber(text, seconds) || seconds < 0.0 || seconds > LongestSeconds) {
    throw ToolError("bad time '" + shown + "': give " + TimeForms + ", from 0 on");
  }
  return {FramesOfSeconds(seconds, setup.sampleRate), false};
}

// The views point into the caller's text and last no longer than it. A carriage return counts as
// space, so lines ending in CR LF split like any others.
std::vector<std::string_view> Fields(std::string_view line) {
  std::vector<std::string_view> fields;
  size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && std::isspace(static_cast<unsigned char>(line[i]))) ++i;
    const size_t start = i;
    while (i < line.size() && !std::isspace(static_cast<unsigned char>(line[i]))) ++i;
    // Trailing spaces bring the scan to the end with nothing found, and no empty field is added.
    if (i > start) fields.push_back(line.substr(start, i - start));
  }
  return fields;
}

}  // namespace

const Control& FindAutomatableControl(const std::vector<Control>& controls, std::string_view name) {
  std::string names;
  const Control* nearMiss = nullptr;
  // A letter off in a short name, two in a longer one, is a slip.
  size_t nearest = name.size() < 5 ? 2 : 3;
  // The result refers to an element of `controls`, so the vector must outlive it and must not be
  // resized meanwhile. Text displays are left out of the suggestions and of the list of names.
  for (const Control& c : controls) {
    if (c.kind == ParameterKind::Text) continue;
    if (c.name == name) return c;
    const size_t edits = Edits(c.name, name);
    // Strictly less, so a name under five letters allows one edit, a longer one two, and the first
    // registered wins a tie.
    if (edits < nearest) {
      nearest = edits;
      nearMiss = &c;
    }
    names += names.empty() ? "" : ", ";
    names += c.name;
  }
  // Reached when no settable control matched; an exact text display name gets its own message
  // instead of "no control named".
  for (const Control& c : controls) {
    if (c.kind == ParameterKind::Text && c.name == name) {
      throw ToolError(c.name + " is the effect's text display: it cannot be set");
    }
  }
  std::string message = "no control named '" + std::string(name) + "'";
  if (nearMiss != nullptr) {
    // Zero edits means that the name differs in case alone, as "frequency" does from "Frequency",
    // because an exact match has already returned.
    message += std::string(nearest == 0 ? " (names are exact: did you mean " : " (did you mean ") +
               nearMiss->name + "?)";
  }
  throw ToolError(message + "; the controls are " + names);
}

double ParseControlValue(const Control& control, std::string_view text) {
  double value = 0.0;
  // Parsed once for all kinds; each case tests `number` before it trusts `value`.
  const bool number = ParseNumber(text, value);
  const std::string shown(text);
  switch (control.kind) {
    case ParameterKind::Slider:
      if (!number || value < 0.0 || value > 1.0) {
        throw ToolError("bad value '" + shown + "' for " + control.name +
                        ": a slider takes a number from 0 to 1");
      }
      return value;
    case ParameterKind::Switch:
      // Compared as a number, so "1.0" is as good as "1".
      if (!number || (value != 0.0 && value != 1.0)) {
        throw ToolError("bad value '" + shown + "' for " + control.name +
                        ": a switch takes 0 (off) or 1 (on)");
      }
      return value;
    case ParameterKind::Button:
      if (!number || value != 1.0) {
        throw ToolError("bad value '" + shown + "' for " + control.name +
                        ": a button takes 1, for a press and release");
      }
      return value;
    case ParameterKind::Text:
      break;
  }
  throw ToolError(control.name + " is the effect's text display: it cannot be set");
}

namespace {

// A line of the file, before its ramp (if any) is laid out.
struct Line {
  // Counted from 1, blank and comment lines included. It goes into messages and settles the order
  // of changes at one frame.
  int number;
  int64_t frame;
  const Control* control;
  double value;
  bool ramp;
};

// Where a slider was last set: the frame and the value.
struct LastSet {
  const Control* control;
  int64_t frame;
  double value;
};

// Finds the entry by the control's address, or adds one at frame 0 with the default value, so a
// ramp on a slider no line has set starts from there. Adding may move the vector's storage, so a
// returned reference is good only until the next call.
LastSet& LastOf(std::vector<LastSet>& last, const Control* control) {
  for (LastSet& l : last) {
    if (l.control == control) return l;
  }
  return last.emplace_back(LastSet{control, 0, control->defaultValue});
}

// The changes a ramp sends after `from`, up to and including its end.
void LayOutRamp(const LastSet& from, const Line& line, const AutomationSetup& setup,
                std::vector<std::pair<ControlChange, int>>& out) {
  // Zero when the slider was last set at this same frame; the ramp is then one jump to its end
  // value. It is not negative, as ParseAutomation refuses lines out of time order.
  const int64_t span = line.frame - from.frame;
  const double step = line.value - from.value;
  const auto add = [&](int64_t frame, double value) {
    // `out` holds the changes of the whole file, so the limit covers the total and not this ramp
    // alone. It is tested before the push, so memory stays bounded.
    if (out.size() >= MostChanges) {
      throw ToolError("this ramp would make the automation more than " +
                      std::to_string(MostChanges) +
                      " changes long: give a longer --ramp-step (in milliseconds)");
    }
    out.push_back({{frame, line.control, value}, line.number});
  };
  if (span > 0) {
    int64_t frame = 0;
    int64_t stride = setup.rampStepFrames;
    if (stride > 0) {
      // A fixed step is counted from the ramp's own start, not from the start of the file.
      frame = from.frame + stride;
    } else {
      // At least 1, as the next line divides by it.
      stride = std::max<int64_t>(setup.blockFrames, 1);
      // The first multiple strictly after the start: with blocks of 512, a start at 1000 gives
      // 1024, and a start at 1024 gives 1536.
      frame = (from.frame / stride + 1) * stride;
    }
    // From 0.5 at frame 0 to 0.2 at 2048, blocks of 512 give 0.425, 0.35 and 0.275. The end is
    // left out here and added after the loop, so it comes once and with the line's exact value.
    for (; frame < line.frame; frame += stride) {
      add(frame, from.value +
                     step * (static_cast<double>(frame - from.frame) / static_cast<double>(span)));
    }
  }
  add(line.frame, line.value);
}

}  // namespace

Automation ParseAutomation(std::string_view text, const std::string& source,
                           const std::vector<Control>& controls, const AutomationSetup& setup) {
  // Left in, the mark would become part of the first field and spoil its time.
  if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);  // a byte-order mark
  Automation automation;
  std::vector<Line> lines;
  // Kept until the end, because a later line may be the first to show that the file counts in
  // bars.
  std::vector<std::pair<int, ParsedTime>> twoWays;  // one-colon times that read as bars too
  int number = 0;
  while (!text.empty()) {
    ++number;
    const size_t newline = text.find('\n');
    std::string_view line = text.substr(0, newline);
    // A last line without a newline takes the rest of the text, which ends the loop.
    text.remove_prefix(newline == std::string_view::npos ? text.size() : newline + 1);
    line = line.substr(0, line.find('#'));

    const std::vector<std::string_view> fields = Fields(line);
    if (fields.empty()) continue;
    try {
      const bool ramp = fields.size() == 4 && fields[3] == "ramp";
      if (fields.size() != 3 && !ramp) {
        std::string message =
            "expected time control value, and 'ramp' to glide there (like "
            "'1.5s Frequency 0.25'), found " +
            std::to_string(fields.size()) + (fields.size() == 1 ? " field" : " fields");
        if (fields.size() == 4) {
          message += ": the fourth may only be 'ramp', not '" + std::string(fields[3]) + "'";
        } else if (fields.size() > 4) {
          message += ": an explanation goes after a '#'";
        }
        throw ToolError(message);
      }
      const ParsedTime time = ParseTime(fields[0], setup);
      automation.usesBars = automation.usesBars || time.inBars;
      // Noted before the control and value are checked; if those fail, the exception ends the
      // parse and the entry is not used.
      if (!time.asBars.empty()) twoWays.emplace_back(number, time);
      const Control& control = FindAutomatableControl(controls, fields[1]);
      const double value = ParseControlValue(control, fields[2]);
      if (ramp && control.kind != ParameterKind::Slider) {
        throw ToolError(control.name + " cannot ramp: " +
                        (control.kind == ParameterKind::Button ? "a button is pressed at one time"
                                                               : "a switch is either off or on") +
                        "; only the sliders (knobs) ramp");
      }
      // Equal frames pass, as several changes may share a time. The ramps' starting values below
      // rely on this order.
      if (!lines.empty() && time.frame < lines.back().frame) {
        // That line's time may have been meant as a bar and beat.
        std::string hint;
        // With 4 beats to the bar at 120 BPM, 5:1 followed by 6:1:0 fails: the first is 301 s, the
        // second 10 s. Dropping the final ":0" of "5:1:0" gives the time back as it was written.
        if (!twoWays.empty() && twoWays.back().first == lines.back().number) {
          const std::string& bars = twoWays.back().second.asBars;
          hint = " (its '" + bars.substr(0, bars.size() - 2) +
                 "' is minutes and seconds; bar and beat are written " + bars + ")";
        }
        throw ToolError(std::string(fields[0]) + " (frame " + std::to_string(time.frame) +
                        ") comes before the change on line " + std::to_string(lines.back().number) +
                        " (frame " + std::to_string(lines.back().frame) + ")" + hint +
                        ": lines must be in time order");
      }
      lines.push_back({number, time.frame, &control, value, ramp});
    } catch (const ToolError& error) {
      // Helpers throw the bare reason; the source and line number are put in front here, once.
      throw ToolError(source + ":" + std::to_string(number) + ": " + error.what());
    }
  }

  // Where the file is in bars and beats, say how each time that reads both
  // ways was taken.
  if (automation.usesBars || setup.bpmGiven) {
    const std::string why = automation.usesBars ? "in a file of bars and beats" : "with --bpm";
    for (const auto& [line, time] : twoWays) {
      const std::string& bars = time.asBars;  // "5:1:0"
      const size_t colon = bars.find(':');
      const std::string shown = bars.substr(0, bars.size() - 2);                   // "5:1"
      // The beat is a single digit by the test in ParseTime, so one character after the colon is
      // enough.
      const std::string minutes = bars.substr(0, colon) + ":0" + bars[colon + 1];  // "5:01"
      const std::string both = source + ":" + std::to_string(line) + ": '" + shown + "' " + why +
                               " could be bar " + bars.substr(0, colon) + ", beat " +
                               bars[colon + 1] + " (" + bars + ") or " + minutes +
                               " (minutes and seconds)";
      if (setup.strict) throw ToolError(both + ": write the one meant; --strict refuses it");
      char seconds[32];
      std::snprintf(seconds, sizeof seconds, "%.0f s",
                    static_cast<double>(time.frame) / static_cast<double>(setup.sampleRate));
      automation.notes.push_back(both + ": it was read as " + minutes + ", " + seconds +
                                 " from the start; write " + bars + " for the bar, " + minutes +
                                 " to keep it (--strict refuses it)");
    }
  }

  // Lay the ramps out; every change keeps its line's place among changes
  // at the same frame.
  std::vector<LastSet> last;
  // Values set before the file's lines are where a first ramp starts. Switches are skipped, as
  // they cannot ramp.
  for (const ControlChange& c : setup.start) {
    if (c.control->kind == ParameterKind::Slider) LastOf(last, c.control) = {c.control, 0, c.value};
  }
  // Each change is paired with its line number, which the sort below needs.
  std::vector<std::pair<ControlChange, int>> laid;
  for (const Line& line : lines) {
    try {
      if (line.ramp) {
        LayOutRamp(LastOf(last, line.control), line, setup, laid);
        ++automation.ramps;
      } else {
        if (laid.size() >= MostChanges) {
          throw ToolError("the automation is more than " + std::to_string(MostChanges) +
                          " changes long");
        }
        laid.push_back({{line.frame, line.control, line.value}, line.number});
      }
    } catch (const ToolError& error) {
      throw ToolError(source + ":" + std::to_string(line.number) + ": " + error.what());
    }
    // Recorded after the ramp is laid out; done earlier, the ramp would start from its own end.
    if (line.control->kind == ParameterKind::Slider) {
      LastOf(last, line.control) = {line.control, line.frame, line.value};
    } else if (line.control->kind == ParameterKind::Button) {
      // The button re-centres the knobs: each slider back to its default.
      for (const Control& c : controls) {
        if (c.kind == ParameterKind::Slider) LastOf(last, &c) = {&c, line.frame, c.defaultValue};
      }
    }
  }
  // Ramps are laid out line by line, so their changes can overlap: a Frequency ramp from 0 to 16 s
  // written after a Resonance line at 8 s has changes that belong before it. At one frame the
  // earlier line goes first.
  std::stable_sort(laid.begin(), laid.end(), [](const auto& a, const auto& b) {
    return a.first.frame != b.first.frame ? a.first.frame < b.first.frame : a.second < b.second;
  });
  automation.changes.reserve(laid.size());
  for (auto [change, line] : laid) {
    change.line = line;
    automation.changes.push_back(change);
  }
  return automation;
}

Automation ReadAutomationFile(const std::string& path, const std::vector<Control>& controls,
                              const AutomationSetup& setup) {
  // Always throws, so the code after a call to it runs only when the step succeeded.
  const auto fail = [&path](const std::string& why) {
    throw ToolError("cannot read the automation file " + path + ": " + why);
  };
  struct stat status {};
  if (stat(path.c_str(), &status) != 0) fail(std::strerror(errno));
  // Opening a directory for reading can succeed and fail only at the first read; this gives the
  // plainer message.
  if (S_ISDIR(status.st_mode)) fail("it is a directory");
  const int descriptor = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (descriptor < 0) fail(std::strerror(errno));
  std::string text;
  char buffer[65536];
  for (;;) {
    const ssize_t got = read(descriptor, buffer, sizeof buffer);
    if (got == 0) break;
    if (got < 0) {
      // A signal interrupted the read before any data came, so it is tried again.
      if (errno == EINTR) continue;
      // Saved because close may change errno, and closed before fail, which throws.
      const int error = errno;
      close(descriptor);
      fail(std::strerror(error));
    }
    text.append(buffer, static_cast<size_t>(got));
  }
  close(descriptor);
  // The path becomes the source name, so errors read like "moves.txt:12: ...".
  return ParseAutomation(text, path, controls, setup);
}

}  // namespace OrvaHost
