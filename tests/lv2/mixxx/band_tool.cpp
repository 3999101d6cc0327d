// SPDX-License-Identifier: MIT
// The Mixxx engine test's measuring tool: makes the test track and finds the
// -3 dB edges of the band a recording of Mixxx's master output was filtered
// with, and the same edges in orva-host's response figures.
//
//   orva_mixxx_band make OUT --rate R --seconds S
//   orva_mixxx_band measure REFERENCE RECORDING [--skip SECONDS]
//   orva_mixxx_band edges RESPONSE.csv
//
// make writes a 16-bit stereo WAV holding one period of 16384 frames over and
// over (the length rounded up to whole periods): every frequency bin of that
// period from the first to the one below half the rate at one amplitude, with
// Schroeder's phases (a low crest factor), at -20 dBFS RMS, the same on both
// channels. A linear, time-invariant path (Mixxx's deck, mixer and the
// effect, once settled) turns it into another signal of the same period whose
// spectrum at each bin is the input's times the path's response there, so a
// whole number of periods of a recording gives the response at every bin
// exactly, with no window and no averaging noise.
//
// measure reads both recordings (made at one rate), leaves out the first
// --skip seconds (default 0.1) of each, and takes as many whole periods as
// follow, at least two. It checks that each is periodic (every period the same as the
// first within 1e-3 of the signal's RMS): one that is not was taken while
// something moved, or had a dropout, and is reported with exit status 3 so
// the caller can record it again. The response is the recording's power at
// each bin over the reference's, in dB; the edges are where it crosses
// -3.0103 dB (half power), interpolated between bins on a log-frequency
// axis: the low edge where it first rises to it from the bottom, the high
// edge where it last falls below it towards half the rate. An edge the
// response does not cross (the band reaching the lowest bin or the highest)
// is "none". Prints one line of KEY=VALUE fields:
//
//   low=496.31 high=19998.7 peak_db=0.004 peak_hz=3012.5 level_db=-20.01 periodic=2.1e-07 periods=5
//
// level_db is the recording's RMS in dBFS. Exit status 0, 1 when the
// recordings do not fit (silent, too short, different rates), 2 on a usage
// or file error, 3 when a recording is not periodic.
//
// edges reads the CSV that `orva-host response --csv` writes (frequency_hz
// and a column of dB per curve) and prints low=, high= (found the same way,
// on its grid) and peak_db= (its largest figure) for each curve, one line
// each.
#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <numbers>
#include <sstream>
#include <string>
#include <vector>

#include "audio_file.h"

