// SPDX-License-Identifier: MIT
#include "runner.h"

#include <cstdio>
#include <map>

#include "host.h"
#include "platform.h"

namespace Runner {
namespace {

// Keeps the score for one check at a time in shared globals, with no locking. BeginCheck replaces
// the check state, Expect files each evaluation under its case name, and EndCheck counts those
// cases and adds them to process-wide totals. Finish turns the totals into the closing line and
// exit status, so it must come after the last EndCheck. Results go to stdout and, when a table
// file is set, to that file as well.
struct CaseState {
  bool failed = false;
  int failures = 0;
};

struct CheckState {
  int number = 0;
  std::string name;
  std::map<std::string, CaseState> cases;
  double started = 0.0;
  bool active = false;
  // The call wrapper's counters run over the whole process, so these starting values let EndCheck
  // charge a check only with changes made since its BeginCheck.
  uint64_t mxcsrChangesBefore = 0;
  uint64_t x87ChangesBefore = 0;
};

Options g_options;
CheckState g_check;
char g_currentName[96] = "";
int g_passed = 0;
int g_failed = 0;
int g_checksFailed = 0;

// Limits printing only; later failures are still counted in CaseState.
constexpr int ShownFailuresPerCase = 5;

}  // namespace

Options& Settings() { return g_options; }

namespace {

// The first failure of the current check, as the table shows it.
std::string g_firstFailure;

// One row of the battery's table, appended to the table file at once, so
// that a later crash loses no row already written.
void TableRow(int number, const char* name, const char* result, const std::string& figure) {
  if (g_options.tableFile.empty()) {
    return;
  }
  if (std::FILE* table = std::fopen(g_options.tableFile.c_str(), "a")) {
    std::fprintf(table, "%-22s %-16s %-7s %s\n", Format("%d %s", number, name).c_str(),
                 g_options.build.c_str(), result, figure.c_str());
    std::fclose(table);
  }
}

}  // namespace

const char* CurrentCheck() { return g_currentName[0] != '\0' ? g_currentName : nullptr; }

// Text beyond 1023 characters is cut off, since vsnprintf never writes past the buffer and always
// terminates it.
std::string Format(const char* format, ...) {
  char text[1024];
  va_list arguments;
  va_start(arguments, format);
  std::vsnprintf(text, sizeof text, format, arguments);
  va_end(arguments);
  return text;
}

void BeginCheck(int number, const char* name) {
  // A fresh state drops the previous check's cases, so equal case names in two checks are counted
  // separately.
  g_check = CheckState{};
  g_check.number = number;
  g_check.name = name;
  g_check.started = BatteryPlatform::NowSeconds();
  g_check.active = true;
  g_firstFailure.clear();
  g_check.mxcsrChangesBefore = Host::Stats().mxcsrChanges;
  g_check.x87ChangesBefore = Host::Stats().x87Changes;
  std::snprintf(g_currentName, sizeof g_currentName, "check %d (%s)", number, name);
  std::printf("--- check %d: %s\n", number, name);
  std::fflush(stdout);
  BatteryPlatform::ArmWatchdog(g_options.watchdogSeconds);
}

bool Expect(bool ok, const char* detector, const char* caseName, const char* format, ...) {
  // The lookup creates the case even when the evaluation passes, which is how passing cases get
  // counted. A name evaluated 1000 times with one failure is still one failed case.
  CaseState& c = g_check.cases[caseName];
  if (!ok) {
    c.failed = true;
    // The post-increment compares the old count: failures 1 to 5 see 0 to 4 and print, while the
    // sixth sees 5 and is only counted.
    if (c.failures++ < ShownFailuresPerCase) {
      char detail[768] = "";
      if (format != nullptr) {
        va_list arguments;
        va_start(arguments, format);
        std::vsnprintf(detail, sizeof detail, format, arguments);
        va_end(arguments);
      }
      std::printf("FAIL [%s] check %d: %s%s%s\n", detector, g_check.number, caseName,
                  detail[0] != '\0' ? ": " : "", detail);
      if (g_firstFailure.empty()) {
        g_firstFailure =
            Format("[%s] %s%s%s", detector, caseName, detail[0] != '\0' ? ": " : "", detail);
      }
      std::fflush(stdout);
    }
  }
  return ok;
}

void EndCheck(const std::string& keyFigure) {
  BatteryPlatform::ArmWatchdog(0.0);
  // Clean includes: every call of the check left MXCSR's control bits (and
  // the x87 control word) as it found them.
  const Host::CallStats stats = Host::Stats();
  // Both control-word checks must precede the counting loop, because Expect adds them as cases;
  // every ended check therefore has at least two.
  const uint64_t changes = stats.mxcsrChanges - g_check.mxcsrChangesBefore;
  Expect(changes == 0, "mxcsr", "no call changes MXCSR's control bits",
         "%llu calls changed it, the last %s (0x%04x to 0x%04x)",
         static_cast<unsigned long long>(changes),
         stats.lastMxcsrCall != nullptr ? stats.lastMxcsrCall : "?", stats.lastMxcsrBefore,
         stats.lastMxcsrAfter);
  Expect(stats.x87Changes == g_check.x87ChangesBefore, "x87",
         "no call changes the x87 control word", "%llu calls changed it",
         static_cast<unsigned long long>(stats.x87Changes - g_check.x87ChangesBefore));
  int passed = 0, failed = 0;
  for (const auto& [name, state] : g_check.cases) {
    if (state.failed) {
      ++failed;
      // Seven failures give five FAIL lines and then this total; exactly five need no total, as
      // all were shown.
      if (state.failures > ShownFailuresPerCase) {
        std::printf("      (%s: %d failures in all)\n", name.c_str(), state.failures);
      }
    } else {
      ++passed;
    }
  }
  g_passed += passed;
  g_failed += failed;
  if (failed > 0) {
    ++g_checksFailed;
  }
  const double seconds = BatteryPlatform::NowSeconds() - g_check.started;
  std::printf("    %d cases passed, %d failed, %.1f s\n", passed, failed, seconds);
  std::printf("RESULT %d %s %s | %s\n", g_check.number, failed == 0 ? "pass" : "fail",
              g_options.build.c_str(), keyFigure.c_str());
  std::fflush(stdout);
  TableRow(g_check.number, g_check.name.c_str(), failed == 0 ? "pass" : "fail",
           failed == 0 ? keyFigure : g_firstFailure);
  g_check.active = false;
  g_currentName[0] = '\0';
}

// Leaves the totals alone, so a skipped check cannot alter the exit status.
void SkipCheck(int number, const char* name, const std::string& reason) {
  std::printf("--- check %d: %s\n    not run here: %s\n", number, name, reason.c_str());
  std::printf("RESULT %d skip %s | %s\n", number, g_options.build.c_str(), reason.c_str());
  std::fflush(stdout);
  TableRow(number, name, "skip", reason);
}

int Finish() {
  std::printf("%d passed, %d failed\n", g_passed, g_failed);
  std::fflush(stdout);
  return g_failed == 0 ? 0 : 1;
}

}  // namespace Runner
