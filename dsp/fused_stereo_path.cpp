// SPDX-License-Identifier: MIT
// The production form of one run through both stages: every output bit is
// what the stage-by-stage form gives (the low-pass stage over each channel,
// then the high-pass stage over each channel), only faster:
//
//  * both channels run in one two-lane SSE2 double vector [left, right];
//  * the two stages are fused per sample: the high-pass input is the
//    low-pass output rounded to float, exactly as between the stages;
//  * the block is read and written in place, interleaved, without the work
//    buffers;
//  * in a glide both stages are designed side by side in one vector
//    [low-pass, high-pass], the sines and cosines included, a batch of
//    samples at a time, one kind of work a pass, before the batch is
//    filtered.
//
// Every operation of the designs and the recursion is the same IEEE
// operation, in the same order, as in rbj_design.h and state_variable.h:
// vector lanes compute exactly what the scalar code computes.
#include "dsp/fused_stereo_path.h"

#include "dsp/sse2_lanes.h"
#include "dsp/trig_sse2.h"

#if !defined(__SSE2__)
#error "the fused path needs SSE2, which every x86-64 processor has"
#endif
#include <emmintrin.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace Dsp {
namespace {

using Terms = StateVariableTerms<Lanes>;

// One channel pair's recursion state, in vector form.
struct StereoState {
  __m128d s1, s2, guard;

  template <class Stage>
  static StereoState Load(const Stage& stage) noexcept {
    const TrapezoidalStateVariable& l = stage.State(0);
    const TrapezoidalStateVariable& r = stage.State(1);
    return {_mm_set_pd(r.s1, l.s1), _mm_set_pd(r.s2, l.s2),
            _mm_set_pd(r.guardOffset, l.guardOffset)};
  }

  template <class Stage>
  void Store(Stage& stage) const noexcept {
    TrapezoidalStateVariable& l = stage.State(0);
    TrapezoidalStateVariable& r = stage.State(1);
    _mm_storel_pd(&l.s1, s1);
    _mm_storeh_pd(&r.s1, s1);
    _mm_storel_pd(&l.s2, s2);
    _mm_storeh_pd(&r.s2, s2);
    _mm_storel_pd(&l.guardOffset, guard);
    _mm_storeh_pd(&r.guardOffset, guard);
  }

  // TrapezoidalStateVariable::Process on both lanes. Always inlined, like
  // Frame: the recursion's state has to stay in registers across the
  // samples.
  template <StateVariableOutput Output>
  [[gnu::always_inline]] __m128d Step(__m128d x, const Terms& c) noexcept {
    Lanes ls1 = s1, ls2 = s2, lguard = guard;
    const Lanes y = StateVariableStep<Output, Lanes>(x, ls1, ls2, lguard, c);
    s1 = ls1.v;
    s2 = ls2.v;
    guard = lguard.v;
    return y.v;
  }
};

// One stage's coefficients for both channels.
inline Terms Broadcast(const StateVariableCoefficients& c) noexcept {
  return {Lanes(c.b1), Lanes(c.b2), Lanes(c.c11), Lanes(c.m0), Lanes(c.m1)};
}

// A frame's two floats, widened; and a frame's result, rounded to floats.
// The host's block is only float-aligned, so the pair is moved as bytes
// (one 8-byte load or store, defined for any float address).
inline __m128d LoadFrame(const float* frame) noexcept {
  double pair = 0.0;
  std::memcpy(&pair, frame, sizeof pair);
  return _mm_cvtps_pd(_mm_castpd_ps(_mm_set_sd(pair)));
}
inline __m128 RoundToFloat(__m128d y) noexcept { return _mm_cvtpd_ps(y); }
inline void StoreFrame(float* frame, __m128 y) noexcept {
  const double pair = _mm_cvtsd_f64(_mm_castps_pd(y));
  std::memcpy(frame, &pair, sizeof pair);
}

// Both stages over one frame: low-pass (LowPass or LowPassToPass), rounded
// to float, high-pass.
struct FusedState {
  StereoState lowPass, highPass;

