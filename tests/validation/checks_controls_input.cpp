// SPDX-License-Identifier: MIT
// Check 5, control values; check 6, input signals; check 7, invariants.
#include <climits>
#include <functional>
#include <limits>

#include "checks.h"
#include "platform.h"
#include "runner.h"
#include "support.h"

using Runner::Expect;
using Runner::Format;
using namespace Support;

namespace Checks {
namespace {

const float NaN = std::numeric_limits<float>::quiet_NaN();
const float Inf = std::numeric_limits<float>::infinity();
const float Subnormal = std::numeric_limits<float>::denorm_min() * 1000.0f;

struct Played {
  Samples output;
  std::string status;
};

// A fresh effect with the switch at `extended`, then `set`, then noise.
Played Play(int32_t extended, const std::function<void(Host::Effect&)>& set, const char* context) {
  Host::Effect effect(44100);
  effect.SetInt(Host::Extended, extended);
  set(effect);
  Played p;
  p.output = Noise(4096, 43);
  ProcessInBlocks(effect, p.output, 512);
  p.status = effect.StatusText();
  Expect(AllFinite(p.output), "finite", "output is finite for finite input with any control value",
         "%s", context);
  ExpectValidStatus(effect, extended, context);
  return p;
}

// Whether two plays gave the same samples and the same status text.
bool Same(const Played& a, const Played& b) {
  return SameBits(a.output, b.output) && a.status == b.status;
}

}  // namespace

void Parameters() {
  Runner::BeginCheck(5, "control values");
  // (Knob and resonance values outside 0..1, NaN and infinities are the
  // battery body's control values row; here, what the status text shows
  // and the host's whole-number switch and button.)
  int values = 0;
  for (const int32_t extended : {0, 1}) {
    // A subnormal value is clean and shows the band of 0.
    const Played tiny = Play(
        extended, [](Host::Effect& e) { e.Set(Host::Frequency, Subnormal); }, "subnormal knob");
    const Played zero = Play(
        extended, [](Host::Effect& e) { e.Set(Host::Frequency, 0.0f); }, "knob 0");
    Expect(tiny.status == zero.status, "knob range", "a subnormal knob value shows the band of 0",
           "\"%s\" / \"%s\"", tiny.status.c_str(), zero.status.c_str());
    Play(
        extended,
        [](Host::Effect& e) {
          e.Set(Host::Frequency, 0.25f);
          e.Set(Host::Resonance, Subnormal);
        },
        "subnormal resonance");
    values += 2;
  }

  // The switch and the button: any value other than 0 is on / pressed.
  const int32_t integers[] = {0, 1, -1, 99, INT_MIN};
  for (const int32_t v : integers) {
    const int32_t on = v != 0 ? 1 : 0;
    const std::string context = Format("switch %d", v);
    auto knobAt = [](Host::Effect& e) { e.Set(Host::Frequency, 0.75f); };
    Expect(Same(Play(v, knobAt, context.c_str()), Play(on, knobAt, context.c_str())), "switch",
           "any switch value other than 0 selects the extended range", "%s", context.c_str());
    const std::string pressed = Format("button %d", v);
    auto press = [](int32_t value) {
      return [value](Host::Effect& e) {
        e.Set(Host::Frequency, 0.2f);
        e.Set(Host::Resonance, 0.7f);
        e.SetInt(Host::Reset, value);
        e.SetInt(Host::Reset, 0);
      };
    };
    Expect(Same(Play(0, press(v), pressed.c_str()), Play(0, press(on), pressed.c_str())), "button",
           "any button value other than 0 presses reset", "%s", pressed.c_str());
    values += 2;
  }
  {
    Host::Effect e(44100);
    e.Set(Host::Frequency, 0.2f);
    e.Set(Host::Resonance, 0.7f);
    e.PressReset();
    const float* frequency = static_cast<const float*>(e.Host().Variable(Host::Frequency));
    const float* q = static_cast<const float*>(e.Host().Variable(Host::Resonance));
    Expect(frequency != nullptr && q != nullptr && *frequency == 0.5f && *q == 0.0f, "button",
           "reset puts the knob at the centre and the resonance at 0 in their variables");
    const Played reset = Play(
        0,
        [](Host::Effect& x) {
          x.Set(Host::Frequency, 0.2f);
          x.Set(Host::Resonance, 0.7f);
          x.PressReset();
        },
        "reset");
    const Played open = Play(
        0, [](Host::Effect&) {}, "defaults");
    Expect(Same(reset, open), "button", "reset plays like the open filter with no resonance");
  }

  // Ids the effect does not have change nothing.
  for (const int32_t id : {-1, 4, 5, 1000, INT_MIN, INT_MAX}) {
    const std::string context = Format("id %d", id);
    auto base = [](Host::Effect& e) {
      e.Set(Host::Frequency, 0.3f);
      e.Set(Host::Resonance, 0.4f);
    };
    const Played plain = Play(0, base, context.c_str());
    const Played told = Play(
        0,
        [&](Host::Effect& e) {
          base(e);
          e.ParameterChanged(id);
        },
        context.c_str());
    Expect(Same(plain, told), "ids",
           "ParameterChanged with an id the effect does not have changes nothing", "%s",
           context.c_str());
  }

  // Fifty seeded random settings of everything, five blocks each.
  Random random(Runner::Settings().seed + 5u);
  const float floats[] = {0.0f, 0.5f, 1.0f, -1.0f, 2.0f, 1e30f, -1e30f, NaN, Inf, -Inf, Subnormal};
  auto pickFloat = [&]() {
    return random.Between(0, 2) == 0 ? floats[random.Between(0, 10)]
                                     : static_cast<float>(random.Unit());
  };
  auto pickInt = [&]() {
    return random.Between(0, 2) == 0 ? integers[random.Between(0, 4)] : random.Between(0, 1);
  };
  Host::Effect effect(44100);
  int32_t extended = 0;
  Samples block(2 * 2048);
  for (int setting = 0; setting < 50; ++setting) {
    for (int write = 0; write < 4; ++write) {
      switch (random.Between(0, 4)) {
        case 0:
          effect.Set(Host::Frequency, pickFloat());
          break;
        case 1:
          effect.Set(Host::Resonance, pickFloat());
          break;
        case 2:
          extended = pickInt();
          effect.SetInt(Host::Extended, extended);
          break;
        case 3:
          effect.SetInt(Host::Reset, pickInt());
          break;
        default:
          effect.ParameterChanged(random.Between(-3, 9));
          break;
      }
    }
    const std::string context = Format("random setting %d", setting);
    ExpectValidStatus(effect, extended, context.c_str());
    for (int b = 0; b < 5; ++b) {
      const int32_t frames = random.Between(1, 2048);
      for (int32_t i = 0; i < 2 * frames; ++i) {
        block[static_cast<size_t>(i)] = random.Signed();
      }
      effect.ProcessBlock(block.data(), frames);
      Expect(AllFinite(block.data(), 2 * static_cast<size_t>(frames)), "finite",
             "output is finite for finite input with any control value", "%s", context.c_str());
    }
  }
  Runner::EndCheck(
      Format("%d control values and 6 foreign ids, then 50 random settings: finite, status valid",
             values));
}

namespace {

// One scenario of block sizes, setting changes (so glides) and a change of
// rate, played with different inputs.
void PlayScenario(Host::Effect& e, Samples& signal, uint64_t seed) {
  Random random(seed);
  int32_t done = 0, block = 0;
  const auto frames = static_cast<int32_t>(signal.size() / 2);
  while (done < frames) {
    if (block % 5 == 0) {
      Setting s{static_cast<float>(random.Unit()), static_cast<float>(random.Unit()),
                random.Between(0, 1)};
      Apply(e, s);
    }
    if (block == 17) {
      e.SetSampleRate(48000);
    }
    int32_t n = random.Between(1, 3000);
    n = n > frames - done ? frames - done : n;
    e.ProcessBlock(signal.data() + 2 * static_cast<size_t>(done), n);
    done += n;
    ++block;
  }
}

// The scenario on a thread of its own whose x87 control word is set first:
// 0x27F is Windows' default (53-bit precision), 0x37F 64-bit precision (Wine's
// main thread has it), 0x07F 24-bit precision (what Direct3D 9 leaves on a
// thread unless told otherwise). A plug-in whose maths runs on the x87 unit
// plays differently on such threads.
struct PrecisionRun {
  unsigned short controlWord = 0x27F;
  uint64_t seed = 1;
  int32_t frames = 0;
  uint64_t hash = HashStart;
};

void PlayWithPrecision(void* argument) {
  auto& run = *static_cast<PrecisionRun*>(argument);
#if defined(__x86_64__)
  unsigned short word = run.controlWord;
  __asm__ volatile("fldcw %0" : : "m"(word));
#endif
  Samples signal = Noise(run.frames, run.seed + 30);
  {
    Host::Effect e(44100);
    PlayScenario(e, signal, run.seed);
  }
  run.hash = Hash(HashStart, signal.data(), signal.size());
#if defined(__x86_64__)
  word = 0x27F;
  __asm__ volatile("fldcw %0" : : "m"(word));
#endif
}

}  // namespace

void Invariants() {
  Runner::BeginCheck(7, "invariants");
  const auto scenario = &PlayScenario;
  // (Mono, and one channel alone against silence, over sessions like these
  // and a change of rate, are the battery body's invariants row; here, fresh
  // instances given every slot, and the thread's x87 precision.)
  constexpr int32_t Frames = 120000;
  long checked = 0;
  for (uint64_t seed = 1; seed <= 4; ++seed) {
    // Two fresh instances, the same calls, every slot included.
    Samples a = Noise(Frames, seed + 20), b = a;
    {
      Host::Effect first(44100), second(44100);
      for (Host::Effect* e : {&first, &second}) {
        Host::InfoRecord info{};
        Host::SkinRecord skin{};
        char text[64];
        e->Describe(&info);
        e->GetSkin(&skin);
        e->GetParameterText(Host::Frequency, text, static_cast<int32_t>(sizeof text));
        e->Unnamed7();
        e->Unnamed8();
        e->SetSongMembers(128, 3.5);
        e->PressReset();
      }
      scenario(first, a, seed);
      scenario(second, b, seed);
    }
    Expect(SameBits(a, b), "determinism",
           "two fresh instances given the same calls play the same samples",
           "seed %u: first difference at sample %ld", static_cast<unsigned>(seed),
           FirstDifference(a, b));
    checked += 2 * Frames;
  }
  // The calling thread's x87 precision changes nothing.
  for (uint64_t seed = 1; seed <= 2; ++seed) {
    PrecisionRun reference;
    reference.seed = seed;
    reference.frames = Frames;
    BatteryPlatform::Thread(&PlayWithPrecision, &reference).Join();
    for (const unsigned short word :
         {static_cast<unsigned short>(0x37F), static_cast<unsigned short>(0x07F)}) {
      PrecisionRun other = reference;
      other.controlWord = word;
      other.hash = HashStart;
      BatteryPlatform::Thread(&PlayWithPrecision, &other).Join();
      Expect(other.hash == reference.hash, "x87",
             "the output does not depend on the calling thread's x87 precision",
             "seed %u: control word 0x%03X plays unlike 0x27F", static_cast<unsigned>(seed), word);
    }
  }
  Runner::EndCheck(
      Format("%ld frames: fresh instances given every slot identical; the thread's x87 precision "
             "changes nothing",
             checked));
}

}  // namespace Checks
