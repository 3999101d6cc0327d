// SPDX-License-Identifier: MIT
#include "automation.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>

#include "errors.h"

namespace OrvaHost {

namespace {

bool ParseNumber(std::string_view text, double& value) {
  if (text.empty() || text.front() == '+') return false;
  const char* end = text.data() + text.size();
  const auto [stop, error] = std::from_chars(text.data(), end, value);
  return error == std::errc() && stop == end && std::isfinite(value);
}

bool SameIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) !=
        std::tolower(static_cast<unsigned char>(b[i]))) {
      return false;
    }
  }
  return true;
}

// Beyond this a time is surely a typo, and frames stay far from overflow.
constexpr double LongestSeconds = 1.0e7;

int64_t ParseFrame(std::string_view text, int32_t sampleRate) {
  const std::string shown(text);
  if (!text.empty() && text.back() == 'f') {
    const std::string_view digits = text.substr(0, text.size() - 1);
    int64_t frame = 0;
    const char* end = digits.data() + digits.size();
    const auto [stop, error] = std::from_chars(digits.data(), end, frame);
    if (digits.empty() || error != std::errc() || stop != end || frame < 0) {
      throw ToolError("bad time '" + shown + "': frames are a whole number of 0 or more, like 48000f");
    }
    return frame;
  }
  if (!text.empty() && text.back() == 's') text.remove_suffix(1);
  double seconds = 0.0;
  if (!ParseNumber(text, seconds) || seconds < 0.0 || seconds > LongestSeconds) {
    throw ToolError("bad time '" + shown +
                    "': give seconds of 0 or more (like 1.5 or 1.5s) or frames (like 48000f)");
  }
  return std::llround(seconds * static_cast<double>(sampleRate));
}

std::vector<std::string_view> Fields(std::string_view line) {
  std::vector<std::string_view> fields;
  size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && std::isspace(static_cast<unsigned char>(line[i]))) ++i;
    const size_t start = i;
    while (i < line.size() && !std::isspace(static_cast<unsigned char>(line[i]))) ++i;
    if (i > start) fields.push_back(line.substr(start, i - start));
  }
  return fields;
}

}  // namespace

const Control& FindAutomatableControl(const std::vector<Control>& controls, std::string_view name) {
  std::string names;
  const Control* nearMiss = nullptr;
  for (const Control& c : controls) {
    if (c.kind == ParameterKind::Text) continue;
    if (c.name == name) return c;
    if (SameIgnoringCase(c.name, name)) nearMiss = &c;
    names += names.empty() ? "" : ", ";
    names += c.name;
  }
  for (const Control& c : controls) {
    if (c.kind == ParameterKind::Text && c.name == name) {
      throw ToolError(c.name + " is the effect's text display: it cannot be set");
    }
  }
  std::string message = "no control named '" + std::string(name) + "'";
  if (nearMiss != nullptr) message += " (names are exact: did you mean " + nearMiss->name + "?)";
  throw ToolError(message + "; the controls are " + names);
}

double ParseControlValue(const Control& control, std::string_view text) {
  double value = 0.0;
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

std::vector<ControlChange> ParseAutomation(std::string_view text, const std::string& source,
                                           const std::vector<Control>& controls,
                                           int32_t sampleRate) {
  if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);  // a byte-order mark
  std::vector<ControlChange> changes;
  int previousLine = 0;
  int number = 0;
  while (!text.empty()) {
    ++number;
    const size_t newline = text.find('\n');
    std::string_view line = text.substr(0, newline);
    text.remove_prefix(newline == std::string_view::npos ? text.size() : newline + 1);
    line = line.substr(0, line.find('#'));

    const std::vector<std::string_view> fields = Fields(line);
    if (fields.empty()) continue;
    try {
      if (fields.size() != 3) {
        throw ToolError("expected three fields, time control value (like '1.5s Frequency 0.25'), found " +
                        std::to_string(fields.size()));
      }
      const int64_t frame = ParseFrame(fields[0], sampleRate);
      const Control& control = FindAutomatableControl(controls, fields[1]);
      const double value = ParseControlValue(control, fields[2]);
      if (!changes.empty() && frame < changes.back().frame) {
        throw ToolError(std::string(fields[0]) + " (frame " + std::to_string(frame) +
                        ") comes before the change on line " + std::to_string(previousLine) +
                        " (frame " + std::to_string(changes.back().frame) +
                        "): lines must be in time order");
      }
      changes.push_back({frame, &control, value});
      previousLine = number;
    } catch (const ToolError& error) {
      throw ToolError(source + ":" + std::to_string(number) + ": " + error.what());
    }
  }
  return changes;
}

std::vector<ControlChange> ReadAutomationFile(const std::string& path,
                                              const std::vector<Control>& controls,
                                              int32_t sampleRate) {
  const auto fail = [&path](const std::string& why) {
    throw ToolError("cannot read the automation file " + path + ": " + why);
  };
  struct stat status {};
  if (stat(path.c_str(), &status) != 0) fail(std::strerror(errno));
  if (S_ISDIR(status.st_mode)) fail("it is a directory");
  const int descriptor = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (descriptor < 0) fail(std::strerror(errno));
  std::string text;
  char buffer[65536];
  for (;;) {
    const ssize_t got = read(descriptor, buffer, sizeof buffer);
    if (got == 0) break;
    if (got < 0) {
      if (errno == EINTR) continue;
      const int error = errno;
      close(descriptor);
      fail(std::strerror(error));
    }
    text.append(buffer, static_cast<size_t>(got));
  }
  close(descriptor);
  return ParseAutomation(text, path, controls, sampleRate);
}

}  // namespace OrvaHost