  template <StateVariableOutput LowPassOutput>
  [[gnu::always_inline]] void Frame(float* frame, const Terms& lp, const Terms& hp) noexcept {
    const __m128d y1 = lowPass.Step<LowPassOutput>(LoadFrame(frame), lp);
    const __m128d x2 = _mm_cvtps_pd(RoundToFloat(y1));
    const __m128d y2 = highPass.Step<StateVariableOutput::HighPass>(x2, hp);
    StoreFrame(frame, RoundToFloat(y2));
  }
};

// The designs of both stages for one sample, lanes [low-pass, high-pass],
// operation for operation as in rbj_design.h.
struct DesignPair {
  __m128d b1, b2, c11, m0, m1;  // m0 and m1 are 0 in a plain low-pass lane
};

// A design of both stages up to the sine and cosine of w0 / 2; FinishDesign
// makes the rest. Split so that a sample's divisions can run while the next
// sample's sine and cosine are computed.
struct Angles {
  __m128d sine, cosine, q;
  __m128d share, toPass;  // PassShare, and the mask of a low-pass lane above 0
};

// The gliding parameters of both stages, lanes [low-pass, high-pass]: the
// straight line of ParameterSet::operator+=, kept in registers.
struct GlidePoint {
  __m128d rate, cutoff, q;

