// SPDX-License-Identifier: MIT
// The two kinds of failure orva-host reports. Each is caught in main, which
// prints the message on standard error and exits non-zero; nothing else in
// the tool prints errors or exits.
#pragma once

#include <stdexcept>
#include <string>
#include <utility>

namespace OrvaHost {

// Something went wrong while doing the work: a file, the plug-in, a value in
// an automation file. Exit status 1.
class ToolError : public std::runtime_error {
 public:
  explicit ToolError(const std::string& message) : std::runtime_error(message) {}
};

// The command line itself is wrong. Exit status 2, with a hint to the help
// of `command` (the overview when it is empty).
class UsageError : public ToolError {
 public:
  explicit UsageError(const std::string& message, std::string command = {})
      : ToolError(message), command_(std::move(command)) {}
  const std::string& Command() const { return command_; }

 private:
  std::string command_;
};

}  // namespace OrvaHost
