// SPDX-License-Identifier: MIT
// The magnitude response of the real binary, measured the way one measures
// hardware: an impulse through the effect once the controls have settled,
// followed until it has died away, and the frequency content of what comes
// out.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "plugin_host.h"
#include "staged_file.h"

namespace OrvaHost {

struct ResponseSetup {
  int32_t sampleRate = 44100;
  double resonance = 0.0;
  bool extended = false;
};

struct ResponseCurve {
  double knob;                   // the Frequency knob's position
  std::string status;            // the effect's status text there
  std::string label;             // "knob 0.25, res 0: Range 20Hz - 3.1KHz", held edges marked
  std::vector<double> decibels;  // one for each measured frequency
  int64_t frames = 0;            // of the impulse response taken
  double tailBound = 0.0;        // what the response left out could add to |H|, at most (estimated)
  bool settled = true;           // false: stopped at MaxCaptureSeconds before it had died away
};

// Silence run through the effect after the controls are set, four times the
// glide, so that the impulse meets a filter at rest.
inline constexpr int32_t SettleFrames = 4096;

// The impulse response is taken in pieces of a quarter second (the period
// of the lowest band edge, 4 Hz; at least 8192 frames) until what is left
// of it is too small to matter: until the sum of |h| that the remaining
// tail holds, estimated from the decay between the last two pieces, is
// below SettledTail, an absolute figure (-200 dB of a full-scale response).
// That keeps the truncation's share of every figure far below 0.01 dB down
// to -80 dB, even for the slowest edge (4 Hz at the highest resonance,
// which rings with a time constant of 0.22 s and needs about 6 s).
inline constexpr double SettledTail = 1e-10;
// Stopping there regardless (30 s, or 2^23 frames: 10.9 s at 768 kHz); the
// curve then says it had not settled, and how far its figures can be off.
inline constexpr double MaxCaptureSeconds = 30.0;
inline constexpr int64_t MaxCaptureFrames = int64_t{1} << 23;

// The floor of the decibel figures: no sound at all is not minus infinity.
inline constexpr double FloorDecibels = -240.0;

// `points` log-spaced frequencies from 10 Hz (2 Hz in the extended range)
// to just below half the rate, with `extra` ones added, in ascending order.
std::vector<double> ResponseFrequencies(int32_t sampleRate, bool extended, int points,
                                        const std::vector<double>& extra);

// Fresh effects with Extended, Frequency = `knob` and Resonance set through
// the host's path; after SettleFrames of silence, an impulse on both
// channels and its response until it has settled (see above). Four effects
// play impulses of four heights (1, 0.9, 0.8, 0.7) and the responses, each
// divided by its height, are averaged: the plug-in's float output rounds
// each sample differently for each height, and the mean halves that
// rounding where it shows, deep in the stop band. A fifth effect fed
// silence plays what the recursion adds on its own (its alternating guard
// offset), which is taken off. The magnitude at each of `frequencies`, in
// dB, is an exact discrete-time Fourier transform of the left channel.
ResponseCurve MeasureResponse(const PluginLibrary& library, const ResponseSetup& setup, double knob,
                              const std::vector<double>& frequencies);

// The curve's label: the knob and resonance, then the status text, with a
// note on each band edge the plug-in holds just below half the sample rate
// (at 0.499 times it), where the status text shows the edge the knob asks
// for: "knob 0.5, res 0: Range 20Hz - 20.0KHz (top held at 3992Hz)".
std::string CurveLabel(double knob, double resonance, const std::string& status,
                       int32_t sampleRate);

// The figures as CSV: a header `frequency_hz,<label>,...` and one row per
// frequency, curves in the order given.
std::string ResponseCsv(const std::vector<double>& frequencies,
                        const std::vector<ResponseCurve>& curves);

}  // namespace OrvaHost
