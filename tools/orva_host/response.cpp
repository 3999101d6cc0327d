// SPDX-License-Identifier: MIT
#include "response.h"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <iterator>
#include <limits>
#include <memory>
#include <numbers>
#include <optional>
#include <thread>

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

// Runs interleaved stereo frames through the effect in the blocks a host
// typically uses.
void Run(Effect& effect, std::vector<float>& samples) {
  constexpr int32_t Block = 512;
  const auto frames = static_cast<int64_t>(samples.size() / 2);
  for (int64_t start = 0; start < frames; start += Block) {
    const auto run = static_cast<int32_t>(std::min<int64_t>(Block, frames - start));
    effect.Process(samples.data() + 2 * start, run);
  }
}

// |sum h[n] e^(-i w n)| for each of `count` (at most Lanes) angular
// frequencies, side by side: the phasors' recurrences are independent, so
// the processor runs them at once. Each phasor is re-anchored with an exact
// cosine and sine every few hundred samples, so its rounding never builds
// up over millions of samples.
constexpr size_t Lanes = 4;

void Magnitudes(const std::vector<double>& h, const double* w, size_t count, double* out) {
  constexpr size_t Anchor = 256;
  double stepCos[Lanes] = {}, stepSin[Lanes] = {};
  double re[Lanes] = {}, im[Lanes] = {}, c[Lanes] = {}, s[Lanes] = {};
  for (size_t k = 0; k < count; ++k) {
    stepCos[k] = std::cos(w[k]);
    stepSin[k] = std::sin(w[k]);
  }
  for (size_t start = 0; start < h.size(); start += Anchor) {
    for (size_t k = 0; k < count; ++k) {
      const double angle = w[k] * static_cast<double>(start);
      c[k] = std::cos(angle);  // e^(-i w n) = c + i s
      s[k] = -std::sin(angle);
    }
    const size_t end = std::min(h.size(), start + Anchor);
    for (size_t n = start; n < end; ++n) {
      const double x = h[n];
      for (size_t k = 0; k < Lanes; ++k) {
        re[k] += x * c[k];
        im[k] += x * s[k];
        const double nextC = c[k] * stepCos[k] + s[k] * stepSin[k];
        s[k] = s[k] * stepCos[k] - c[k] * stepSin[k];
        c[k] = nextC;
      }
    }
  }
  for (size_t k = 0; k < count; ++k) out[k] = std::hypot(re[k], im[k]);
}

// The magnitudes at all of `frequencies`, on the processor's cores.
std::vector<double> Spectrum(const std::vector<double>& h, const std::vector<double>& frequencies,
                             int32_t sampleRate) {
  std::vector<double> w(frequencies.size()), magnitude(frequencies.size());
  for (size_t i = 0; i < w.size(); ++i) {
    w[i] = 2.0 * std::numbers::pi * frequencies[i] / static_cast<double>(sampleRate);
  }
  const size_t groups = (w.size() + Lanes - 1) / Lanes;
  std::atomic<size_t> next{0};
  const auto work = [&] {
    for (size_t g = next++; g < groups; g = next++) {
      const size_t first = g * Lanes;
      Magnitudes(h, w.data() + first, std::min(Lanes, w.size() - first), magnitude.data() + first);
    }
  };
  // Threads pay off once the response is long; a short one is done at once.
  const size_t wanted =
      h.size() * w.size() < (size_t{1} << 24) ? 1 : std::thread::hardware_concurrency();
  const size_t helpers = std::min<size_t>(std::clamp<size_t>(wanted, 1, 8), groups) - 1;
  std::vector<std::thread> threads;
  for (size_t t = 0; t < helpers; ++t) threads.emplace_back(work);
  work();
  for (std::thread& t : threads) t.join();
  return magnitude;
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

// An edge of the status text ("20Hz", "3.1KHz") in Hz, and how far the
// shown figure can be from the edge (half its last digit).
struct ShownEdge {
  double hz, within;
};

std::optional<ShownEdge> ParseEdge(std::string_view text) {
  const bool kilo = text.ends_with("KHz");
  if (!kilo && !text.ends_with("Hz")) return std::nullopt;
  text.remove_suffix(kilo ? 3 : 2);
  double value = 0.0;
  const auto [stop, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || stop != text.data() + text.size()) return std::nullopt;
  const size_t dot = text.find('.');
  const int decimals = dot == std::string_view::npos ? 0 : static_cast<int>(text.size() - dot - 1);
  const double unit = kilo ? 1000.0 : 1.0;
  return ShownEdge{value * unit, 0.5 * unit * std::pow(10.0, -decimals)};
}

}  // namespace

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

