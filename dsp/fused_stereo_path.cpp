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
//    [low-pass, high-pass], their sines and cosines included, a batch of
//    samples at a time, one kind of work a pass, before the batch is
//    filtered.
//
// Every operation of the designs and the recursion is the same IEEE
// operation, in the same order, as in rbj_design.h and direct_form_ii.h:
// vector lanes compute exactly what the scalar code computes.
#include "fused_stereo_path.h"

#include "sse2_lanes.h"
#include "trig_sse2.h"

#if !defined(__SSE2__)
#error "the fused path needs SSE2, which every x86-64 processor has"
#endif
#include <emmintrin.h>

#include <cstddef>
#include <cstdint>

namespace Dsp {
namespace {

// One channel pair's recursion state, in vector form.
struct StereoState {
  __m128d z1, z2, guard;

  template <class Stage>
  static StereoState Load(const Stage& stage) noexcept {
    const DirectFormII& l = stage.State(0);
    const DirectFormII& r = stage.State(1);
    return {_mm_set_pd(r.z1, l.z1), _mm_set_pd(r.z2, l.z2),
            _mm_set_pd(r.guardOffset, l.guardOffset)};
  }

  template <class Stage>
  void Store(Stage& stage) const noexcept {
    DirectFormII& l = stage.State(0);
    DirectFormII& r = stage.State(1);
    _mm_storel_pd(&l.z1, z1);
    _mm_storeh_pd(&r.z1, z1);
    _mm_storel_pd(&l.z2, z2);
    _mm_storeh_pd(&r.z2, z2);
    _mm_storel_pd(&l.guardOffset, guard);
    _mm_storeh_pd(&r.guardOffset, guard);
  }

  // DirectFormII::Process on both lanes. Always inlined, like Frame: the
  // recursion's state has to stay in registers across the samples.
  [[gnu::always_inline]] __m128d Step(__m128d x, __m128d a1, __m128d a2, __m128d b0, __m128d b1,
                                      __m128d b2) noexcept {
    Lanes lz1 = z1, lz2 = z2, lguard = guard;
    const Lanes y = DirectFormIIStep<Lanes>(x, lz1, lz2, lguard, a1, a2, b0, b1, b2);
    z1 = lz1.v;
    z2 = lz2.v;
    guard = lguard.v;
    return y.v;
  }
};

// One biquad's coefficients for both channels.
struct Broadcast {
  __m128d a1, a2, b0, b1, b2;

  static Broadcast Of(const BiquadCoefficients& c) noexcept {
    return {_mm_set1_pd(c.a1), _mm_set1_pd(c.a2), _mm_set1_pd(c.b0), _mm_set1_pd(c.b1),
            _mm_set1_pd(c.b2)};
  }
};

// A frame's two floats, widened; and a frame's result, rounded to floats.
inline __m128d LoadFrame(const float* frame) noexcept {
  return _mm_cvtps_pd(_mm_castpd_ps(_mm_load_sd(reinterpret_cast<const double*>(frame))));
}
inline __m128 RoundToFloat(__m128d y) noexcept { return _mm_cvtpd_ps(y); }
inline void StoreFrame(float* frame, __m128 y) noexcept {
  _mm_store_sd(reinterpret_cast<double*>(frame), _mm_castps_pd(y));
}

// Both stages over one frame: low-pass, rounded to float, high-pass.
struct FusedState {
  StereoState lowPass, highPass;

  [[gnu::always_inline]] void Frame(float* frame, const Broadcast& lp,
                                    const Broadcast& hp) noexcept {
    const __m128d y1 = lowPass.Step(LoadFrame(frame), lp.a1, lp.a2, lp.b0, lp.b1, lp.b2);
    const __m128d x2 = _mm_cvtps_pd(RoundToFloat(y1));
    const __m128d y2 = highPass.Step(x2, hp.a1, hp.a2, hp.b0, hp.b1, hp.b2);
    StoreFrame(frame, RoundToFloat(y2));
  }
};

// The designs of both stages for one sample, lanes [low-pass, high-pass],
// operation for operation as in rbj_design.h.
struct DesignPair {
  __m128d a0, a1, a2, b0, b1;  // b2 equals b0 in both designs
};

// A design of both stages up to its sine and cosine; FinishDesign makes the
// rest. Split so that a sample's divisions can run while the next sample's
// sine and cosine are computed.
struct Angles {
  __m128d sine, cosine, q;
};

// The gliding parameters of both stages, lanes [low-pass, high-pass]: the
// straight line of SmoothedFilterDesign::Advance, kept in registers.
struct GlidePoint {
  __m128d rate, cutoff, q;

