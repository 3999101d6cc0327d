// SPDX-License-Identifier: MIT
#include "signal_generator.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace OrvaHost {

namespace {

constexpr double Tempo = 124.0;  // beats per minute
constexpr double TwoPi = 2.0 * std::numbers::pi;

// A small, fixed noise source (xorshift32), the same everywhere.
class Noise {
 public:
  double Next() {
    state_ ^= state_ << 13;
    state_ ^= state_ >> 17;
    state_ ^= state_ << 5;
    return static_cast<double>(state_) / 2147483648.0 - 1.0;
  }

 private:
  uint32_t state_ = 0x9E3779B9u;
};

double Midi(double note) { return 440.0 * std::pow(2.0, (note - 69.0) / 12.0); }

// A band-limited sawtooth: the first harmonics only, so nothing folds back.
double Saw(double phase, double frequency, double sampleRate) {
  double sum = 0.0;
  for (int k = 1; k <= 12 && k * frequency < 0.45 * sampleRate; ++k) {
    sum += std::sin(TwoPi * k * phase) / k;
  }
  return sum;
}

}  // namespace

std::vector<float> DemoLoop(int32_t sampleRate, double seconds) {
  const double rate = static_cast<double>(sampleRate);
  const auto frames = static_cast<size_t>(std::max(0.0, std::round(seconds * rate)));
  const double beat = 60.0 / Tempo;
  const double bar = 4.0 * beat;
  // Am, F, C, G: one chord a bar, as MIDI notes; the bass plays the root.
  static const double Chords[4][3] = {{57, 60, 64}, {53, 57, 60}, {48, 52, 55}, {55, 59, 62}};

  std::vector<double> left(frames), right(frames);
  Noise noise;
  double kickPhase = 0.0, hatPrevious = 0.0, snarePrevious = 0.0;
  for (size_t i = 0; i < frames; ++i) {
    const double t = static_cast<double>(i) / rate;
    const double inBeat = std::fmod(t, beat);
    const auto beatIndex = static_cast<int>(t / beat);
    const double inEighth = std::fmod(t, beat / 2.0);
    const bool offBeat = static_cast<int>(t / (beat / 2.0)) % 2 == 1;

    // Kick on every beat: a sine falling from about 125 Hz to 45 Hz.
    const double kickPitch = 45.0 + 80.0 * std::exp(-inBeat / 0.03);
    kickPhase += kickPitch / rate;
    const double kick = 0.9 * std::sin(TwoPi * kickPhase) * std::exp(-inBeat / 0.25);

    // Snare on beats 2 and 4: a tone and brightened noise.
    const double white = noise.Next();
    double snare = 0.0;
    if (beatIndex % 2 == 1) {
      const double bright = white - 0.6 * snarePrevious;
      snare = (0.35 * bright * std::exp(-inBeat / 0.12)) +
              (0.25 * std::sin(TwoPi * 185.0 * inBeat) * std::exp(-inBeat / 0.08));
    }
    snarePrevious = white;

    // Hi-hats on the off-beats: differentiated noise, short.
    const double hiss = noise.Next();
    const double hat = offBeat ? 0.22 * (hiss - hatPrevious) * std::exp(-inEighth / 0.03) : 0.0;
    hatPrevious = hiss;

    // Chords, slightly detuned between the sides, and an eighth-note bass.
    const auto chord = static_cast<size_t>(static_cast<int>(t / bar) % 4);
    double padLeft = 0.0, padRight = 0.0;
    for (const double note : Chords[chord]) {
      const double f = Midi(note);
      padLeft += Saw(std::fmod(t * f * 0.999, 1.0), f, rate);
      padRight += Saw(std::fmod(t * f * 1.001, 1.0), f, rate);
    }
    const double swell = 0.6 + 0.4 * std::sin(TwoPi * t / bar);
    const double bassF = Midi(Chords[chord][0] - 24.0);
    const double bass =
        0.35 * Saw(std::fmod(t * bassF, 1.0), bassF, rate) * std::exp(-inEighth / 0.12);

    const double common = kick + snare + bass;
    left[i] = common + 0.6 * hat + 0.06 * swell * padLeft;
    right[i] = common + 1.0 * hat + 0.06 * swell * padRight;
  }

  double peak = 0.0;
  for (size_t i = 0; i < frames; ++i)
    peak = std::max({peak, std::abs(left[i]), std::abs(right[i])});
  const double gain = peak > 0.0 ? 0.794 / peak : 0.0;  // -2 dBFS
  std::vector<float> stereo(2 * frames);
  for (size_t i = 0; i < frames; ++i) {
    stereo[2 * i] = static_cast<float>(left[i] * gain);
    stereo[2 * i + 1] = static_cast<float>(right[i] * gain);
  }
  return stereo;
}

}  // namespace OrvaHost