namespace {

constexpr int Period = 16384;
constexpr double HalfPowerDb = -3.0103;
constexpr double PeriodicTolerance = 1e-3;

using TestAudio::Audio;

bool Read(const char* path, Audio& audio) {
  return TestAudio::Read("orva_mixxx_band", path, audio);
}

// In-place radix-2 FFT; the size is a power of two.
void Fft(std::vector<std::complex<double>>& x) {
  const std::size_t n = x.size();
  for (std::size_t i = 1, j = 0; i < n; ++i) {
    std::size_t bit = n >> 1;
    for (; (j & bit) != 0; bit >>= 1) {
      j ^= bit;
    }
    j ^= bit;
    if (i < j) {
      std::swap(x[i], x[j]);
    }
  }
  for (std::size_t length = 2; length <= n; length <<= 1) {
    const double angle = -2.0 * std::numbers::pi / static_cast<double>(length);
    const std::complex<double> step(std::cos(angle), std::sin(angle));
    for (std::size_t start = 0; start < n; start += length) {
      std::complex<double> w(1.0, 0.0);
      for (std::size_t k = 0; k < length / 2; ++k) {
        const std::complex<double> a = x[start + k];
        const std::complex<double> b = x[start + k + length / 2] * w;
        x[start + k] = a + b;
        x[start + k + length / 2] = a - b;
        w *= step;
      }
    }
  }
}

struct Edges {
  double low = NAN;  // NaN: not crossed
  double high = NAN;
};

// Crossings of the half-power level on a response given at increasing
// frequencies, interpolated linearly in dB against log frequency.
Edges FindEdges(const std::vector<double>& hz, const std::vector<double>& db) {
  Edges edges;
  const std::size_t n = hz.size();
  if (n < 2) {
    return edges;
  }
  auto cross = [&](std::size_t below, std::size_t above) {
    const double t = (HalfPowerDb - db[below]) / (db[above] - db[below]);
    return std::exp(std::log(hz[below]) + t * (std::log(hz[above]) - std::log(hz[below])));
  };
  std::size_t first = n;
  for (std::size_t i = 0; i < n; ++i) {
    if (db[i] >= HalfPowerDb) {
      first = i;
      break;
    }
  }
  if (first == n) {
    return edges;  // nothing passes
  }
  if (first > 0) {
    edges.low = cross(first - 1, first);
  }
  std::size_t last = first;
  for (std::size_t i = n; i-- > 0;) {
    if (db[i] >= HalfPowerDb) {
      last = i;
      break;
    }
  }
  if (last + 1 < n) {
    edges.high = cross(last + 1, last);
  }
  return edges;
}

std::string Hz(double value) {
  if (std::isnan(value)) {
    return "none";
  }
  char text[32];
  std::snprintf(text, sizeof text, "%.2f", value);
  return text;
}

int Make(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: orva_mixxx_band make OUT --rate R --seconds S\n");
    return 2;
  }
  const char* path = argv[2];
  double rate = 0.0;
  double seconds = 0.0;
  for (int i = 3; i < argc; i += 2) {
    const bool isRate = std::strcmp(argv[i], "--rate") == 0;
    if (!isRate && std::strcmp(argv[i], "--seconds") != 0) {
      std::fprintf(stderr, "orva_mixxx_band: make: unknown option %s\n", argv[i]);
      return 2;
    }
    if (i + 1 >= argc) {
      std::fprintf(stderr, "orva_mixxx_band: make: %s needs a value\n", argv[i]);
      return 2;
    }
    char* end = nullptr;
    const double value = std::strtod(argv[i + 1], &end);
    if (end == argv[i + 1] || *end != '\0') {
      std::fprintf(stderr, "orva_mixxx_band: make: %s takes a number, not '%s'\n", argv[i],
                   argv[i + 1]);
      return 2;
    }
    (isRate ? rate : seconds) = value;
  }
  if (!(rate >= 8000.0 && rate <= 768000.0) || rate != std::floor(rate) ||
      !(seconds > 0.0 && seconds <= 600.0)) {
    std::fprintf(stderr,
                 "orva_mixxx_band: make: --rate takes a whole number of Hz from 8000 to 768000, "
                 "--seconds a length above 0 and at most 600\n");
    return 2;
  }
  // One period: bins 1 .. Period/2 - 1 at one amplitude, Schroeder phases,
  // made by an inverse transform (the conjugate of the forward one of the
  // conjugate spectrum).
  const int bins = Period / 2 - 1;
  std::vector<std::complex<double>> spectrum(Period, 0.0);
  for (int k = 1; k <= bins; ++k) {
    const double phase = -std::numbers::pi * k * (k - 1) / bins;
    spectrum[k] = std::polar(1.0, -phase);
    spectrum[Period - k] = std::polar(1.0, phase);
  }
  Fft(spectrum);
  std::vector<double> period(Period);
  for (int n = 0; n < Period; ++n) {
    period[n] = spectrum[n].real();
  }
  double power = 0.0;
  for (double v : period) {
    power += v * v;
  }
  const double gain = std::pow(10.0, -20.0 / 20.0) / std::sqrt(power / Period);
  std::vector<short> pcm(static_cast<std::size_t>(Period) * 2);
  for (int n = 0; n < Period; ++n) {
    const double v = std::clamp(std::nearbyint(period[n] * gain * 32768.0), -32768.0, 32767.0);
    pcm[2 * n] = pcm[2 * n + 1] = static_cast<short>(v);
  }
  const auto periods = static_cast<int64_t>(std::ceil(seconds * rate / Period));
  SF_INFO info{};
  info.samplerate = static_cast<int>(rate);
  info.channels = 2;
  info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
  SNDFILE* file = sf_open(path, SFM_WRITE, &info);
  if (file == nullptr) {
    std::fprintf(stderr, "orva_mixxx_band: cannot write %s: %s\n", path, sf_strerror(nullptr));
    return 2;
  }
  for (int64_t p = 0; p < periods; ++p) {
    if (sf_writef_short(file, pcm.data(), Period) != Period) {
      std::fprintf(stderr, "orva_mixxx_band: writing %s failed: %s\n", path, sf_strerror(file));
      sf_close(file);
      return 2;
    }
  }
  sf_close(file);
  return 0;
}

