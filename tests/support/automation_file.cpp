// SPDX-License-Identifier: MIT
#include "automation_file.h"

#include <cctype>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string_view>
#include <system_error>

namespace AutomationFile {
namespace {

// Turns a text file of timed control moves into a list of Change records. Read loads the whole
// file, takes it line by line, drops what follows a '#' and passes the fields to ParseLine, which
// has ParseFrame, ParseControl and ParseValue check one field each. A helper that fails says why
// in `error`, and Read puts the path and line number in front and stops there. The Controls table
// ties each name to its enum value and kind, for the parsing as well as for Name.
enum class Kind { Slider, Switch, Button };

struct Named {
  const char* name;
  Control control;
  Kind kind;
};

// The rows stand in the order of the Control enum's values, because Name uses the value as an
// index: Control::Extended is 2 and finds the third row. A new control needs its row at the
// matching place.
constexpr Named Controls[] = {
    {"Frequency", Control::Frequency, Kind::Slider},
    {"Resonance", Control::Resonance, Kind::Slider},
    {"Extended", Control::Extended, Kind::Switch},
    {"Reset", Control::Reset, Kind::Button},
};

// The text must be one finite number from end to end. from_chars stops at the first character it
// cannot use, so "1.5x" fails on `stop == end`; "nan" and "inf" do parse, and fail on isfinite.
bool ParseNumber(std::string_view text, double& value) {
  if (text.empty() || text.front() == '+') {
    return false;
  }
  const char* end = text.data() + text.size();
  const auto [stop, failure] = std::from_chars(text.data(), end, value);
  return failure == std::errc() && stop == end && std::isfinite(value);
}

bool ParseFrame(std::string_view text, double rate, int64_t& frame, std::string& error) {
  const std::string shown(text);
  // A final 'f' means whole frames, which the rate leaves alone. "10.5f" is refused because the
  // integer parse stops at the dot, and a count too large for int64_t comes back as a failure.
  if (!text.empty() && text.back() == 'f') {
    const std::string_view digits = text.substr(0, text.size() - 1);
    const char* end = digits.data() + digits.size();
    const auto [stop, failure] = std::from_chars(digits.data(), end, frame);
    if (digits.empty() || failure != std::errc() || stop != end || frame < 0) {
      error = "bad time '" + shown + "': frames are a whole number of 0 or more, like 48000f";
      return false;
    }
    return true;
  }
  if (!text.empty() && text.back() == 's') {
    text.remove_suffix(1);
  }
  double seconds = 0.0;
  // The upper limit keeps the product below far inside int64_t: 1.0e7 s at 192000 Hz is 1.92e12
  // frames. The rounding is to the nearest frame, so 0.05 s at 48000 Hz is frame 2400.
  if (!ParseNumber(text, seconds) || seconds < 0.0 || seconds > 1.0e7) {
    error = "bad time '" + shown +
            "': give seconds of 0 or more (like 1.5 or 1.5s) or frames (like 48000f)";
    return false;
  }
  frame = std::llround(seconds * rate);
  return true;
}

const Named* ParseControl(std::string_view name, std::string& error) {
  for (const Named& control : Controls) {
    if (name == control.name) {
      return &control;
    }
  }
  error = "no control named '" + std::string(name) +
          "'; the controls are Frequency, Resonance, Extended, Reset";
  return nullptr;
}

bool ParseValue(const Named& control, std::string_view text, float& out, std::string& error) {
  double value = 0.0;
  const bool number = ParseNumber(text, value);
  const std::string start = "bad value '" + std::string(text) + "' for " + control.name;
  switch (control.kind) {
    case Kind::Slider:
      if (!number || value < 0.0 || value > 1.0) {
        error = start + ": a slider takes a number from 0 to 1";
        return false;
      }
      break;
    case Kind::Switch:
      if (!number || (value != 0.0 && value != 1.0)) {
        error = start + ": a switch takes 0 (off) or 1 (on)";
        return false;
      }
      break;
    case Kind::Button:
      if (!number || value != 1.0) {
        error = start + ": a button takes 1, for a press";
        return false;
      }
      break;
  }
  out = static_cast<float>(value);
  return true;
}

// The fields are views into the caller's text and hold only as long as it does. A '\r' counts as
// space, so CR LF line ends need no care of their own; the cast keeps isspace defined for bytes
// above 127.
std::vector<std::string_view> Fields(std::string_view line) {
  std::vector<std::string_view> fields;
  size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && std::isspace(static_cast<unsigned char>(line[i])) != 0) {
      ++i;
    }
    const size_t start = i;
    while (i < line.size() && std::isspace(static_cast<unsigned char>(line[i])) == 0) {
      ++i;
    }
    if (i > start) {
      fields.push_back(line.substr(start, i - start));
    }
  }
  return fields;
}

// One line's change; false with what is wrong with it.
bool ParseLine(const std::vector<std::string_view>& fields, double rate, Change& change,
               std::string& error) {
  if (fields.size() != 3) {
    error = "expected three fields, time control value (like '1.5s Frequency 0.25'), found " +
            std::to_string(fields.size());
    return false;
  }
  const Named* control = nullptr;
  // The order of the || chain matters: ParseValue needs the control found before it, and the first
  // failure leaves its own reason in `error`.
  if (!ParseFrame(fields[0], rate, change.frame, error) ||
      (control = ParseControl(fields[1], error)) == nullptr ||
      !ParseValue(*control, fields[2], change.value, error)) {
    return false;
  }
  change.control = control->control;
  return true;
}

}  // namespace

bool Read(const std::string& path, double rate, std::vector<Change>* changes, std::string* error) {
  std::error_code ignored;
  if (std::filesystem::is_directory(path, ignored)) {
    *error = "cannot read the automation file " + path + ": it is a directory";
    return false;
  }
  std::ifstream stream(path, std::ios::binary);
  if (!stream) {
    *error = "cannot read the automation file " + path + ": " + std::strerror(errno);
    return false;
  }
  std::stringstream contents;
  contents << stream.rdbuf();
  const std::string whole = contents.str();
  std::string_view text = whole;
  if (text.substr(0, 3) == "\xEF\xBB\xBF") {
    text.remove_prefix(3);  // a byte-order mark
  }
  int number = 0;
  int previousLine = 0;
  while (!text.empty()) {
    ++number;
    const size_t newline = text.find('\n');
    std::string_view line = text.substr(0, newline);
    text.remove_prefix(newline == std::string_view::npos ? text.size() : newline + 1);
    const std::vector<std::string_view> fields = Fields(line.substr(0, line.find('#')));
    if (fields.empty()) {
      continue;
    }
    Change change;
    std::string why;
    // The time order is checked only on a line that parsed, against the last change kept. Equal
    // frames pass, so several controls can move at once.
    if (ParseLine(fields, rate, change, why) && !changes->empty() &&
        change.frame < changes->back().frame) {
      why = std::string(fields[0]) + " (frame " + std::to_string(change.frame) +
            ") comes before the change on line " + std::to_string(previousLine) + " (frame " +
            std::to_string(changes->back().frame) + "): lines must be in time order";
    }
    if (!why.empty()) {
      *error = path + ":" + std::to_string(number) + ": " + why;
      return false;
    }
    changes->push_back(change);
    previousLine = number;
  }
  return true;
}

const char* Name(Control control) { return Controls[static_cast<uint32_t>(control)].name; }

}  // namespace AutomationFile
