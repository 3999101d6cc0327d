// SPDX-License-Identifier: MIT
// Test plug-in: ORVA Filter's sound as it was with Direct Form II stages: the
// knob curve, the RBJ cookbook low-pass then high-pass biquads, Q from the
// resonance, and a glide of 1024 samples, linear in rate, cutoff and Q,
// designed afresh at every sample (a new change restarts from the point
// reached). Direct Form II keeps w, a copy of the input scaled by about
// 1 / (1 + a1 + a2), which is huge for a low-pass far below the rate or a
// high-pass near half of it; when the glide leaves such a design within a
// few samples, the old w meets the new numerator and the output bursts.
// Caught by check 11 (moves).
#include "bad_plugin_core.h"

namespace {

struct Design {
  double rate, cutoff, q;
};

struct Coefficients {
  double a1, a2, b0, b1, b2;
};

Coefficients Cookbook(const Design& d, bool highPass) {
  const double cutoff = d.cutoff < 0.5 * d.rate ? d.cutoff : 0.499 * d.rate;
  const double w0 = (cutoff * 6.283185307179586) / d.rate;
  const double cosine = std::cos(w0);
  const double alpha = std::sin(w0) / (d.q + d.q);
  const double a0 = 1.0 + alpha;
  const double b0 = (highPass ? 1.0 + cosine : 1.0 - cosine) * 0.5;
  const double b1 = highPass ? -(1.0 + cosine) : 1.0 - cosine;
  return {(-2.0 * cosine) / a0, (1.0 - alpha) / a0, b0 / a0, b1 / a0, b0 / a0};
}

class GlidingBiquad {
 public:
  explicit GlidingBiquad(bool highPass) : highPass_(highPass) {}

  void Target(const Design& d) {
    if (!designed_) {
      current_ = d;
      coefficients_ = Cookbook(d, highPass_);
      designed_ = true;
      return;
    }
    target_ = d;
    remaining_ = 1024;
    step_ = {(d.rate - current_.rate) / 1024.0, (d.cutoff - current_.cutoff) / 1024.0,
             (d.q - current_.q) / 1024.0};
  }

  // Moves the glide on by one sample and designs for the point reached.
  void Advance() {
    if (remaining_ <= 0) {
      return;
    }
    if (--remaining_ == 0) {
      current_ = target_;
    } else {
      current_ = {current_.rate + step_.rate, current_.cutoff + step_.cutoff, current_.q + step_.q};
    }
    coefficients_ = Cookbook(current_, highPass_);
  }

  double Run(int channel, double x) {
    Channel& s = channels_[channel];
    const Coefficients& c = coefficients_;
    s.guard = -s.guard;
    const double w = x - c.a1 * s.z1 - c.a2 * s.z2 + s.guard;
    const double y = (c.b1 * s.z1 + c.b0 * w) + c.b2 * s.z2;
    s.z2 = s.z1;
    s.z1 = w;
    return y;
  }

  void ClearNonFinite() {
    for (Channel& s : channels_) {
      if (!std::isfinite(s.z1) || !std::isfinite(s.z2)) {
        s.z1 = 0.0;
        s.z2 = 0.0;
      }
    }
  }

 private:
  struct Channel {
    double z1 = 0.0, z2 = 0.0, guard = 1e-8;
  };
  bool highPass_;
  bool designed_ = false;
  Design current_{}, target_{}, step_{};
  int remaining_ = 0;
  Coefficients coefficients_{};
  Channel channels_[2];
};

class DirectFormIIEffect final : public BadPlugin::Effect {
 public:
  HostStatus ProcessBlock(float* block, int32_t frames) override {
    const int32_t rate = std::atomic_ref<int32_t>(HostSampleRate).load(std::memory_order_relaxed);
    if (rate > 0) {
      const bool changed = Redesign.exchange(false, std::memory_order_acquire);
      if (changed || rate != DesignedRate) {
        double r =
            static_cast<double>(std::atomic_ref<float>(Resonance).load(std::memory_order_relaxed));
        r = r > 0.0 ? (r > 1.0 ? 1.0 : r) : 0.0;
        const double q = (r + r) + 0.7071067811865476;
        low_.Target({static_cast<double>(rate), HighEdge.load(std::memory_order_relaxed), q});
        high_.Target({static_cast<double>(rate), LowEdge.load(std::memory_order_relaxed), q});
        DesignedRate = rate;
      }
    }
    if (DesignedRate <= 0 || frames <= 0 || block == nullptr) {
      return S_OK;
    }
    for (int32_t i = 0; i < frames; ++i) {
      low_.Advance();
      high_.Advance();
      for (int c = 0; c < 2; ++c) {
        const double x = static_cast<double>(block[2 * i + c]);
        block[2 * i + c] = static_cast<float>(high_.Run(c, low_.Run(c, x)));
      }
    }
    low_.ClearNonFinite();
    high_.ClearNonFinite();
    return S_OK;
  }

 protected:
  // ORVA Filter's knob curve: below the centre the upper edge falls along
  // (2k)^e, above it the lower edge rises along (2k - 1)^(1.5 e).
  void ComputeBand() override {
    const double bottom = Extended != 0 ? 4.0 : 20.0;
    const double top = Extended != 0 ? 22000.0 : 20000.0;
    double k = static_cast<double>(Frequency);
    k = std::isnan(k) ? 0.5 : (k < 0.0 ? 0.0 : (k > 1.0 ? 1.0 : k));
    double low = bottom, high = top;
    if (k < 0.5) {
      high = bottom + (top - bottom) * std::pow(k + k, 2.718281828459045);
    } else if (k > 0.5) {
      low = bottom + (top - bottom) * std::pow((k + k) - 1.0, 4.077422742688568);
    }
    HighEdge.store(high, std::memory_order_relaxed);
    LowEdge.store(low, std::memory_order_relaxed);
    Redesign.store(true, std::memory_order_release);
  }

 private:
  GlidingBiquad low_{false};
  GlidingBiquad high_{true};
};

}  // namespace

ORVA_TEST_PLUGIN(DirectFormIIEffect)
