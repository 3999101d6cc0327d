// A straightforward model of the effect's audio path, written for clarity
// from the cookbook formulas and the glide as a DJ filter of this kind
// defines them, and never optimised. It shares no code with dsp/, so tests
// can hold the production path to it bit for bit.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "dsp/trig.h"

namespace Reference {

struct Coefficients {
  double a1 = 0, a2 = 0, b0 = 0, b1 = 0, b2 = 0;
};

enum class Kind { LowPass, HighPass };

inline Coefficients Cookbook(Kind kind, double fs, double fc, double q) {
  if (!(fc < fs / 2)) fc = fs * 0.499;  // kept stable at and above half the rate
  const double w0 = 2 * 3.141592653589793 * fc / fs;
  // The stages' own sine and cosine, the same on every target.
  const Dsp::Trig::SinCosResult trig = Dsp::Trig::SinCos(w0);
  const double cosine = trig.cosine;
  const double alpha = trig.sine / (2 * q);
  const double a0 = 1 + alpha;
  double b0, b1;
  if (kind == Kind::LowPass) {
    b0 = (1 - cosine) / 2;
    b1 = 1 - cosine;
  } else {
    b0 = (1 + cosine) / 2;
    b1 = -(1 + cosine);
  }
  return {(-2 * cosine) / a0, (1 - alpha) / a0, b0 / a0, b1 / a0, b0 / a0};
}

struct Channel {
  double z1 = 0, z2 = 0, offset = 1e-8;
  float Run(float in, const Coefficients& c) {
    offset = -offset;
    const double x = in;
    const double w = x - c.a1 * z1 - c.a2 * z2 + offset;
    const double y = (c.b1 * z1 + c.b0 * w) + c.b2 * z2;
    z2 = z1;
    z1 = w;
    return static_cast<float>(y);
  }
};

struct Stage {
  explicit Stage(Kind k) : kind(k) {}
  Kind kind;
  double target[3] = {}, current[3] = {};
  int remaining = -1;
  Channel channel[2];

  void Set(double fs, double fc, double q) {
    target[0] = fs;
    target[1] = fc;
    target[2] = q;
    if (remaining == -1) {
      remaining = 0;
      std::copy(target, target + 3, current);
    } else {
      remaining = 1024;
    }
  }

  // During a glide every sample position is designed afresh and both
  // channels' samples at that position run through it; after the glide each
  // channel runs on through the target design, one channel after the other.
  void Process(int n, float* left, float* right) {
    if (n <= 0) return;
    float* channels[2] = {left, right};
    const int k = std::min(remaining, n);
    if (k > 0) {
      double step[3];
      for (int p = 0; p < 3; ++p) step[p] = (target[p] - current[p]) * (1.0 / remaining);
      for (int i = 0; i < k; ++i) {
        for (int p = 0; p < 3; ++p) current[p] += step[p];
        const Coefficients c = Cookbook(kind, current[0], current[1], current[2]);
        for (int ch = 0; ch < 2; ++ch) channels[ch][i] = channel[ch].Run(channels[ch][i], c);
      }
      remaining -= k;
      if (remaining == 0) std::copy(target, target + 3, current);
    }
    const Coefficients c = Cookbook(kind, target[0], target[1], target[2]);
    for (int ch = 0; ch < 2; ++ch) {
      for (int i = std::max(k, 0); i < n; ++i)
        channels[ch][i] = channel[ch].Run(channels[ch][i], c);
    }
  }

  void Recover() {
    for (Channel& ch : channel) {
      if (!std::isfinite(ch.z1) || !std::isfinite(ch.z2)) ch.z1 = ch.z2 = 0;
    }
  }
};

// The control state the audio path reads at a block.
struct Controls {
  int32_t sampleRate = 44100;
  double highEdgeHz = 20000;
  double lowEdgeHz = 20;
  float resonance = 0;
  bool changed = false;  // the redesign flag
};

struct Path {
  Stage lowPass{Kind::LowPass}, highPass{Kind::HighPass};
  int32_t designedRate = 0;
  std::vector<float> left = std::vector<float>(1024), right = std::vector<float>(1024);

  void Block(const Controls& in, float* block, int frames) {
    if (in.sampleRate > 0 && (in.changed || in.sampleRate != designedRate)) {
      const double r = in.resonance > 0 ? std::min(double(in.resonance), 1.0) : 0.0;
      const double q = (r + r) + 0.7071067811865476;
      lowPass.Set(in.sampleRate, in.highEdgeHz, q);
      highPass.Set(in.sampleRate, in.lowEdgeHz, q);
      designedRate = in.sampleRate;
    }
    if (designedRate <= 0) return;
    for (int start = 0; start < frames; start += 1024) {
      const int n = std::min(1024, frames - start);
      for (int i = 0; i < n; ++i) {
        left[i] = block[2 * (start + i)];
        right[i] = block[2 * (start + i) + 1];
      }
      lowPass.Process(n, left.data(), right.data());
      highPass.Process(n, left.data(), right.data());
      for (int i = 0; i < n; ++i) {
        block[2 * (start + i)] = left[i];
        block[2 * (start + i) + 1] = right[i];
      }
    }
    if (frames > 0) {
      lowPass.Recover();
      highPass.Recover();
    }
  }
};

}  // namespace Reference
