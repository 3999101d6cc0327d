// SPDX-License-Identifier: MIT
// The battery's check runner: numbered checks made of named cases.
//
// A case is one behaviour ("frame counts of 0 or less touch nothing"); it may
// be evaluated many times in a loop and fails if any evaluation fails. Each
// failure names its detector in brackets, e.g. "FAIL [guard] ...", so that
// the tests which run the battery against a deliberately faulty plug-in can
// tell which detector caught the fault. The closing line is
// "N passed, N failed", counting cases.
//
// Each check also prints one machine-readable line:
//   RESULT <number> <pass|fail|skip> <build> | <key figure>
// and, with a table file, appends its row of the battery's table to it
// (check, build, result, and the key figure or the first failure), which
// tools/validate.sh prints for every build.
#pragma once

#include <cstdarg>
#include <cstdint>
#include <string>
#include <vector>

// printf-style checking of the formats. MinGW's own printf (which the C++
// headers select) takes the GNU formats, %zu and %lld included.
#if defined(__MINGW_PRINTF_FORMAT)
#define ORVA_PRINTF_LIKE(f, a) __attribute__((format(__MINGW_PRINTF_FORMAT, f, a)))
#elif defined(__GNUC__)
#define ORVA_PRINTF_LIKE(f, a) __attribute__((format(printf, f, a)))
#else
#define ORVA_PRINTF_LIKE(f, a)
#endif

namespace Runner {

struct Options {
  double durationScale = 1.0;    // ORVA_VALIDATE_LONG=1 or --long: longer soaks
  double watchdogSeconds = 300;  // per check
  std::vector<int> checks;       // empty: all
  std::string build = "native";  // shown in the RESULT lines
  std::string tableFile;         // where the table rows go; empty: nowhere
  uint32_t seed = 20240601u;
};

Options& Settings();

// Starts check `number`; arms the watchdog for it.
void BeginCheck(int number, const char* name);
// Ends the current check, printing its RESULT line with the key figure.
void EndCheck(const std::string& keyFigure);
// Marks the current check as not run in this build (reason as key figure).
void SkipCheck(int number, const char* name, const std::string& reason);

// Records one evaluation of a case. On failure prints the message (the
// first few times per case) and marks the case failed. Answers `ok`.
bool Expect(bool ok, const char* detector, const char* caseName, const char* format = nullptr, ...)
    ORVA_PRINTF_LIKE(4, 5);

// The name of the current check, for crash and watchdog messages.
const char* CurrentCheck();

// Prints the closing line; answers the process's exit status.
int Finish();

std::string Format(const char* format, ...) ORVA_PRINTF_LIKE(1, 2);

}  // namespace Runner
