// SPDX-License-Identifier: MIT
// orva_validate: the validation battery, run against a built plug-in binary.
//
//   orva_validate PLUGIN [--check 1,2,...] [--long] [--scale X] [--build NAME] [--table FILE]
//                        [--watchdog SECONDS] [--seed N]
//
// --long (or ORVA_VALIDATE_LONG=1) plays the soaks six times longer; --scale
// (or ORVA_VALIDATE_SCALE) sets any factor. --build names the build in the
// RESULT lines; --table appends each check's row of the table to FILE. The
// closing line is "N passed, N failed", counting cases; the
// exit status is 0 when every case passed.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "checks.h"
#include "host.h"
#include "platform.h"
#include "realtime_watch.h"
#include "runner.h"

namespace {

bool Wanted(int number) {
  const auto& list = Runner::Settings().checks;
  if (list.empty()) {
    return true;
  }
  for (const int n : list) {
    if (n == number) {
      return true;
    }
  }
  return false;
}

std::vector<int> ParseList(const char* text) {
  std::vector<int> list;
  while (*text != '\0') {
    char* end = nullptr;
    const long n = std::strtol(text, &end, 10);
    if (end == text) {
      break;
    }
    list.push_back(static_cast<int>(n));
    text = *end == ',' ? end + 1 : end;
  }
  return list;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(
        stderr,
        "usage: %s PLUGIN [--check 1,2,...] [--long] [--scale X] [--build NAME] [--table FILE] "
        "[--watchdog SECONDS] [--seed N]\n",
        argv[0]);
    return 2;
  }
  Runner::Options& options = Runner::Settings();
  if (const char* scale = std::getenv("ORVA_VALIDATE_SCALE")) {
    options.durationScale = std::atof(scale);
  }
  if (const char* long_ = std::getenv("ORVA_VALIDATE_LONG"); long_ != nullptr && long_[0] == '1') {
    options.durationScale = 6.0;
  }
  bool watchdogGiven = false;
  for (int i = 2; i < argc; ++i) {
    const std::string a = argv[i];
    const bool more = i + 1 < argc;
    if (a == "--check" && more) {
      options.checks = ParseList(argv[++i]);
    } else if (a == "--long") {
      options.durationScale = 6.0;
    } else if (a == "--scale" && more) {
      options.durationScale = std::atof(argv[++i]);
    } else if (a == "--build" && more) {
      options.build = argv[++i];
    } else if (a == "--table" && more) {
      options.tableFile = argv[++i];
    } else if (a == "--watchdog" && more) {
      options.watchdogSeconds = std::atof(argv[++i]);
      watchdogGiven = true;
    } else if (a == "--seed" && more) {
      options.seed = static_cast<uint32_t>(std::strtoul(argv[++i], nullptr, 10));
    } else {
      std::fprintf(stderr, "unknown argument %s\n", a.c_str());
      return 2;
    }
  }
  if (!(options.durationScale > 0.0)) {
    options.durationScale = 1.0;
  }
  if (!watchdogGiven && options.durationScale > 1.0) {
    options.watchdogSeconds *= options.durationScale;
  }

  if (!options.tableFile.empty()) {
    if (std::FILE* table = std::fopen(options.tableFile.c_str(), "w")) {  // this run's rows only
      std::fclose(table);
    }
  }
  BatteryPlatform::InstallFaultHandlers(&Runner::CurrentCheck);
  if (!Host::LoadPlugin(argv[1])) {
    std::printf("0 passed, 1 failed\n");
    return 1;
  }
  const int watched = RealtimeWatch::Install();
  std::printf("plug-in: %s\nbuild: %s; real-time watch: %s (%d functions); durations x%g\n",
              argv[1], options.build.c_str(), RealtimeWatch::Method(), watched,
              options.durationScale);

  struct Entry {
    int number;
    void (*run)();
  };
  const Entry checks[] = {
      {1, &Checks::Binary},         {2, &Checks::Lifecycle},    {3, &Checks::BlockSizes},
      {4, &Checks::SampleRates},    {5, &Checks::Parameters},   {7, &Checks::Invariants},
      {8, &Checks::RealtimeSafety}, {9, &Checks::ThreadSafety}, {11, &Checks::Moves},
  };
  for (const Entry& c : checks) {
    if (Wanted(c.number)) {
      c.run();
    }
  }
  return Runner::Finish();
}