struct Spectrum {
  std::vector<double> power;   // per bin, both channels, averaged over periods
  double periodicError = 0.0;  // largest deviation from the first period / RMS
  int periods = 0;
  double levelDb = -INFINITY;
};

// Whole periods after the skip: periodicity and the power at each bin.
bool Analyse(const char* path, const Audio& audio, double skipSeconds, Spectrum& out) {
  const auto skip = static_cast<int64_t>(skipSeconds * audio.rate);
  const int64_t usable = audio.Frames() - skip;
  out.periods = usable > 0 ? static_cast<int>(usable / Period) : 0;
  if (out.periods < 2) {
    std::fprintf(stderr,
                 "orva_mixxx_band: %s holds %lld frames: too short for two periods of %d after "
                 "%lld skipped\n",
                 path, static_cast<long long>(audio.Frames()), Period,
                 static_cast<long long>(skip));
    return false;
  }
  const int channels = audio.channels;
  auto sample = [&](int64_t frame, int channel) {
    return static_cast<double>(
        audio.samples[static_cast<std::size_t>((skip + frame) * channels + channel)]);
  };
  double sum = 0.0;
  for (int64_t f = 0; f < static_cast<int64_t>(out.periods) * Period; ++f) {
    for (int c = 0; c < channels; ++c) {
      sum += sample(f, c) * sample(f, c);
    }
  }
  const double rms = std::sqrt(sum / (static_cast<double>(out.periods) * Period * channels));
  if (!(rms > 1e-6)) {
    std::fprintf(stderr, "orva_mixxx_band: %s is silent (RMS %.3g) after the first %.2f s\n", path,
                 rms, skipSeconds);
    return false;
  }
  out.levelDb = 20.0 * std::log10(rms);
  double worst = 0.0;
  for (int p = 1; p < out.periods; ++p) {
    for (int64_t f = 0; f < Period; ++f) {
      for (int c = 0; c < channels; ++c) {
        worst = std::max(worst,
                         std::fabs(sample(static_cast<int64_t>(p) * Period + f, c) - sample(f, c)));
      }
    }
  }
  out.periodicError = worst / rms;
  out.power.assign(Period / 2, 0.0);
  std::vector<std::complex<double>> x(Period);
  for (int p = 0; p < out.periods; ++p) {
    for (int c = 0; c < channels; ++c) {
      for (int64_t f = 0; f < Period; ++f) {
        x[static_cast<std::size_t>(f)] = sample(static_cast<int64_t>(p) * Period + f, c);
      }
      Fft(x);
      for (int k = 0; k < Period / 2; ++k) {
        out.power[k] += std::norm(x[k]);
      }
    }
  }
  return true;
}

