// SPDX-License-Identifier: MIT
// Check 11, moves: no move of the controls is louder, or louder at half the
// sample rate, than standing still on its way.
//
// A move is played as a DJ makes it: a fresh effect set to the start, one
// second of the input to settle, then the knob written (and ParameterChanged
// called) at once, or in 32 steps over 10 ms or 250 ms, or Reset pressed.
// It is measured from the move's start until half a second after its last
// write. The same input segment is played through nine still settings spread
// evenly along the move's path (knob and resonance between the start and the
// end), each set straight and settled on the same second of input.
//
// The move's peak may be at most 3 dB over the loudest of them. A recursion
// whose state does not stay meaningful while its coefficients glide (Direct
// Form II keeps a copy of the input scaled by about 1 / w0^2) releases that
// state as a burst far over the bound.
//
// Its level at half the sample rate (the output times (-1)^n, averaged over
// 5 ms: what lies within about 100 Hz of half the rate) may be at most 6 dB
// over the loudest of them there. A stage that rings just below half the
// rate (one whose cutoff is held there with the resonance's Q) takes in
// what the input has there and, when a glide moves it, lets it out as a
// tick: at 8 kHz some 10 dB over every still setting, while the peak and
// the largest step from one sample to the next stay within a decibel of
// them, hidden under the music of the open settings on the way.
//
// The rates run from 8 kHz, where the band's open edges lie above half the
// rate and the stages are held below it, to 192 kHz.
//
// The table is a covering design, not the full product: every move kind at
// every rate and every resonance, with the move shape and the input turned
// over so that every pair of kind, rate, resonance, shape and input occurs
// (Reset, a button, is only ever a press): 210 moves. Long runs (--long)
// play the full product, 1092 moves. Sanitizer builds, whose unoptimised
// arithmetic is some thirty times slower, play each kind once, the rates,
// resonances, shapes and inputs turned over across the kinds (the covering
// table in long runs): there the check is after memory and undefined-
// behaviour faults along the moves' paths; the figures are the same
// source's, measured by the other builds.
// The still settings' measures are shared by the moves that pass them.
#include <algorithm>
#include <atomic>
#include <bit>
#include <map>
#include <memory>
#include <tuple>

#include "checks.h"
#include "platform.h"
#include "runner.h"
#include "support.h"
#include "tools/orva_host/signal_generator.h"

using Runner::Expect;
using Runner::Format;
using namespace Support;

