// The two kinds of failure orva-host reports. Each is caught in main, which
// prints the message on standard error and exits non-zero; nothing else in
// the tool prints errors or exits.
#pragma once

#include <stdexcept>
#include <string>

namespace OrvaHost {

// Something went wrong while doing the work: a file, the plug-in, a value in
// an automation file. Exit status 1.
class ToolError : public std::runtime_error {
 public:
  explicit ToolError(const std::string& message) : std::runtime_error(message) {}
};

// The command line itself is wrong. Exit status 2, with a hint to --help.
class UsageError : public ToolError {
 public:
  explicit UsageError(const std::string& message) : ToolError(message) {}
};

}  // namespace OrvaHost