  static GlidePoint Of(const ParameterSet& lowPass, const ParameterSet& highPass) noexcept {
    return {_mm_set_pd(highPass.sampleRate, lowPass.sampleRate),
            _mm_set_pd(highPass.cutoffHz, lowPass.cutoffHz), _mm_set_pd(highPass.q, lowPass.q)};
  }
  void Advance(const GlidePoint& step) noexcept {
    rate = _mm_add_pd(rate, step.rate);
    cutoff = _mm_add_pd(cutoff, step.cutoff);
    q = _mm_add_pd(q, step.q);
  }
  ParameterSet Low() const noexcept {
    return {_mm_cvtsd_f64(rate), _mm_cvtsd_f64(cutoff), _mm_cvtsd_f64(q)};
  }
  ParameterSet High() const noexcept {
    return {_mm_cvtsd_f64(_mm_unpackhi_pd(rate, rate)),
            _mm_cvtsd_f64(_mm_unpackhi_pd(cutoff, cutoff)), _mm_cvtsd_f64(_mm_unpackhi_pd(q, q))};
  }
};

// `mask` ? a : b, lane by lane (exact).
inline __m128d Select(__m128d mask, __m128d a, __m128d b) noexcept {
  return _mm_or_pd(_mm_and_pd(mask, a), _mm_andnot_pd(mask, b));
}

// What a sample's designs start from, for both stages: w0 / 2 as
// RBJ::Design::AngularFrequency gives it, halved, and the Q as
// RBJ::Design::StableQ gives it; in the low-pass lane above 0.46 of the
// rate, as RBJ::Design::LowPass::Design gives them, with its PassShare. A
// lane is held unless cutoff < rate * 0.5; a held high-pass lane takes
// rate * limit as its cutoff and the Butterworth Q.
struct StablePoint {
  __m128d halfAngle, q, share, toPass;
};

StablePoint Stable(const GlidePoint& p) noexcept {
  const __m128d half = _mm_mul_pd(p.rate, _mm_set1_pd(0.5));
  const __m128d below = _mm_cmplt_pd(p.cutoff, half);
  const __m128d limited = _mm_mul_pd(p.rate, _mm_set1_pd(RBJ::Design::NyquistLimitRatio));
  const __m128d start = _mm_mul_pd(p.rate, _mm_set1_pd(RBJ::Design::PassFadeStartRatio));
  // !(cutoff <= start), in the low-pass lane only.
  const __m128d lowLane = _mm_castsi128_pd(_mm_set_epi64x(0, -1));
  const __m128d toPass = _mm_and_pd(_mm_cmpnle_pd(p.cutoff, start), lowLane);
  const __m128d butterworth = _mm_set1_pd(RBJ::Design::ButterworthQ);
  __m128d fc = Select(below, p.cutoff, limited);
  __m128d q = Select(below, p.q, butterworth);
  __m128d r = _mm_setzero_pd();
  if (_mm_movemask_pd(toPass) != 0) {  // rarely: only near half the rate
    const __m128d way = _mm_div_pd(_mm_sub_pd(p.cutoff, start), _mm_sub_pd(half, start));
    const __m128d one = _mm_set1_pd(1.0);
    r = _mm_and_pd(toPass, Select(below, way, one));
    const __m128d faded =
        _mm_add_pd(_mm_mul_pd(_mm_sub_pd(one, r), p.q), _mm_mul_pd(r, butterworth));
    fc = Select(toPass, start, fc);
    q = Select(toPass, faded, q);
  }
  const __m128d w0 = _mm_div_pd(_mm_mul_pd(fc, _mm_set1_pd(RBJ::Design::TwoPi)), p.rate);
  return {_mm_mul_pd(w0, _mm_set1_pd(0.5)), q, r, toPass};
}

// Lane 0 from `low`, lane 1 from `high` (exact).
inline __m128d LowHigh(__m128d low, __m128d high) noexcept { return _mm_move_sd(high, low); }

// `Fading`: some low-pass lane of the batch fades into the pass; without it
// the fade's terms, 0 in every lane, are left out.
template <bool Fading>
DesignPair FinishDesign(const Angles& angles) noexcept {
  const __m128d one = _mm_set1_pd(1.0);
  const __m128d g = _mm_div_pd(angles.sine, angles.cosine);
  const __m128d k = _mm_div_pd(one, angles.q);
  const __m128d a1 = _mm_div_pd(one, _mm_add_pd(one, _mm_mul_pd(g, _mm_add_pd(g, k))));
  const __m128d a2 = _mm_mul_pd(g, a1);
  const __m128d a3 = _mm_mul_pd(g, a2);
  // The high-pass output's m0 = a1, m1 = -(k a1 + a2); negation is exact.
  const __m128d m1 = _mm_xor_pd(_mm_add_pd(_mm_mul_pd(k, a1), a2), _mm_set1_pd(-0.0));
  if constexpr (!Fading) {
    const __m128d zero = _mm_setzero_pd();
    return {_mm_add_pd(a2, a2), _mm_add_pd(a3, a3), _mm_sub_pd(_mm_add_pd(a1, a1), one),
            LowHigh(zero, a1), LowHigh(zero, m1)};
  }
  // A low-pass fading into the pass: p = r^2, e = r sqrt 2 - p k,
  // m0 = ((1 - p) a3 + e a2) + p, m1 = (1 - p) a2 + e a1.
  const __m128d p = _mm_mul_pd(angles.share, angles.share);
  const __m128d e = _mm_sub_pd(_mm_mul_pd(angles.share, _mm_set1_pd(RBJ::Design::ButterworthK)),
                               _mm_mul_pd(p, k));
  const __m128d keep = _mm_sub_pd(one, p);
  const __m128d toPassM0 =
      _mm_and_pd(angles.toPass, _mm_add_pd(_mm_add_pd(_mm_mul_pd(keep, a3), _mm_mul_pd(e, a2)), p));
  const __m128d toPassM1 =
      _mm_and_pd(angles.toPass, _mm_add_pd(_mm_mul_pd(keep, a2), _mm_mul_pd(e, a1)));
  return {_mm_add_pd(a2, a2), _mm_add_pd(a3, a3), _mm_sub_pd(_mm_add_pd(a1, a1), one),
          LowHigh(toPassM0, a1), LowHigh(toPassM1, m1)};
}

// Lane 0 (low-pass) or lane 1 (high-pass) of a design pair, for both channels.
inline Terms LowPassOf(const DesignPair& d) noexcept {
  return {_mm_unpacklo_pd(d.b1, d.b1), _mm_unpacklo_pd(d.b2, d.b2), _mm_unpacklo_pd(d.c11, d.c11),
          _mm_unpacklo_pd(d.m0, d.m0), _mm_unpacklo_pd(d.m1, d.m1)};
}
inline Terms HighPassOf(const DesignPair& d) noexcept {
  return {_mm_unpackhi_pd(d.b1, d.b1), _mm_unpackhi_pd(d.b2, d.b2), _mm_unpackhi_pd(d.c11, d.c11),
          _mm_unpackhi_pd(d.m0, d.m0), _mm_unpackhi_pd(d.m1, d.m1)};
}

// Whether a sample's low-pass fades into the pass.
inline bool ToPass(const Angles& angles) noexcept {
  return (_mm_movemask_pd(angles.toPass) & 1) != 0;
}

StateVariableCoefficients ToCoefficients(StateVariableOutput output, const Terms& t) noexcept {
  return {output,
          _mm_cvtsd_f64(t.b1.v),
          _mm_cvtsd_f64(t.b2.v),
          _mm_cvtsd_f64(t.c11.v),
          _mm_cvtsd_f64(t.m0.v),
          _mm_cvtsd_f64(t.m1.v)};
}

}  // namespace

