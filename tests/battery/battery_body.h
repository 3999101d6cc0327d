// SPDX-License-Identifier: MIT
// The battery's body: the checks every plug-in format is held to, written
// once against the driver interface (driver.h), and the render mode the
// moves tests and the Wine-against-native tests play sessions with. A
// format's driver (tests/lv2/lv2_driver.cpp, tests/clap/clap_driver.cpp,
// tests/vst3/vst3_driver.cpp, tests/validation/vdj_driver.cpp) makes its
// driver, adds rows of its own and calls Main.
//
//   BATTERY ... [--only N,N...] [--table FILE]          the table
//   BATTERY ... render IN OUT --block N [--automation FILE]
//
// The table: one row per check (check, build, result, key figure), then
// "N passed, N failed"; exit status 0 when all pass. --only runs the checks
// with those numbers alone; --table also writes the rows into FILE in the
// columns of the validation battery's table (tools/validate.sh prints them). render plays the
// stereo WAV IN through the plug-in in runs of N frames with the control changes of an orva-host
// automation file, each at its frame, and writes OUT (32-bit float WAV).
//
// The rows, numbered in the order they run (those a format has not left
// out):
//   1 descriptor        identity, the factory, the parameters, the rates taken
//   2 lifecycle         1000 cycles give back their allocations; activate
//                       (and the format's reset) start afresh; the defaults
//   3 block sizes       runs of 1 to 8191 frames and random splits against
//                       guard pages play one run's bits; 0 frames touch
//                       nothing; in place, crossed, half in place
//   4 sample rates      impulse responses die away at 8 kHz to 768 kHz
//   5 control values    out of range, NaN, inf, subnormal play as what they
//                       stand for; Reset on its rise; the edge outputs
//   6 input             NaN/Inf recover the run after; no subnormal output
//   7 invariants        mono stays mono; fresh instances identical; no
//                       crosstalk
//     control offsets  (formats with offsets) a change inside a run acts at
//                       its frame: the run plays as the run split there
//     output changes   (formats with offsets, whose parameter changes also
//                       come out) Reset's output changes, the edges
//     state            (formats with state) the 16 bytes, round trip,
//                       refused streams change nothing
//     latency and tail (formats that report them) latency 0, a tail
//     ...              the format's own rows (Options::extraChecks)
//     real-time safety no allocation, release or lock in audio-thread calls
//     floating point   MXCSR and the x87 control word as every call found
//                      them
// LV2 has rows 1 to 7, 8 real-time safety and 9 floating point.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "driver.h"
#include "platform.h"
#include "signals.h"

namespace Battery {

// The four controls as the host's knobs show them.
struct Controls {
  float frequency = 0.5f;
  float resonance = 0.0f;
  float extended = 0.0f;
  float reset = 0.0f;
};

// The driver and description the checks run against (set by Main).
Driver& TheDriver();
const Description& TheDescription();

// One instance as a host holds it: the knobs (`controls`) are handed over at
// the start of each run, those that changed since the last one; the edges
// and the plug-in's own output changes (Reset moving the knobs) are read
// back after it.
class Player {
 public:
  explicit Player(double rate, uint32_t maxFrames = 65536);
  ~Player();
  Player(const Player&) = delete;
  Player& operator=(const Player&) = delete;

  bool Valid() const { return instance_ != nullptr; }
  Instance* instance() const { return instance_; }
  void Run(const float* inLeft, const float* inRight, float* outLeft, float* outRight,
           uint32_t frames);
  // A change at `frame` of the next run (as SetControl), also shown on the knob.
  void Change(Control control, float value, uint32_t frame);
  // The knobs now show `shown` and the plug-in holds them (after a state load).
  void Assume(const Controls& shown);
  void Reactivate();

  Controls controls;
  float lowEdge = -1.0f;
  float highEdge = -1.0f;
  std::vector<OutputChange> changes;  // the last run's output changes

 private:
  Instance* instance_ = nullptr;
  Controls sent_;
};

// Plays `in` through `player` in runs of the sizes `runSize` gives, out of
// place, each run in guarded buffers that end exactly at its last frame.
Stereo Play(Player& player, const Stereo& in, const std::function<uint32_t()>& runSize);
Stereo PlayFixed(Player& player, const Stereo& in, uint32_t runFrames);

// The table.
void Fail(const std::string& why);  // the current check fails (the first reason is shown)
// Ends the current row: pass with `figure`, or FAIL with the first reason.
// `check` is the row's name without its number.
void EndCheck(const char* check, const std::string& figure);
void SkipRow(const char* check, const std::string& why);
// printf's format (MinGW-w64's C99 printf in the Windows build, whose C++
// headers select it).
#if defined(__MINGW32__)
std::string Format(const char* format, ...) __attribute__((format(gnu_printf, 1, 2)));
#else
std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));
#endif

struct Options {
  const char* identifierLabel = "id";  // "URI" for LV2
  const char* expectedIdentifier = "";
  const char* audioCalls = "process calls";  // for row 8's figure
  // Format-specific cases added to a body check, each returning its part of
  // the figure (appended after "; "), or failing through Fail.
  std::function<std::string()> controlValuesExtra;
  // Rows of the format's own, after the body's (each ends with EndCheck).
  std::vector<std::function<void()>> extraChecks;
};

// Opens `binary` with `driver`, describes it, and runs the table or the
// render mode from `args` (what follows the format's own arguments).
int Main(Driver& driver, const char* program, const char* binary,
         const std::vector<std::string>& args, const Options& options);

}  // namespace Battery