std::string CurveLabel(double knob, double resonance, const std::string& status,
                       int32_t sampleRate) {
  char head[64];
  std::snprintf(head, sizeof head, "knob %g, res %g: ", knob, resonance);
  std::string label = head + status;

  // "Range LOW - HIGH": which edge the plug-in does not play as shown. The
  // bottom (high-pass) edge at or above half the rate is held at 0.499
  // times the rate; the top (low-pass) edge above 0.46 times the rate fades
  // into a plain pass, which it is at half the rate and above.
  constexpr std::string_view Prefix = "Range ";
  const std::string_view text(status);
  const size_t dash = text.find(" - ");
  if (!text.starts_with(Prefix) || dash == std::string_view::npos) return label;
  const std::optional<ShownEdge> edges[2] = {
      ParseEdge(text.substr(Prefix.size(), dash - Prefix.size())),
      ParseEdge(text.substr(dash + 3))};
  const double half = 0.5 * sampleRate;
  const double fade = 0.46 * sampleRate;
  char heldAt[32], halfText[32];
  std::snprintf(heldAt, sizeof heldAt, "%.0fHz", 0.499 * sampleRate);
  std::snprintf(halfText, sizeof halfText, "%.0fHz", half);
  // Whether the shown figure, rounded, lies surely above `hz`, or may.
  enum class Above { No, Yes, Maybe };
  const auto above = [&](int i, double hz) {
    if (!edges[i]) return Above::No;
    if (edges[i]->hz - edges[i]->within >= hz) return Above::Yes;
    return edges[i]->hz + edges[i]->within > hz ? Above::Maybe : Above::No;
  };
  std::string notes;
  const auto note = [&](const std::string& n) { notes += (notes.empty() ? "" : ", ") + n; };
  switch (above(0, half)) {
    case Above::Yes:
      note(std::string("bottom held at ") + heldAt);
      break;
    case Above::Maybe:
      note(std::string("bottom held at ") + heldAt + " if not below " + halfText);
      break;
    case Above::No:
      break;
  }
  if (above(1, half) == Above::Yes) {
    note("top a plain pass");
  } else if (above(1, fade) != Above::No) {
    note("top fading into a plain pass");
  }
  return notes.empty() ? label : label + " (" + notes + ")";
}

ResponseCurve MeasureResponse(const PluginLibrary& library, const ResponseSetup& setup, double knob,
                              const std::vector<double>& frequencies) {
  // Each probe plays an impulse of its own height. The plug-in's output is
  // float, rounded at every sample to 24 bits; the rounding falls apart
  // differently for each height, so the mean of the responses, each divided
  // by its height, halves it, where it matters: deep in the stop band.
  constexpr float Heights[] = {1.0f, 0.9f, 0.8f, 0.7f};
  constexpr size_t Probes = std::size(Heights);
  std::vector<std::unique_ptr<Effect>> probes;
  for (size_t p = 0; p <= Probes; ++p) {
    probes.push_back(std::make_unique<Effect>(library, setup.sampleRate));
    Prepare(*probes.back(), setup, knob);
  }
  // The last one, fed silence, plays what the recursion adds on its own.

  std::vector<float> block(2 * static_cast<size_t>(SettleFrames), 0.0f);
  for (const auto& effect : probes) {
    std::fill(block.begin(), block.end(), 0.0f);
    Run(*effect, block);
  }

  const int32_t rate = setup.sampleRate;
  const int64_t piece = std::max<int64_t>(8192, rate / 4);
  const int64_t most = std::min<int64_t>(
      MaxCaptureFrames,
      static_cast<int64_t>(std::ceil(MaxCaptureSeconds * static_cast<double>(rate))));
  std::vector<double> h;
  std::vector<std::vector<float>> played(Probes + 1,
                                         std::vector<float>(2 * static_cast<size_t>(piece)));
  // The sums of |h| over the last pieces; the tail is estimated from their
  // decay once it has decayed over two pieces in a row (past the first,
  // which holds the impulse's own start).
  std::vector<double> sums;
  double tail = std::numeric_limits<double>::infinity();
  bool settled = false;
  for (int64_t start = 0; start < most && !settled; start += piece) {
    for (size_t p = 0; p <= Probes; ++p) {
      std::fill(played[p].begin(), played[p].end(), 0.0f);
      if (start == 0 && p < Probes) played[p][0] = played[p][1] = Heights[p];
      Run(*probes[p], played[p]);
    }
    double sum = 0.0;
    for (int64_t n = 0; n < piece; ++n) {
      const auto at = 2 * static_cast<size_t>(n);
      const double quiet = static_cast<double>(played[Probes][at]);
      double d = 0.0;
      for (size_t p = 0; p < Probes; ++p) {
        d += (static_cast<double>(played[p][at]) - quiet) / static_cast<double>(Heights[p]);
      }
      d /= static_cast<double>(Probes);
      h.push_back(d);
      sum += std::fabs(d);
    }
    sums.push_back(sum);
    const size_t k = sums.size() - 1;
    if (k >= 1 && sum == 0.0) {
      tail = 0.0;
      settled = true;
    } else if (k >= 3 && sums[k] < sums[k - 1] && sums[k - 1] < sums[k - 2]) {
      const double ratio = std::max(sums[k] / sums[k - 1], sums[k - 1] / sums[k - 2]);
      tail = sums[k] * ratio / (1.0 - ratio);
      settled = tail <= SettledTail;
    } else if (k >= 2 && sums[k] <= 0.01 * SettledTail && sums[k - 1] <= 0.01 * SettledTail) {
      // Down in the last bits of the output's floats, where rounding, not
      // decay, moves the sums.
      tail = sums[k] + sums[k - 1];
      settled = true;
    } else if (k >= 1) {
      tail = std::numeric_limits<double>::infinity();
    }
  }

  const std::string status = probes.front()->StatusText();
  ResponseCurve curve{knob,
                      status,
                      CurveLabel(knob, setup.resonance, status, rate),
                      {},
                      static_cast<int64_t>(h.size()),
                      tail,
                      settled};
  curve.decibels.reserve(frequencies.size());
  for (const double magnitude : Spectrum(h, frequencies, rate)) {
    const double db = magnitude > 0.0 ? 20.0 * std::log10(magnitude) : FloorDecibels;
    curve.decibels.push_back(std::max(db, FloorDecibels));
  }
  return curve;
}

std::string ResponseCsv(const std::vector<double>& frequencies,
                        const std::vector<ResponseCurve>& curves) {
  std::string text = "frequency_hz";
  for (const ResponseCurve& c : curves) text += "," + CsvField(c.label);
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
  return text;
}

}  // namespace OrvaHost
