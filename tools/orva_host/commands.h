// SPDX-License-Identifier: MIT
// What each subcommand does, from a parsed command line to its files. Each
// throws a ToolError (or UsageError) on failure and leaves no output file.
#pragma once

#include "cli.h"

namespace OrvaHost {

void RunRender(const Command& command);
void RunInfo(const Command& command);
void RunResponse(const Command& command);
void RunGenerate(const Command& command);
// The tool's version, then the name and version the plug-in it loads reports.
void RunVersion(const Command& command);

}  // namespace OrvaHost
