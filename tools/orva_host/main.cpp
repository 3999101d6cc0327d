// SPDX-License-Identifier: MIT
// orva-host: runs the ORVA Filter plug-in binary outside the DJ host. See
// README.md beside this file, or orva-host --help.
#include <cstdio>
#include <exception>
#include <new>
#include <string>

#include "cli.h"
#include "commands.h"
#include "errors.h"
#include "plugin_host.h"

// Parses the arguments into a command, hands it to the handler for its kind and turns the outcome
// into the exit status: 0 for success, 2 for a usage error, 1 for the other exceptions caught here
// or for output that cannot be written. No return value of a handler is looked at, so a failure
// reaches this point only as an exception.
int main(int argc, char** argv) {
  using namespace OrvaHost;
  try {
    const Command command = ParseCommandLine(argc, argv);
    switch (command.kind) {
      case Command::Kind::Help:
        std::fputs(HelpText(command.helpTopic, DefaultPluginPath()).c_str(), stdout);
        break;
      case Command::Kind::Version:
        RunVersion(command);
        break;
      case Command::Kind::Render:
        RunRender(command);
        break;
      case Command::Kind::Info:
        RunInfo(command);
        break;
      case Command::Kind::Response:
        RunResponse(command);
        break;
      case Command::Kind::Generate:
        RunGenerate(command);
        break;
    }
    // Standard output may be buffered, so a full disk can first show at this flush; without the
    // check, lost output would still exit with 0.
    if (std::fflush(stdout) != 0) {
      std::fputs("orva-host: cannot write to standard output\n", stderr);
      return 1;
    }
    return 0;
  } catch (const UsageError& error) {
    const std::string help = error.Command().empty() ? "" : " " + error.Command();
    std::fprintf(stderr, "orva-host: %s\nTry 'orva-host%s --help'.\n", error.what(), help.c_str());
    return 2;
  } catch (const ToolError& error) {
    std::fprintf(stderr, "orva-host: %s\n", error.what());
    return 1;
  } catch (const std::bad_alloc&) {
    std::fputs("orva-host: out of memory\n", stderr);
    return 1;
  } catch (const std::exception& error) {
    std::fprintf(stderr, "orva-host: %s\n", error.what());
    return 1;
  }
}