void FusedRun(LowPassStage& lowPass, HighPassStage& highPass, float* block,
              int32_t frames) noexcept {
  FusedState state{StereoState::Load(lowPass), StereoState::Load(highPass)};
  const LowPassStage::Glide lpGlide = lowPass.BeginGlide(frames);
  const HighPassStage::Glide hpGlide = highPass.BeginGlide(frames);
  const int32_t gliding = lpGlide.samples;  // the same for both: designed together

  if (gliding > 0) {
    const GlidePoint step = GlidePoint::Of(lpGlide.step, hpGlide.step);
    GlidePoint point = GlidePoint::Of(lpGlide.start, hpGlide.start);

    // In batches, one kind of work a pass: each pass's samples are
    // independent of each other, so the processor overlaps them, and only
    // the last pass runs the latency-bound recursion.
    constexpr int32_t Batch = 32;
    __m128d halfAngle[Batch];
    Angles angles[Batch];
    DesignPair designs[Batch];
    for (int32_t start = 0; start < gliding; start += Batch) {
      const int32_t count = gliding - start < Batch ? gliding - start : Batch;
      bool fading = false;  // whether any sample's low-pass fades into the pass
      for (int32_t i = 0; i < count; ++i) {
        point.Advance(step);
        const StablePoint stable = Stable(point);
        halfAngle[i] = stable.halfAngle;
        angles[i].q = stable.q;
        angles[i].share = stable.share;
        angles[i].toPass = stable.toPass;
        fading = fading || ToPass(angles[i]);
      }
      for (int32_t i = 0; i < count; ++i) {
        Trig::SinCos2(halfAngle[i], angles[i].sine, angles[i].cosine);
      }
      float* frames0 = block + 2 * static_cast<std::ptrdiff_t>(start);
      if (!fading) {
        for (int32_t i = 0; i < count; ++i) {
          designs[i] = FinishDesign<false>(angles[i]);
        }
        for (int32_t i = 0; i < count; ++i) {
          state.Frame<StateVariableOutput::LowPass>(frames0 + 2 * static_cast<std::ptrdiff_t>(i),
                                                    LowPassOf(designs[i]), HighPassOf(designs[i]));
        }
        continue;
      }
      for (int32_t i = 0; i < count; ++i) {
        designs[i] = FinishDesign<true>(angles[i]);
      }
      for (int32_t i = 0; i < count; ++i) {
        float* const frame = frames0 + 2 * static_cast<std::ptrdiff_t>(i);
        if (ToPass(angles[i])) {
          state.Frame<StateVariableOutput::LowPassToPass>(frame, LowPassOf(designs[i]),
                                                          HighPassOf(designs[i]));
        } else {
          state.Frame<StateVariableOutput::LowPass>(frame, LowPassOf(designs[i]),
                                                    HighPassOf(designs[i]));
        }
      }
    }
    // The point reached and the last design, as the stage-by-stage form
    // leaves them.
    const int32_t lastIndex = (gliding - 1) % Batch;
    const DesignPair& last = designs[lastIndex];
    lowPass.EndGlide(lpGlide, point.Low(),
                     ToCoefficients(ToPass(angles[lastIndex]) ? StateVariableOutput::LowPassToPass
                                                              : StateVariableOutput::LowPass,
                                    LowPassOf(last)));
    highPass.EndGlide(hpGlide, point.High(),
                      ToCoefficients(StateVariableOutput::HighPass, HighPassOf(last)));
  }

  if (gliding < frames) {
    const StateVariableCoefficients& lpTarget = lowPass.TargetCoefficients();
    const Terms lp = Broadcast(lpTarget);
    const Terms hp = Broadcast(highPass.TargetCoefficients());
    if (lpTarget.output == StateVariableOutput::LowPassToPass) {
      for (int32_t i = gliding; i < frames; ++i) {
        state.Frame<StateVariableOutput::LowPassToPass>(block + 2 * static_cast<std::ptrdiff_t>(i),
                                                        lp, hp);
      }
    } else {
      for (int32_t i = gliding; i < frames; ++i) {
        state.Frame<StateVariableOutput::LowPass>(block + 2 * static_cast<std::ptrdiff_t>(i), lp,
                                                  hp);
      }
    }
  }
  state.lowPass.Store(lowPass);
  state.highPass.Store(highPass);
}

}  // namespace Dsp
