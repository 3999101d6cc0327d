// SPDX-License-Identifier: MIT
// A straightforward model of the effect's audio path, written for clarity
// from the trapezoidal state-variable filter and the glide as a DJ filter of
// this kind defines them, and never optimised, so tests can hold the
// production path to it bit for bit.
//
// What it shares with dsp/: only the stages' sine and cosine
// (Dsp::Trig::SinCos), since the output's bits depend on them. Those are
// held to a long-double reference by tests/dsp/trig_test.cpp; everything
// else here is written out afresh.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "dsp/trig.h"

namespace Reference {

// The integrators' state update s2' = (s2 + b1 s1) + b2 (u - s2),
// s1' = b1 (u - s2) + c11 s1, and the output: (s2 + s2') / 2 for the
// low-pass, m0 (u - s2) + m1 s1 for the high-pass, and m0 (u - s2) + m1 s1
// + s2 for a low-pass mixed with its band-pass and input (`mixed`).
struct Coefficients {
  double b1 = 0, b2 = 0, c11 = 1, m0 = 0, m1 = 0;
  bool mixed = false;
};

enum class Kind { LowPass, HighPass };

inline Coefficients Design(Kind kind, double fs, double fc, double q) {
  // A low-pass above 0.46 of the rate: the filter at 0.46 of the rate, its Q
  // moved towards the Butterworth Q, by the share t that goes from 0 there
  // to 1 at half the rate; its output (1 - t^2) low-pass
  // + (t sqrt 2 - t^2 k) band-pass + t^2 input.
  double t = 0;
  if (kind == Kind::LowPass && !(fc <= fs * 0.46)) {
    t = fc < fs / 2 ? (fc - fs * 0.46) / (fs / 2 - fs * 0.46) : 1.0;
    fc = fs * 0.46;
    q = (1 - t) * q + t * 0.7071067811865476;
  }
  // Kept stable at and above half the rate, and without a resonance there.
  if (!(fc < fs / 2)) {
    fc = fs * 0.499;
    q = 0.7071067811865476;
  }
  const double w0 = fc * 6.283185307179586 / fs;
  // The stages' own sine and cosine, the same on every target.
  const Dsp::Trig::SinCosResult half = Dsp::Trig::SinCos(w0 / 2);
  const double g = half.sine / half.cosine;  // tan(w0 / 2)
  const double k = 1 / q;
  const double a1 = 1 / (1 + g * (g + k));
  const double a2 = g * a1;
  const double a3 = g * a2;
  Coefficients c;
  c.b1 = 2 * a2;
  c.b2 = 2 * a3;
  c.c11 = 2 * a1 - 1;
  if (kind == Kind::HighPass) {  // u - k v1 - v2
    c.m0 = a1;
    c.m1 = -(k * a1 + a2);
  } else if (t > 0) {  // s2 + m1 s1 + m0 (u - s2)
    const double p = t * t;
    const double e = t * (1 / 0.7071067811865476) - p * k;
    c.m0 = ((1 - p) * a3 + e * a2) + p;
    c.m1 = (1 - p) * a2 + e * a1;
    c.mixed = true;
  }
  return c;
}

struct Channel {
  double s1 = 0, s2 = 0, offset = 1e-8;
  float Run(Kind kind, float in, const Coefficients& c) {
    offset = -offset;
    const double u = double(in) + offset;
    const double v = u - s2;
    const double next2 = (s2 + c.b1 * s1) + c.b2 * v;
    const double next1 = c.b1 * v + c.c11 * s1;
    const double y = c.mixed                 ? (c.m0 * v + c.m1 * s1) + s2
                     : kind == Kind::LowPass ? (s2 + next2) / 2
                                             : c.m0 * v + c.m1 * s1;
    s1 = next1;
    s2 = next2;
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
        const Coefficients c = Design(kind, current[0], current[1], current[2]);
        for (int ch = 0; ch < 2; ++ch) channels[ch][i] = channel[ch].Run(kind, channels[ch][i], c);
      }
      remaining -= k;
      if (remaining == 0) std::copy(target, target + 3, current);
    }
    const Coefficients c = Design(kind, target[0], target[1], target[2]);
    for (int ch = 0; ch < 2; ++ch) {
      for (int i = std::max(k, 0); i < n; ++i)
        channels[ch][i] = channel[ch].Run(kind, channels[ch][i], c);
    }
  }

  void Recover() {
    for (Channel& ch : channel) {
      if (!std::isfinite(ch.s1) || !std::isfinite(ch.s2)) ch.s1 = ch.s2 = 0;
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