  static GlidePoint Of(const ParameterSet& lowPass, const ParameterSet& highPass) noexcept {
    return {_mm_set_pd(highPass[0], lowPass[0]), _mm_set_pd(highPass[1], lowPass[1]),
            _mm_set_pd(highPass[2], lowPass[2])};
  }
  void Advance(const GlidePoint& step) noexcept {
    rate = _mm_add_pd(rate, step.rate);
    cutoff = _mm_add_pd(cutoff, step.cutoff);
    q = _mm_add_pd(q, step.q);
  }
  template <class Stage>
  void StoreLow(Stage& stage) const noexcept {
    stage.SetCurrentGliding({_mm_cvtsd_f64(rate), _mm_cvtsd_f64(cutoff), _mm_cvtsd_f64(q)});
  }
  template <class Stage>
  void StoreHigh(Stage& stage) const noexcept {
    stage.SetCurrentGliding({_mm_cvtsd_f64(_mm_unpackhi_pd(rate, rate)),
                             _mm_cvtsd_f64(_mm_unpackhi_pd(cutoff, cutoff)),
                             _mm_cvtsd_f64(_mm_unpackhi_pd(q, q))});
  }
};

// RBJ::Design's w0 for both stages, with StableCutoff:
// cutoff < rate * 0.5 ? cutoff : rate * limit.
__m128d AngularFrequency(const GlidePoint& p) noexcept {
  const __m128d below = _mm_cmplt_pd(p.cutoff, _mm_mul_pd(p.rate, _mm_set1_pd(0.5)));
  const __m128d limited = _mm_mul_pd(p.rate, _mm_set1_pd(RBJ::Design::NyquistLimitRatio));
  const __m128d fc = _mm_or_pd(_mm_and_pd(below, p.cutoff), _mm_andnot_pd(below, limited));
  return _mm_div_pd(_mm_mul_pd(fc, _mm_set1_pd(RBJ::Design::TwoPi)), p.rate);
}

DesignPair FinishDesign(const Angles& angles) noexcept {
  const __m128d one = _mm_set1_pd(1.0);
  const __m128d alpha = _mm_div_pd(angles.sine, _mm_add_pd(angles.q, angles.q));
  const __m128d a0 = _mm_add_pd(one, alpha);
  // 1 - cos for the low-pass, 1 + cos for the high-pass: x - y is x + (-y).
  const __m128d t = _mm_add_pd(one, _mm_mul_pd(angles.cosine, _mm_set_pd(1.0, -1.0)));
  const __m128d b0 = _mm_mul_pd(t, _mm_set1_pd(0.5));
  const __m128d b1 = _mm_mul_pd(t, _mm_set_pd(-1.0, 1.0));  // 1 - cos, -(1 + cos)
  const __m128d a1 = _mm_mul_pd(_mm_set1_pd(-2.0), angles.cosine);
  const __m128d a2 = _mm_sub_pd(one, alpha);
  return {a0, _mm_div_pd(a1, a0), _mm_div_pd(a2, a0), _mm_div_pd(b0, a0), _mm_div_pd(b1, a0)};
}

// Lane 0 (low-pass) or lane 1 (high-pass) of a design pair, for both channels.
inline Broadcast LowPassOf(const DesignPair& d) noexcept {
  return {_mm_unpacklo_pd(d.a1, d.a1), _mm_unpacklo_pd(d.a2, d.a2), _mm_unpacklo_pd(d.b0, d.b0),
          _mm_unpacklo_pd(d.b1, d.b1), _mm_unpacklo_pd(d.b0, d.b0)};
}
inline Broadcast HighPassOf(const DesignPair& d) noexcept {
  return {_mm_unpackhi_pd(d.a1, d.a1), _mm_unpackhi_pd(d.a2, d.a2), _mm_unpackhi_pd(d.b0, d.b0),
          _mm_unpackhi_pd(d.b1, d.b1), _mm_unpackhi_pd(d.b0, d.b0)};
}

BiquadCoefficients ToCoefficients(const Broadcast& b, __m128d a0) noexcept {
  BiquadCoefficients c;
  c.a0 = _mm_cvtsd_f64(a0);
  c.a1 = _mm_cvtsd_f64(b.a1);
  c.a2 = _mm_cvtsd_f64(b.a2);
  c.b0 = _mm_cvtsd_f64(b.b0);
  c.b1 = _mm_cvtsd_f64(b.b1);
  c.b2 = _mm_cvtsd_f64(b.b2);
  return c;
}

}  // namespace

bool CanFuse(const LowPassStage& lowPass, const HighPassStage& highPass) noexcept {
  // Through the effect both stages are always designed together and run the
  // same samples, so their glides are in step; anything else takes the
  // stage-by-stage form.
  return lowPass.RemainingSamples() >= 0 &&
         lowPass.RemainingSamples() == highPass.RemainingSamples();
}

void FusedRun(LowPassStage& lowPass, HighPassStage& highPass, float* block,
              int32_t frames) noexcept {
  FusedState state{StereoState::Load(lowPass), StereoState::Load(highPass)};
  const int32_t gliding = lowPass.GlidingSamples(frames);

  if (gliding > 0) {
    const auto lpStep = lowPass.StepForThisCall();
    const auto hpStep = highPass.StepForThisCall();
    const GlidePoint step{_mm_set_pd(hpStep[0], lpStep[0]), _mm_set_pd(hpStep[1], lpStep[1]),
                          _mm_set_pd(hpStep[2], lpStep[2])};
    GlidePoint point = GlidePoint::Of(lowPass.CurrentParameters(), highPass.CurrentParameters());

    // In batches, one kind of work a pass: each pass's samples are
    // independent of each other, so the processor overlaps them, and only
    // the last pass runs the latency-bound recursion.
    constexpr int32_t Batch = 32;
    __m128d w0[Batch];
    Angles angles[Batch];
    DesignPair designs[Batch];
    for (int32_t start = 0; start < gliding; start += Batch) {
      const int32_t count = gliding - start < Batch ? gliding - start : Batch;
      for (int32_t i = 0; i < count; ++i) {
        point.Advance(step);
        w0[i] = AngularFrequency(point);
        angles[i].q = point.q;
      }
      for (int32_t i = 0; i < count; ++i) {
        Trig::SinCos2(w0[i], angles[i].sine, angles[i].cosine);
      }
      for (int32_t i = 0; i < count; ++i) {
        designs[i] = FinishDesign(angles[i]);
      }
      float* frames0 = block + 2 * static_cast<std::ptrdiff_t>(start);
      for (int32_t i = 0; i < count; ++i) {
        state.Frame(frames0 + 2 * static_cast<std::ptrdiff_t>(i), LowPassOf(designs[i]),
                    HighPassOf(designs[i]));
      }
    }
    point.StoreLow(lowPass);
    point.StoreHigh(highPass);
    // The last design of the glide, as the stage-by-stage form leaves it.
    const DesignPair& last = designs[(gliding - 1) % Batch];
    lowPass.SetCurrentCoefficients(ToCoefficients(LowPassOf(last), last.a0));
    highPass.SetCurrentCoefficients(
        ToCoefficients(HighPassOf(last), _mm_unpackhi_pd(last.a0, last.a0)));
    lowPass.FinishGlide(gliding);
    highPass.FinishGlide(gliding);
  }

  if (gliding < frames) {
    const Broadcast lp = Broadcast::Of(lowPass.TargetCoefficients());
    const Broadcast hp = Broadcast::Of(highPass.TargetCoefficients());
    for (int32_t i = gliding; i < frames; ++i) {
      state.Frame(block + 2 * static_cast<std::ptrdiff_t>(i), lp, hp);
    }
  }
  state.lowPass.Store(lowPass);
  state.highPass.Store(highPass);
}

}  // namespace Dsp
