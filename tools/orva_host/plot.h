// SPDX-License-Identifier: MIT
// Response plots through gnuplot: magnitude in dB over a log-frequency axis,
// one curve per knob position, each labelled with its knob, resonance and
// the effect's status text.
#pragma once

#include <string>
#include <vector>

#include "response.h"
#include "staged_file.h"

namespace OrvaHost {

// The gnuplot executable on PATH; throws a ToolError that says how to
// install it (Debian: apt-get install gnuplot-nox) when there is none.
std::string FindGnuplot();

// Has gnuplot draw the curves as a PNG into the staged file, which the
// caller commits.
void PlotResponse(const std::string& gnuplot, StagedFile& png, const std::string& title,
                  const std::vector<double>& frequencies, const std::vector<ResponseCurve>& curves);

}  // namespace OrvaHost
