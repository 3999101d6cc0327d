// The magnitude response of the real binary, measured the way one measures
// hardware: an impulse through the effect once the controls have settled,
// and the frequency content of what comes out.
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
  double knob;                    // the Frequency knob's position
  std::string status;             // the effect's status text there
  std::vector<double> decibels;   // one for each measured frequency
};

// Silence run through the effect after the controls are set, four times the
// glide, so that the impulse meets a filter at rest.
inline constexpr int32_t SettleFrames = 4096;
// The length of the captured impulse response: 65536 frames, or 1.5 s at
// rates above 43.7 kHz. Even the slowest band edge (4 Hz at the highest
// resonance, which decays with a time constant of 0.22 s) has died down by
// some 60 dB within it.
int32_t CaptureFrames(int32_t sampleRate);
// The floor of the decibel figures: no sound at all is not minus infinity.
inline constexpr double FloorDecibels = -240.0;

// `points` log-spaced frequencies from 10 Hz (2 Hz in the extended range)
// to just below half the rate, with `extra` ones added, in ascending order.
std::vector<double> ResponseFrequencies(int32_t sampleRate, bool extended, int points,
                                        const std::vector<double>& extra);

// A fresh effect with Extended, Frequency = `knob` and Resonance set through
// the host's path; after SettleFrames of silence, an impulse on both
// channels and CaptureFrames of its response. The effect's response to
// silence, from a twin effect fed the same way, is taken off, so what the
// recursion adds on its own (its alternating guard offset) drops out. The
// magnitude at each of `frequencies`, in dB, is an exact discrete-time
// Fourier transform of the left channel.
ResponseCurve MeasureResponse(const PluginLibrary& library, const ResponseSetup& setup, double knob,
                              const std::vector<double>& frequencies);

// The figures as CSV: a header `frequency_hz,<status>,...` and one row per
// frequency, curves in the order given. Written into the staged file, which
// the caller commits.
void WriteResponseCsv(StagedFile& csv, const std::vector<double>& frequencies,
                      const std::vector<ResponseCurve>& curves);

}  // namespace OrvaHost