namespace Checks {
namespace {

constexpr double BoundDb = 3.0;
constexpr double HalfRateBoundDb = 6.0;
constexpr double HalfRateFloor = 1e-5;  // -100 dBFS
constexpr int32_t TwistSteps = 32;
constexpr int32_t BlockFrames = 512;
constexpr int StillSettings = 9;

struct MoveKind {
  const char* name;
  float fromKnob;
  float toKnob;  // a Reset ends at the centre with no resonance
  bool reset;
  int32_t extended;
};

// Knob 0.0457 is a low-pass at 50 Hz in the normal range, 0.95 a high-pass
// at about 13 kHz, 1.0 in the extended range a high-pass at 22 kHz.
const MoveKind Kinds[] = {
    {"low-pass opening from knob 0", 0.0f, 0.5f, false, 0},
    {"low-pass opening from 50 Hz", 0.0457f, 0.5f, false, 0},
    {"low-pass closing to 50 Hz", 0.5f, 0.0457f, false, 0},
    {"Reset from the low-pass at 50 Hz", 0.0457f, 0.5f, true, 0},
    {"Reset from the high-pass at 0.95", 0.95f, 0.5f, true, 0},
    {"high-pass flick up 0.5 to 0.95", 0.5f, 0.95f, false, 0},
    {"high-pass release 0.95 to the centre", 0.95f, 0.5f, false, 0},
    {"across the centre 0.1 to 0.9", 0.1f, 0.9f, false, 0},
    {"across the centre 0.9 to 0.1", 0.9f, 0.1f, false, 0},
    {"extended range 0.5 to 1.0", 0.5f, 1.0f, false, 1},
};
constexpr int KindCount = static_cast<int>(sizeof Kinds / sizeof Kinds[0]);

const int32_t Rates[] = {8000, 22050, 32000, 44100, 48000, 96000, 192000};
const float Resonances[] = {0.0f, 0.5f, 1.0f};

enum Shape { Step, ShortTwist, LongTwist, ShapeCount };
const char* const ShapeNames[] = {"step", "10 ms twist", "250 ms twist"};
const double ShapeSeconds[] = {0.0, 0.010, 0.250};

enum InputKind { Pink, Loop, InputCount };
const char* const InputNames[] = {"pink noise", "drum-and-chords loop"};

int32_t SettleFrames(int32_t rate) { return rate; }
int32_t TwistFrames(int32_t rate, int shape) {
  return static_cast<int32_t>(std::lround(ShapeSeconds[shape] * rate));
}
// The measured window ends half a second after the move's last write.
int32_t WindowEnd(int32_t rate, int shape) {
  return SettleFrames(rate) + TwistFrames(rate, shape) + rate / 2;
}
int32_t TotalFrames(int32_t rate) { return WindowEnd(rate, LongTwist); }

// Seeded pink noise, independent on the two sides, at -6 dBFS peak: the
// Voss-McCartney sum of 16 white rows, row k renewed every 2^k samples,
// plus a white value each sample; pink from a few hertz up to half the rate.
Samples PinkNoise(int32_t frames, uint64_t seed) {
  Samples s(2 * static_cast<size_t>(frames));
  for (int c = 0; c < 2; ++c) {
    Random random(seed + static_cast<uint64_t>(c));
    constexpr int Rows = 16;
    double rows[Rows];
    double sum = 0.0;
    for (double& r : rows) {
      r = random.Signed();
      sum += r;
    }
    for (int32_t i = 0; i < frames; ++i) {
      const int k = std::countr_zero(static_cast<uint32_t>(i) + 1u);
      if (k < Rows) {
        sum -= rows[k];
        rows[k] = random.Signed();
        sum += rows[k];
      }
      s[2 * static_cast<size_t>(i) + static_cast<size_t>(c)] =
          static_cast<float>(sum + random.Signed());
    }
  }
  float peak = 0.0f;
  for (const float x : s) {
    peak = std::max(peak, std::fabs(x));
  }
  const double gain = 0.5011872336272722 / static_cast<double>(peak);  // -6 dBFS
  for (float& x : s) {
    x = static_cast<float>(static_cast<double>(x) * gain);
  }
  return s;
}

struct Source {
  int32_t rate = 0;
  int input = Pink;
  Samples samples;
};

struct Write {
  int32_t frame;
  float knob;
  bool reset;
};

// Plays the first `frames` of `input` through a fresh effect at `rate` set to
// `start`, making each write before the block that begins at its frame.
// Blocks are 512 frames, cut short at the writes.
void Play(int32_t rate, const Setting& start, const std::vector<Write>& writes,
          const Samples& input, int32_t frames, Samples& output) {
  Host::Effect effect(rate);
  Apply(effect, start);
  output.assign(input.begin(), input.begin() + 2 * static_cast<std::ptrdiff_t>(frames));
  int32_t done = 0;
  size_t next = 0;
  while (done < frames) {
    for (; next < writes.size() && writes[next].frame <= done; ++next) {
      if (writes[next].reset) {
        effect.PressReset();
      } else {
        effect.Set(Host::Frequency, writes[next].knob);
      }
    }
    int32_t end = std::min(done + BlockFrames, frames);
    if (next < writes.size() && writes[next].frame < end) {
      end = writes[next].frame;
    }
    effect.ProcessBlock(output.data() + 2 * static_cast<size_t>(done), end - done);
    done = end;
  }
}

// What is measured of frames [from, to) on both channels: the peak, and the
// level at half the sample rate, the largest magnitude of the output times
// (-1)^n averaged over 5 ms, which takes what lies within about 100 Hz of
// half the rate and nothing below.
struct Measure {
  double peak = 0.0;
  double half = 0.0;
};

int32_t HalfRateFrames(int32_t rate) { return rate / 200; }

// `finite` turns false for any non-finite sample of the whole output.
Measure Measured(const Samples& s, int32_t rate, int32_t from, int32_t to, bool& finite) {
  for (const float x : s) {
    finite = finite && std::isfinite(x);
  }
  Measure m;
  for (size_t i = 2 * static_cast<size_t>(from); i < 2 * static_cast<size_t>(to); ++i) {
    m.peak = std::max(m.peak, static_cast<double>(std::fabs(s[i])));
  }
  const int32_t span = HalfRateFrames(rate);
  for (size_t c = 0; c < 2; ++c) {
    const auto alternated = [&](int32_t f) {
      const double x = static_cast<double>(s[2 * static_cast<size_t>(f) + c]);
      return (f & 1) != 0 ? -x : x;
    };
    // The sum over the span of frames that ends at f (the first spans
    // reach back into the settling second).
    double sum = 0.0;
    for (int32_t f = from - span; f < to; ++f) {
      sum += alternated(f);
      if (f >= from) {
        sum -= alternated(f - span);
        m.half = std::max(m.half, std::fabs(sum) / span);
      }
    }
  }
  return m;
}

struct StillJob {
  const Source* source = nullptr;
  Setting setting;
  Measure measure[ShapeCount] = {};  // over each shape's window
  bool finite = true;
};

struct MoveJob {
  int kind = 0;
  int rate = 0;  // index into Rates
  int resonance = 0;
  int shape = Step;
  int input = Pink;
  const Source* source = nullptr;
  size_t still[StillSettings] = {};  // indices into the still jobs
  Measure measure;
  bool finite = true;
  double loudestStill = 0.0;
  double marginDb = 0.0;
  double loudestStillAtHalf = 0.0;
  double halfMarginDb = 0.0;
};

void RunStill(StillJob& job) {
  const int32_t rate = job.source->rate;
  Samples output;
  Play(rate, job.setting, {}, job.source->samples, TotalFrames(rate), output);
  for (int shape = 0; shape < ShapeCount; ++shape) {
    job.measure[shape] =
        Measured(output, rate, SettleFrames(rate), WindowEnd(rate, shape), job.finite);
  }
}

void RunMove(MoveJob& job) {
  const MoveKind& kind = Kinds[job.kind];
  const int32_t rate = Rates[job.rate];
  const Setting start{kind.fromKnob, Resonances[job.resonance], kind.extended};
  std::vector<Write> writes;
  if (kind.reset) {
    writes.push_back({SettleFrames(rate), 0.5f, true});
  } else if (job.shape == Step) {
    writes.push_back({SettleFrames(rate), kind.toKnob, false});
  } else {
    const int32_t span = TwistFrames(rate, job.shape);
    const double from = kind.fromKnob, to = kind.toKnob;
    for (int32_t i = 0; i < TwistSteps; ++i) {
      writes.push_back({SettleFrames(rate) + i * span / TwistSteps,
                        static_cast<float>(from + (to - from) * (i + 1) / TwistSteps), false});
    }
  }
  Samples output;
  Play(rate, start, writes, job.source->samples, WindowEnd(rate, job.shape), output);
  job.measure = Measured(output, rate, SettleFrames(rate), WindowEnd(rate, job.shape), job.finite);
}

struct Pool {
  std::vector<Source>* sources = nullptr;
  std::vector<StillJob>* still = nullptr;
  std::vector<MoveJob>* moves = nullptr;
  std::atomic<size_t> next{0};
  int stage = 0;  // 0: the sources, 1: the runs
};

void Worker(void* argument) {
  auto& pool = *static_cast<Pool*>(argument);
  if (pool.stage == 0) {
    for (size_t i; (i = pool.next.fetch_add(1)) < pool.sources->size();) {
      Source& s = (*pool.sources)[i];
      const int32_t frames = TotalFrames(s.rate);
      s.samples = s.input == Pink
                      ? PinkNoise(frames, 1100u + static_cast<uint64_t>(s.rate))
                      : OrvaHost::DemoLoop(s.rate, static_cast<double>(frames) / s.rate);
    }
    return;
  }
  const size_t total = pool.still->size() + pool.moves->size();
  for (size_t i; (i = pool.next.fetch_add(1)) < total;) {
    if (i < pool.moves->size()) {
      RunMove((*pool.moves)[i]);
    } else {
      RunStill((*pool.still)[i - pool.moves->size()]);
    }
  }
}

void RunPool(Pool& pool, int stage) {
  pool.stage = stage;
  pool.next.store(0);
  const unsigned workers = std::min(BatteryPlatform::HardwareThreads(), 8u);
  std::vector<std::unique_ptr<BatteryPlatform::Thread>> threads;
  for (unsigned i = 0; i < (workers > 0 ? workers : 1u); ++i) {
    threads.push_back(std::make_unique<BatteryPlatform::Thread>(&Worker, &pool));
  }
}

enum class Table { Thin, Covering, Full };

double Db(double ratio) { return 20.0 * std::log10(ratio); }

// Where and how a move was made; with its kind in front when `named`.
std::string Describe(const MoveJob& m, bool named = true) {
  return Format("%s%sresonance %g, %g kHz, %s, %s", named ? Kinds[m.kind].name : "",
                named ? ", " : "", static_cast<double>(Resonances[m.resonance]),
                Rates[m.rate] / 1000.0, Kinds[m.kind].reset ? "press" : ShapeNames[m.shape],
                InputNames[m.input]);
}

}  // namespace

void Moves() {
  Runner::BeginCheck(11, "moves");
  const bool longRun = Runner::Settings().durationScale > 1.0;
#if defined(ORVA_VALIDATE_UNDER_SANITIZERS)
  const Table table = longRun ? Table::Covering : Table::Thin;
#else
  const Table table = longRun ? Table::Full : Table::Covering;
#endif
  constexpr int RateCount = static_cast<int>(sizeof Rates / sizeof Rates[0]);
  constexpr int ResonanceCount = static_cast<int>(sizeof Resonances / sizeof Resonances[0]);

  // The table. Covering: shape (k + r + q) mod 3 and input (r + q) mod 2 give
  // every (kind, rate) pair all three shapes and both inputs, and so every
  // pair of factors. Thin: kind k at rate (k + 1) mod 7 (the extended range
  // at 44.1 kHz, the high-pass release at 8 kHz), resonance and shape
  // (k + 2) mod 3, input k mod 2.
  std::vector<MoveJob> moves;
  for (int k = 0; k < KindCount; ++k) {
    for (int r = 0; r < RateCount; ++r) {
      for (int q = 0; q < ResonanceCount; ++q) {
        for (int shape = 0; shape < ShapeCount; ++shape) {
          for (int input = 0; input < InputCount; ++input) {
            const int press = Kinds[k].reset ? Step : -1;
            bool wanted = false;
            switch (table) {
              case Table::Full:
                wanted = press < 0 || shape == press;
                break;
              case Table::Covering:
                wanted = shape == (press < 0 ? (k + r + q) % ShapeCount : press) &&
                         input == (r + q) % InputCount;
                break;
              case Table::Thin:
                wanted = r == (k + 1) % RateCount && q == (k + 2) % ResonanceCount &&
                         shape == (press < 0 ? (k + 2) % ShapeCount : press) &&
                         input == k % InputCount;
                break;
            }
            if (wanted) {
              MoveJob m;
              m.kind = k;
              m.rate = r;
              m.resonance = q;
              m.shape = shape;
              m.input = input;
              moves.push_back(m);
            }
          }
        }
      }
    }
  }

  // The inputs each rate needs, and the still settings, each played once.
  std::vector<Source> sources;
  for (const MoveJob& m : moves) {
    bool have = false;
    for (const Source& s : sources) {
      have = have || (s.rate == Rates[m.rate] && s.input == m.input);
    }
    if (!have) {
      sources.push_back({Rates[m.rate], m.input, {}});
    }
  }
  Pool pool;
  pool.sources = &sources;
  RunPool(pool, 0);

  std::vector<StillJob> still;
  std::map<std::tuple<const Source*, float, float, int32_t>, size_t> known;
  for (MoveJob& m : moves) {
    for (const Source& s : sources) {
      if (s.rate == Rates[m.rate] && s.input == m.input) {
        m.source = &s;
      }
    }
    const MoveKind& kind = Kinds[m.kind];
    const double fromQ = Resonances[m.resonance], toQ = kind.reset ? 0.0 : fromQ;
    for (int j = 0; j < StillSettings; ++j) {
      const double t = static_cast<double>(j) / (StillSettings - 1);
      const auto knob = static_cast<float>(kind.fromKnob + (kind.toKnob - kind.fromKnob) * t);
      const auto q = static_cast<float>(fromQ + (toQ - fromQ) * t);
      const auto key = std::make_tuple(m.source, knob, q, kind.extended);
      auto found = known.find(key);
      if (found == known.end()) {
        StillJob job;
        job.source = m.source;
        job.setting = {knob, q, kind.extended};
        still.push_back(job);
        found = known.emplace(key, still.size() - 1).first;
      }
      m.still[j] = found->second;
    }
  }
  pool.still = &still;
  pool.moves = &moves;
  RunPool(pool, 1);

  // The bounds, and each kind's and each rate's worst moves.
  const MoveJob* worst = nullptr;
  const MoveJob* worstHalf = nullptr;
  const MoveJob* worstOfKind[KindCount] = {};
  const MoveJob* worstHalfOfKind[KindCount] = {};
  const MoveJob* worstAtRate[RateCount] = {};
  const MoveJob* worstHalfAtRate[RateCount] = {};
  // Keeps the move in `kept` when it is worse there (NaN counts as worse).
  const auto keepWorse = [](const MoveJob*& kept, const MoveJob& m, double MoveJob::*margin) {
    if (kept == nullptr || !(m.*margin <= kept->*margin)) {
      kept = &m;
    }
  };
  bool covered[KindCount][ShapeCount] = {};
  for (MoveJob& m : moves) {
    bool finite = m.finite;
    const StillJob* loudest = nullptr;
    const StillJob* loudestAtHalf = nullptr;
    for (const size_t index : m.still) {
      const StillJob& s = still[index];
      finite = finite && s.finite;
      if (loudest == nullptr || s.measure[m.shape].peak > loudest->measure[m.shape].peak) {
        loudest = &s;
      }
      if (loudestAtHalf == nullptr ||
          s.measure[m.shape].half > loudestAtHalf->measure[m.shape].half) {
        loudestAtHalf = &s;
      }
    }
    m.loudestStill = loudest->measure[m.shape].peak;
    m.marginDb = Db(m.measure.peak / m.loudestStill);
    // Levels below the floor are taken as the floor: a stage far below half
    // the rate leaves only rounding there.
    m.loudestStillAtHalf = std::max(loudestAtHalf->measure[m.shape].half, HalfRateFloor);
    m.halfMarginDb = Db(std::max(m.measure.half, HalfRateFloor) / m.loudestStillAtHalf);
    covered[m.kind][m.shape] = true;
    const std::string what = Describe(m, false);
    Expect(finite, "burst", "every move and still setting plays finite output", "%s",
           Describe(m).c_str());
    Expect(m.marginDb <= BoundDb, "burst",
           Format("no move is more than 3 dB louder than the still settings on its way: %s",
                  Kinds[m.kind].name)
               .c_str(),
           "%s: peak %+.1f dBFS after the move, loudest still setting %+.1f dBFS (%s): %+.1f dB",
           what.c_str(), Db(m.measure.peak), Db(m.loudestStill),
           Support::Describe(loudest->setting).c_str(), m.marginDb);
    Expect(m.halfMarginDb <= HalfRateBoundDb, "click",
           Format("no move is more than %g dB louder at half the sample rate than the still "
                  "settings on its way: %s",
                  HalfRateBoundDb, Kinds[m.kind].name)
               .c_str(),
           "%s: %+.1f dBFS at half the rate after the move, loudest still setting %+.1f dBFS "
           "(%s): %+.1f dB",
           what.c_str(), Db(m.measure.half), Db(m.loudestStillAtHalf),
           Support::Describe(loudestAtHalf->setting).c_str(), m.halfMarginDb);
    keepWorse(worst, m, &MoveJob::marginDb);
    keepWorse(worstHalf, m, &MoveJob::halfMarginDb);
    keepWorse(worstOfKind[m.kind], m, &MoveJob::marginDb);
    keepWorse(worstHalfOfKind[m.kind], m, &MoveJob::halfMarginDb);
    keepWorse(worstAtRate[m.rate], m, &MoveJob::marginDb);
    keepWorse(worstHalfAtRate[m.rate], m, &MoveJob::halfMarginDb);
  }
  for (int k = 0; k < KindCount; ++k) {
    const MoveJob& m = *worstOfKind[k];
    const MoveJob& n = *worstHalfOfKind[k];
    std::printf(
        "    worst %s: peak %+.1f dBFS against %+.1f dBFS, %+.1f dB (%s); "
        "at half the rate %+.1f dB (%s)\n",
        Kinds[k].name, Db(m.measure.peak), Db(m.loudestStill), m.marginDb,
        Describe(m, false).c_str(), n.halfMarginDb, Describe(n, false).c_str());
    for (int shape = 0; shape < ShapeCount; ++shape) {
      Expect(table == Table::Thin || covered[k][shape] || (Kinds[k].reset && shape != Step),
             "table", "the table plays every kind of move in every shape", "%s as a %s",
             Kinds[k].name, ShapeNames[shape]);
    }
  }
  for (int r = 0; r < RateCount; ++r) {
    if (worstAtRate[r] == nullptr) {
      continue;  // the thin table leaves rates out
    }
    const MoveJob& m = *worstAtRate[r];
    const MoveJob& n = *worstHalfAtRate[r];
    std::printf("    at %g kHz: worst peak %+.1f dB (%s), worst at half the rate %+.1f dB (%s)\n",
                Rates[r] / 1000.0, m.marginDb, Describe(m).c_str(), n.halfMarginDb,
                Describe(n).c_str());
  }
  std::fflush(stdout);
  Runner::EndCheck(
      Format("%zu moves of %d kinds at %d rates, 3 resonances, 3 shapes, 2 inputs%s; "
             "worst %+.1f dB over the loudest still setting on the way (%s); "
             "at half the rate worst %+.1f dB (%s)",
             moves.size(), KindCount, RateCount,
             table == Table::Thin ? " (each kind once under the sanitizers)" : "", worst->marginDb,
             Describe(*worst).c_str(), worstHalf->halfMarginDb, Describe(*worstHalf).c_str()));
}

}  // namespace Checks
