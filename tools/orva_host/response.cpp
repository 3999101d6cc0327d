#include "response.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdio>
#include <numbers>

#include "errors.h"

namespace OrvaHost {

namespace {

const Control& Required(const Effect& effect, const char* name) {
  const Control* control = effect.Find(name);
  if (control == nullptr) throw ToolError(std::string("the plug-in has no control named ") + name);
  return *control;
}

void Prepare(Effect& effect, const ResponseSetup& setup, double knob) {
  if (setup.extended) effect.Set(Required(effect, "Extended"), 1.0);
  effect.Set(Required(effect, "Frequency"), knob);
  effect.Set(Required(effect, "Resonance"), setup.resonance);
}

// Runs `frames` interleaved stereo frames through the effect in the blocks a
// host typically uses.
void Run(Effect& effect, std::vector<float>& samples) {
  constexpr int32_t Block = 512;
  const auto frames = static_cast<int64_t>(samples.size() / 2);
  for (int64_t start = 0; start < frames; start += Block) {
    const auto run = static_cast<int32_t>(std::min<int64_t>(Block, frames - start));
    effect.Process(samples.data() + 2 * start, run);
  }
}

// H(f) = sum h[n] e^(-i w n). The rotating phasor is re-anchored with an
// exact sin/cos every few hundred samples, so its rounding never builds up.
std::complex<double> Transform(const std::vector<double>& h, double w) {
  constexpr size_t Anchor = 256;
  std::complex<double> sum = 0.0;
  const std::complex<double> step = std::polar(1.0, -w);
  std::complex<double> phasor = 1.0;
  for (size_t n = 0; n < h.size(); ++n) {
    if (n % Anchor == 0) phasor = std::polar(1.0, -w * static_cast<double>(n));
    sum += h[n] * phasor;
    phasor *= step;
  }
  return sum;
}

std::string CsvField(const std::string& text) {
  if (text.find_first_of(",\"\n") == std::string::npos) return text;
  std::string quoted = "\"";
  for (const char c : text) {
    quoted += c;
    if (c == '"') quoted += '"';
  }
  return quoted + "\"";
}

}  // namespace

int32_t CaptureFrames(int32_t sampleRate) {
  return std::max<int32_t>(65536, sampleRate + sampleRate / 2);
}

std::vector<double> ResponseFrequencies(int32_t sampleRate, bool extended, int points,
                                        const std::vector<double>& extra) {
  const double lowest = extended ? 2.0 : 10.0;
  const double highest = 0.4995 * static_cast<double>(sampleRate);
  std::vector<double> frequencies;
  for (int i = 0; i < points; ++i) {
    const double t = points > 1 ? static_cast<double>(i) / static_cast<double>(points - 1) : 0.0;
    frequencies.push_back(lowest * std::pow(highest / lowest, t));
  }
  frequencies.insert(frequencies.end(), extra.begin(), extra.end());
  std::sort(frequencies.begin(), frequencies.end());
  frequencies.erase(std::unique(frequencies.begin(), frequencies.end()), frequencies.end());
  return frequencies;
}

ResponseCurve MeasureResponse(const PluginLibrary& library, const ResponseSetup& setup, double knob,
                              const std::vector<double>& frequencies) {
  Effect probe(library, setup.sampleRate);
  Effect twin(library, setup.sampleRate);
  Prepare(probe, setup, knob);
  Prepare(twin, setup, knob);

  std::vector<float> settle(2 * static_cast<size_t>(SettleFrames), 0.0f);
  Run(probe, settle);
  std::fill(settle.begin(), settle.end(), 0.0f);
  Run(twin, settle);

  std::vector<float> impulse(2 * static_cast<size_t>(CaptureFrames(setup.sampleRate)), 0.0f);
  std::vector<float> silence(impulse.size(), 0.0f);
  impulse[0] = impulse[1] = 1.0f;
  Run(probe, impulse);
  Run(twin, silence);

  std::vector<double> h(impulse.size() / 2);
  for (size_t n = 0; n < h.size(); ++n) {
    h[n] = static_cast<double>(impulse[2 * n]) - static_cast<double>(silence[2 * n]);
  }

  ResponseCurve curve{knob, probe.StatusText(), {}};
  curve.decibels.reserve(frequencies.size());
  for (const double f : frequencies) {
    const double w = 2.0 * std::numbers::pi * f / static_cast<double>(setup.sampleRate);
    const double magnitude = std::abs(Transform(h, w));
    const double db = magnitude > 0.0 ? 20.0 * std::log10(magnitude) : FloorDecibels;
    curve.decibels.push_back(std::max(db, FloorDecibels));
  }
  return curve;
}

void WriteResponseCsv(StagedFile& csv, const std::vector<double>& frequencies,
                      const std::vector<ResponseCurve>& curves) {
  std::string text = "frequency_hz";
  for (const ResponseCurve& c : curves) text += "," + CsvField(c.status);
  text += "\n";
  char number[32];
  for (size_t i = 0; i < frequencies.size(); ++i) {
    std::snprintf(number, sizeof number, "%.6f", frequencies[i]);
    text += number;
    for (const ResponseCurve& c : curves) {
      std::snprintf(number, sizeof number, ",%.6f", c.decibels[i]);
      text += number;
    }
    text += "\n";
  }
  csv.Write(text);
}

}  // namespace OrvaHost