int Measure(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: orva_mixxx_band measure REFERENCE RECORDING [--skip SECONDS]\n");
    return 2;
  }
  double skip = 0.1;
  for (int i = 4; i < argc; ++i) {
    if (std::strcmp(argv[i], "--skip") == 0 && i + 1 < argc) {
      char* end = nullptr;
      skip = std::strtod(argv[++i], &end);
      if (end == argv[i] || *end != '\0' || !(skip >= 0.0) || skip > 60.0) {
        std::fprintf(stderr, "orva_mixxx_band: --skip takes seconds from 0 to 60, not '%s'\n",
                     argv[i]);
        return 2;
      }
    } else {
      std::fprintf(stderr, "orva_mixxx_band: measure: unknown option %s\n", argv[i]);
      return 2;
    }
  }
  Audio reference;
  Audio recording;
  if (!Read(argv[2], reference) || !Read(argv[3], recording)) {
    return 2;
  }
  if (reference.rate != recording.rate || reference.channels != recording.channels) {
    std::fprintf(
        stderr,
        "orva_mixxx_band: %s (%d Hz, %d channels) and %s (%d Hz, %d channels) do not match\n",
        argv[2], reference.rate, reference.channels, argv[3], recording.rate, recording.channels);
    return 1;
  }
  Spectrum ref;
  Spectrum rec;
  if (!Analyse(argv[2], reference, skip, ref) || !Analyse(argv[3], recording, skip, rec)) {
    return 1;
  }
  for (const auto* s : {&ref, &rec}) {
    if (s->periodicError > PeriodicTolerance) {
      std::printf("periodic=%.2g periods=%d\n", s->periodicError, s->periods);
      std::fprintf(stderr,
                   "orva_mixxx_band: %s is not periodic (its periods differ by %.2g of its RMS): "
                   "something moved or dropped out while it was recorded\n",
                   s == &ref ? argv[2] : argv[3], s->periodicError);
      return 3;
    }
  }
  std::vector<double> hz;
  std::vector<double> db;
  double peakDb = -INFINITY;
  double peakHz = 0.0;
  for (int k = 1; k < Period / 2; ++k) {
    const double f = static_cast<double>(k) * recording.rate / Period;
    const double level = 10.0 * std::log10((rec.power[k] / rec.periods + 1e-300) /
                                           (ref.power[k] / ref.periods + 1e-300));
    hz.push_back(f);
    db.push_back(level);
    if (level > peakDb) {
      peakDb = level;
      peakHz = f;
    }
  }
  const Edges edges = FindEdges(hz, db);
  std::printf("low=%s high=%s peak_db=%.3f peak_hz=%.1f level_db=%.2f periodic=%.2g periods=%d\n",
              Hz(edges.low).c_str(), Hz(edges.high).c_str(), peakDb, peakHz, rec.levelDb,
              std::max(ref.periodicError, rec.periodicError), std::min(ref.periods, rec.periods));
  return 0;
}

int EdgesOfCsv(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: orva_mixxx_band edges RESPONSE.csv\n");
    return 2;
  }
  std::ifstream in(argv[2]);
  if (!in) {
    std::fprintf(stderr, "orva_mixxx_band: cannot read %s\n", argv[2]);
    return 2;
  }
  std::string line;
  std::getline(in, line);  // the header: labels hold commas inside quotes
  std::vector<double> hz;
  std::vector<std::vector<double>> curves;
  int lineNumber = 1;
  while (std::getline(in, line)) {
    ++lineNumber;
    if (line.empty()) {
      continue;
    }
    std::vector<double> fields;
    std::stringstream row(line);
    std::string field;
    while (std::getline(row, field, ',')) {
      char* end = nullptr;
      const double v = std::strtod(field.c_str(), &end);
      if (end == field.c_str()) {
        std::fprintf(stderr, "orva_mixxx_band: %s:%d: '%s' is not a number\n", argv[2], lineNumber,
                     field.c_str());
        return 2;
      }
      fields.push_back(v);
    }
    if (fields.size() < 2 || (!curves.empty() && fields.size() != curves.size() + 1)) {
      std::fprintf(stderr, "orva_mixxx_band: %s:%d: expected a frequency and %zu figures\n",
                   argv[2], lineNumber, curves.empty() ? std::size_t{1} : curves.size());
      return 2;
    }
    if (curves.empty()) {
      curves.resize(fields.size() - 1);
    }
    hz.push_back(fields[0]);
    for (std::size_t c = 0; c < curves.size(); ++c) {
      curves[c].push_back(fields[c + 1]);
    }
  }
  if (hz.size() < 2) {
    std::fprintf(stderr, "orva_mixxx_band: %s holds no response figures\n", argv[2]);
    return 2;
  }
  for (const auto& curve : curves) {
    const Edges edges = FindEdges(hz, curve);
    std::printf("low=%s high=%s peak_db=%.3f\n", Hz(edges.low).c_str(), Hz(edges.high).c_str(),
                *std::max_element(curve.begin(), curve.end()));
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string command = argc > 1 ? argv[1] : "";
  if (command == "make") {
    return Make(argc, argv);
  }
  if (command == "measure") {
    return Measure(argc, argv);
  }
  if (command == "edges") {
    return EdgesOfCsv(argc, argv);
  }
  std::fprintf(stderr,
               "usage: orva_mixxx_band make|measure|edges ... (see the comment at the top of "
               "band_tool.cpp)\n");
  return 2;
}
