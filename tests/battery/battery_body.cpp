// SPDX-License-Identifier: MIT
// The checks of battery_body.h, against the driver interface only.
#include "battery_body.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <random>
#include <sstream>

#include "automation_file.h"
#include "call_watch.h"
#include "realtime_watch.h"
#include "wav_file.h"

namespace Battery {
namespace {

using BatteryPlatform::GuardedBuffer;

Driver* g_driver = nullptr;
Description g_description;
uint64_t g_runs = 0;            // Run calls over all instances
uint64_t g_runErrors = 0;       // of them, those the plug-in answered with an error
uint64_t g_runErrorsShown = 0;  // those already reported by a row

uint32_t Bits(float value) { return std::bit_cast<uint32_t>(value); }

// Under ThreadSanitizer, some thirty times slower and with none of the
// battery's threads to watch (every call comes from one), the long tables of
// block sizes, sample rates and input are played thinly.
#if defined(ORVA_BATTERY_UNDER_TSAN)
constexpr bool Thin = true;
#else
constexpr bool Thin = false;
#endif

// --- The table ---------------------------------------------------------------
int g_passed = 0;
int g_failed = 0;
std::string g_failure;

int g_number = 0;  // the current check's number in the table

// The row running, for the crash report.
const char* CurrentRow() {
  static char text[32];
  std::snprintf(text, sizeof text, "row %d", g_number);
  return text;
}

std::string g_tableFile;  // --table: the rows again, as tools/validate.sh reads them

void Row(const char* check, bool pass, const std::string& figure) {
  const std::string numbered = Format("%d %s", g_number, check);
  std::printf("%-22s %-8s %-7s %s\n", numbered.c_str(), g_description.format,
              pass ? "pass" : "FAIL", figure.c_str());
  std::fflush(stdout);
  (pass ? g_passed : g_failed)++;
  if (!g_tableFile.empty()) {
    if (std::FILE* table = std::fopen(g_tableFile.c_str(), "a")) {
      const bool skipped = figure.rfind("skip: ", 0) == 0;
      std::fprintf(table, "%-22s %-16s %-7s %s\n", numbered.c_str(), g_description.format,
                   skipped ? "skip"
                   : pass  ? "pass"
                           : "fail",
                   skipped ? figure.c_str() + 6 : figure.c_str());
      std::fclose(table);
    }
  }
}

// Plays `in` in one run of its whole length, in guarded buffers.
Stereo PlayOnce(Player& player, const Stereo& in) {
  return PlayFixed(player, in, static_cast<uint32_t>(std::max<size_t>(in.frames(), 1)));
}

// --- descriptor ----------------------------------------------------------
struct ExpectedParameter {
  uint32_t id;
  const char* name;
  double minimum, maximum, defaultValue;
  bool readOnly;
  int32_t steps;
};
// Formats with parameters show them so (plain values; the edges in Hz).
const ExpectedParameter ExpectedParameters[] = {
    {0, "Frequency", 0.0, 1.0, 0.5, false, 0},   {1, "Resonance", 0.0, 1.0, 0.0, false, 0},
    {2, "Extended", 0.0, 1.0, 0.0, false, 1},    {3, "Reset", 0.0, 1.0, 0.0, false, 1},
    {4, "Low edge", 0.0, 22000.0, 0.0, true, 0}, {5, "High edge", 0.0, 22000.0, 0.0, true, 0},
};

void CheckDescriptor(const Options& options) {
  const Description& d = g_description;
  if (std::strcmp(d.identifier, options.expectedIdentifier) != 0) {
    Fail(
        Format("%s %s, not %s", options.identifierLabel, d.identifier, options.expectedIdentifier));
  }
  if (d.pluginCount != 1) {
    Fail(Format("%u plug-ins, not one", d.pluginCount));
  }
  if (!d.unknownRefused) {
    Fail("an index or id past the one plug-in gives a plug-in");
  }
  std::string identity;
  if (d.parameterCount > 0) {
    if (std::strcmp(d.name, "ORVA Filter") != 0 || std::strcmp(d.vendor, "ORVA") != 0) {
      Fail(Format("name \"%s\", vendor \"%s\"", d.name, d.vendor));
    }
    if (d.parameterCount != std::size(ExpectedParameters)) {
      Fail(Format("%u parameters, not %zu", d.parameterCount, std::size(ExpectedParameters)));
    }
    for (uint32_t i = 0; i < std::min<uint32_t>(d.parameterCount, 6); ++i) {
      const Parameter& p = d.parameters[i];
      const ExpectedParameter& e = ExpectedParameters[i];
      if (p.id != e.id || std::strcmp(p.name, e.name) != 0 || p.minimum != e.minimum ||
          p.maximum != e.maximum || p.readOnly != e.readOnly || p.steps != e.steps ||
          (!e.readOnly && p.defaultValue != e.defaultValue)) {
        Fail(
            Format("parameter %u: id %u \"%s\" %g..%g default %g%s, %d steps; not id %u \"%s\" "
                   "%g..%g default %g%s, %d steps",
                   i, p.id, p.name, p.minimum, p.maximum, p.defaultValue,
                   p.readOnly ? " read-only" : "", p.steps, e.id, e.name, e.minimum, e.maximum,
                   e.defaultValue, e.readOnly ? " read-only" : "", e.steps));
      }
    }
    identity = Format(
        ", \"%s\" by %s; %u parameters as set out (ranges, defaults, steps, the "
        "edges read-only)",
        d.name, d.vendor, d.parameterCount);
  }
  // Rates no host can mean are refused; real ones, also fractional, taken.
  const double refused[] = {
      0.0, -44100.0, 0.4, std::nan(""), std::numeric_limits<double>::infinity(), 1e12};
  for (double rate : refused) {
    Player player(rate);
    if (d.ratesRefused && player.Valid()) {
      Fail(Format("a rate of %g is taken", rate));
    }
  }
  const double taken[] = {1.0,     8000.0,  22050.0,  44100.0,  44099.6,
                          48000.0, 96000.0, 192000.0, 768000.0, 4000000.0};
  for (double rate : taken) {
    Player player(rate);
    if (!player.Valid()) {
      Fail(Format("a rate of %g is refused", rate));
    }
  }
  // A fractional rate plays as the nearest whole one.
  const Stereo in = Noise(4096, 7);
  Player rounded(44099.6), whole(44100.0);
  if (rounded.Valid() && whole.Valid()) {
    rounded.controls.frequency = whole.controls.frequency = 0.3f;
    if (!SameBits(PlayFixed(rounded, in, 512), PlayFixed(whole, in, 512))) {
      Fail("44099.6 Hz does not play as 44100 Hz");
    }
  }
  EndCheck("descriptor",
           Format("%s %s, one plug-in%s; %s%zu taken (1 Hz to 4 MHz), fractional rates "
                  "rounded%s%s",
                  options.identifierLabel, d.identifier, identity.c_str(),
                  d.ratesRefused ? Format("%zu rates refused (0, <0, <1 Hz, NaN, inf, 1e12), ",
                                          std::size(refused))
                                       .c_str()
                                 : "",
                  std::size(taken), d.notes[0] != '\0' ? "; " : "", d.notes));
}

// --- lifecycle -------------------------------------------------------------
// Cycles give back all they take; activate (and the format's reset) start
// afresh; a fresh instance plays the defaults.
void CheckLifecycle() {
  const bool watched = RealtimeWatch::Available();
  const int64_t before = RealtimeWatch::Outstanding();
  const uint64_t allocationsBefore = RealtimeWatch::Allocations();
  const Stereo in = Noise(600, 11);
  int made = 0;
  bool finite = true;
  for (int cycle = 0; cycle < 1000; ++cycle) {
    Player player(cycle % 2 == 0 ? 44100.0 : 48000.0, 4096);
    made += player.Valid() ? 1 : 0;
    player.controls.frequency = static_cast<float>(cycle % 11) / 10.0f;
    const Stereo out = PlayFixed(player, in, 300);
    finite = finite && AllFinite(out.left) && AllFinite(out.right);
  }
  if (made != 1000 || !finite) {
    Fail(Format("%d of 1000 cycles made an instance%s", made, finite ? "" : "; output not finite"));
  }
  const int64_t left = RealtimeWatch::Outstanding() - before;
  const uint64_t allocations = RealtimeWatch::Allocations() - allocationsBefore;
  if (watched && left != 0) {
    Fail(Format("%lld allocations not given back over 1000 cycles", static_cast<long long>(left)));
  }

  // After noise through a resonant filter, deactivate + activate plays as a
  // fresh instance: the filter's memory and the glides start afresh.
  const Stereo noise = Noise(8192, 12);
  if (g_description.activates) {
    Player used(44100.0), fresh(44100.0);
    used.controls = {0.2f, 1.0f, 1.0f, 0.0f};
    PlayFixed(used, noise, 1000);
    used.Reactivate();
    used.controls = fresh.controls = {0.7f, 0.5f, 0.0f, 0.0f};
    if (!SameBits(PlayFixed(used, noise, 1000), PlayFixed(fresh, noise, 1000))) {
      Fail("after activate the instance does not play as a fresh one");
    }
  }
  // The format's own reset, where it has one, too.
  bool hasReset = false;
  {
    Player used(44100.0), fresh(44100.0);
    hasReset = used.instance()->Reset();  // on a fresh instance: whether the format has one
    if (hasReset) {
      used.controls = fresh.controls = {0.2f, 1.0f, 1.0f, 0.0f};
      PlayFixed(used, noise, 1000);
      used.instance()->Reset();
      const Stereo x = PlayFixed(used, noise, 1000), y = PlayFixed(fresh, noise, 1000);
      if (!SameBits(x, y)) {
        Fail(Format("after reset the instance does not play as a fresh one (from frame %zu on)",
                    FirstDifference(x, y)));
      }
    }
  }
  // A fresh instance with nothing set plays the effect's defaults: the open
  // centre, 20 Hz to 20 kHz.
  Player defaults(44100.0);
  PlayFixed(defaults, noise, 512);
  if (defaults.lowEdge != 20.0f || defaults.highEdge != 20000.0f) {
    Fail(Format("defaults report %g Hz to %g Hz", static_cast<double>(defaults.lowEdge),
                static_cast<double>(defaults.highEdge)));
  }
  const std::string afresh =
      std::string(g_description.activates ? "; activate starts afresh" : "") +
      (hasReset ? "; reset starts afresh" : "");
  EndCheck("lifecycle",
           watched
               ? Format("1000 cycles at 44.1 and 48 kHz, %llu allocations, %lld left%s; defaults "
                        "20 Hz to 20 kHz",
                        static_cast<unsigned long long>(allocations), static_cast<long long>(left),
                        afresh.c_str())
               : Format("1000 cycles at 44.1 and 48 kHz (leaks left to the sanitizer)%s; "
                        "defaults 20 Hz to 20 kHz",
                        afresh.c_str()));
}

// --- block sizes -----------------------------------------------------------
// 1 frame up, against guard pages; 0 frames touch nothing; any split at rest
// plays the same bits; in place, crossed and out of place play the same.
void CheckBlockSizes() {
  const size_t total = 65536;
  const Stereo in = Noise(total, 21);
  const Controls setting{0.3f, 0.8f, 0.0f, 0.0f};
  Player whole(44100.0);
  whole.controls = setting;
  const Stereo reference = PlayFixed(whole, in, static_cast<uint32_t>(total));

  int splits = 0;
  const uint32_t fixed[] = {1, 2, 3, 7, 64, 100, 333, 511, 512, 1023, 1024, 1025, 2048, 4096, 8191};
  for (uint32_t size : fixed) {
    Player player(44100.0);
    player.controls = setting;
    // One to three frames a run over the whole signal take a while: a
    // shorter stretch, against the same stretch of the reference.
    const size_t length = size <= 3 ? 6000 : total;
    if (!SameBits(PlayFixed(player, in.Part(0, length), size), reference.Part(0, length))) {
      Fail(Format("runs of %u frames differ from one run", size));
    }
    ++splits;
  }
  std::mt19937 random(5);
  std::uniform_int_distribution<uint32_t> sizes(1, 5000);
  for (int i = 0; i < 200; ++i) {
    Player player(44100.0);
    player.controls = setting;
    if (!SameBits(Play(player, in, [&] { return sizes(random); }), reference)) {
      Fail(Format("random split %d differs from one run", i));
    }
    ++splits;
  }

  // 0 frames: the outputs keep what they held.
  {
    Player player(44100.0);
    GuardedBuffer il(16), ir(16), ol(16), orr(16);
    std::fill_n(ol.data(), 16, 7.0f);
    std::fill_n(orr.data(), 16, 7.0f);
    std::fill_n(il.data(), 16, 0.5f);
    std::fill_n(ir.data(), 16, 0.5f);
    player.Run(il.data(), ir.data(), ol.data(), orr.data(), 0);
    if (std::any_of(ol.data(), ol.data() + 16, [](float x) { return x != 7.0f; }) ||
        std::any_of(orr.data(), orr.data() + 16, [](float x) { return x != 7.0f; })) {
      Fail("a run of 0 frames wrote to the outputs");
    }
  }

  // In place (each output on its input), crossed (left output on the right
  // input and the other way round), and one channel in place.
  const size_t n = 5000;
  const Stereo part = in.Part(0, n);
  Player separate(44100.0);
  separate.controls = setting;
  const Stereo want = PlayOnce(separate, part);
  const char* layouts[] = {"in place", "crossed", "left in place"};
  for (int layout = 0; layout < 3; ++layout) {
    Player player(44100.0);
    player.controls = setting;
    GuardedBuffer a(n), b(n), c(n);
    std::copy_n(part.left.begin(), n, a.data());
    std::copy_n(part.right.begin(), n, b.data());
    Stereo got;
    const auto frames = static_cast<uint32_t>(n);
    if (layout == 0) {
      player.Run(a.data(), b.data(), a.data(), b.data(), frames);
      got = {std::vector<float>(a.data(), a.data() + n),
             std::vector<float>(b.data(), b.data() + n)};
    } else if (layout == 1) {
      player.Run(a.data(), b.data(), b.data(), a.data(), frames);
      got = {std::vector<float>(b.data(), b.data() + n),
             std::vector<float>(a.data(), a.data() + n)};
    } else {
      player.Run(a.data(), b.data(), a.data(), c.data(), frames);
      got = {std::vector<float>(a.data(), a.data() + n),
             std::vector<float>(c.data(), c.data() + n)};
    }
    if (!SameBits(got, want)) {
      Fail(Format("%s differs from separate buffers", layouts[layout]));
    }
  }
  // At rest, at three settings, 3 s played as one run and split three ways
  // (sizes from a table in turn, single frames and then 4096, random sizes)
  // play the same bits.
  const Controls atRest[] = {
      {0.3f, 0.6f, 0.0f, 0.0f}, {0.8f, 1.0f, 1.0f, 0.0f}, {0.5f, 0.0f, 0.0f, 0.0f}};
  constexpr uint32_t Total = 3 * 44100;
  const uint32_t table[] = {1, 2, 3, 17, 137, 1023, 1024, 1025, 2027, 4096, 16384, 65536};
  const Stereo longIn = Noise(Total, 99);
  int restSplits = 0;
  for (size_t k = 0; k < (Thin ? 1u : std::size(atRest)); ++k) {
    const Controls& rest = atRest[k];
    Player one(44100.0, Total);
    one.controls = rest;
    const Stereo once = PlayOnce(one, longIn);
    for (uint32_t way = 0; way < 3; ++way) {
      Player player(44100.0, Total);
      player.controls = rest;
      std::mt19937 r(way + 5);
      std::uniform_int_distribution<uint32_t> between(1, 4096);
      size_t next = 0, done = 0;
      const Stereo pieces = Play(player, longIn, [&] {
        const uint32_t frames = way == 0   ? table[next++ % std::size(table)]
                                : way == 1 ? (done < 3000 ? 1 : 4096)
                                           : between(r);
        done += frames;
        return frames;
      });
      if (!SameBits(once, pieces)) {
        Fail(
            Format("at rest (knob %g, resonance %g%s), split %u differs from one run from "
                   "frame %zu on",
                   static_cast<double>(rest.frequency), static_cast<double>(rest.resonance),
                   rest.extended > 0 ? ", extended" : "", way, FirstDifference(once, pieces)));
      }
      ++restSplits;
    }
  }
  EndCheck(
      "block sizes",
      Format("%d splits (runs of 1 to 8191 frames, 200 random) identical to one run, against "
             "guard pages; %d splits of 3 s at rest identical; 0 frames touch nothing; in place, "
             "crossed and half in place identical",
             splits, restSplits));
}

// --- sample rates ----------------------------------------------------------
// Every impulse response dies away; the output stays finite.
void CheckSampleRates() {
  const double rates[] = {8000,  11025, 22050,  32000,  44100,  48000,
                          88200, 96000, 176400, 192000, 384000, 768000};
  // Both ends and the centre, with and without resonance, in both ranges;
  // and resonant quarter turns.
  std::vector<Controls> settings;
  for (const float knob : {0.0f, 0.5f, 1.0f}) {
    for (const float resonance : {0.0f, 1.0f}) {
      for (const float extended : {0.0f, 1.0f}) {
        settings.push_back({knob, resonance, extended, 0.0f});
      }
    }
  }
  settings.push_back({0.25f, 1.0f, 0.0f, 0.0f});
  settings.push_back({0.75f, 1.0f, 0.0f, 0.0f});
  if (Thin) {
    settings = {{0.0f, 1.0f, 1.0f, 0.0f},
                {0.5f, 0.0f, 0.0f, 0.0f},
                {1.0f, 1.0f, 1.0f, 0.0f},
                {0.25f, 1.0f, 0.0f, 0.0f},
                {0.75f, 1.0f, 0.0f, 0.0f}};
  }
  int responses = 0;
  double slowest = 0.0;
  std::string slowestWhat;
  const size_t chunk = 4096;
  const Stereo silence = Silence(chunk);
  Stereo impulse = silence;
  impulse.left[0] = impulse.right[0] = 1.0f;
  for (double rate : rates) {
    for (const Controls& setting : settings) {
      Player player(rate);
      if (!player.Valid()) {
        Fail(Format("%g Hz is refused", rate));
        continue;
      }
      player.controls = setting;
      // Settle on silence, then an impulse; played until the response has
      // stayed below 1e-6 for a second (far longer than any period the
      // filter rings at), or for 10 s.
      const auto limit = static_cast<size_t>(rate * 10.0);
      const auto quiet = static_cast<size_t>(rate);
      PlayFixed(player, silence, 4096);
      size_t played = 0;
      size_t last = 0;
      bool finite = true;
      while (played < limit && played - last < quiet) {
        const Stereo out = PlayFixed(player, played == 0 ? impulse : silence, 4096);
        finite = finite && AllFinite(out.left) && AllFinite(out.right);
        for (size_t i = 0; i < chunk; ++i) {
          if (std::fabs(out.left[i]) >= 1e-6f || std::fabs(out.right[i]) >= 1e-6f) {
            last = played + i;
          }
        }
        played += chunk;
      }
      if (!finite) {
        Fail(Format("non-finite output at %g Hz", rate));
      }
      if (played - last < quiet) {
        Fail(Format("impulse response at %g Hz, knob %g, resonance %g still above 1e-6 after 10 s",
                    rate, static_cast<double>(setting.frequency),
                    static_cast<double>(setting.resonance)));
      }
      const double seconds = static_cast<double>(last + 1) / rate;
      if (seconds > slowest) {
        slowest = seconds;
        slowestWhat =
            Format("knob %g, resonance %g%s, %g Hz", static_cast<double>(setting.frequency),
                   static_cast<double>(setting.resonance),
                   setting.extended > 0 ? ", extended range" : "", rate);
      }
      ++responses;
    }
  }
  EndCheck("sample rates", Format("%d impulse responses (8 kHz to 768 kHz); slowest below 1e-6 "
                                  "after %.2f s (%s)",
                                  responses, slowest, slowestWhat.c_str()));
}

// --- control values --------------------------------------------------------
// Values a host's slider never sends play as the value they stand for; the
// switch follows the format's rule; Reset acts on its rise; the edge outputs
// show the band.
void CheckControlValues(const Options& options) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  const float subnormal = std::numeric_limits<float>::denorm_min();
  const float onAbove = g_description.extendedOnAbove;
  // The switch as the format reads it (NaN is off).
  const auto on = [onAbove](float v) { return v > onAbove ? 1.0f : 0.0f; };
  struct Case {
    Controls given, meant;
  };
  const Case cases[] = {
      {{nan, 0.0f, 0.0f, 0.0f}, {0.5f, 0.0f, 0.0f, 0.0f}},
      {{-1.0f, 0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 0.0f, 0.0f}},
      {{-inf, 0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 0.0f, 0.0f}},
      {{2.0f, 0.0f, 0.0f, 0.0f}, {1.0f, 0.0f, 0.0f, 0.0f}},
      {{inf, 0.0f, 0.0f, 0.0f}, {1.0f, 0.0f, 0.0f, 0.0f}},
      {{0.3f, nan, 0.0f, 0.0f}, {0.3f, 0.0f, 0.0f, 0.0f}},
      {{0.3f, -5.0f, 0.0f, 0.0f}, {0.3f, 0.0f, 0.0f, 0.0f}},
      {{0.3f, 7.0f, 0.0f, 0.0f}, {0.3f, 1.0f, 0.0f, 0.0f}},
      {{0.3f, inf, 0.0f, 0.0f}, {0.3f, 1.0f, 0.0f, 0.0f}},
      {{0.3f, 0.5f, 0.5f, 0.0f}, {0.3f, 0.5f, on(0.5f), 0.0f}},
      {{0.3f, 0.5f, 3.0f, 0.0f}, {0.3f, 0.5f, 1.0f, 0.0f}},
      {{0.3f, 0.5f, subnormal, 0.0f}, {0.3f, 0.5f, on(subnormal), 0.0f}},
      {{0.3f, 0.5f, -1.0f, 0.0f}, {0.3f, 0.5f, 0.0f, 0.0f}},
      {{0.3f, 0.5f, nan, 0.0f}, {0.3f, 0.5f, 0.0f, 0.0f}},
  };
  // The knob outside 0..1 as its nearest end, NaN as the centre; the
  // resonance held to 0..1, NaN as 0 (at a quarter turn); in both ranges.
  struct Mapped {
    float value, actsAs;
  };
  const Mapped knob[] = {{0.0f, 0.0f},  {0.5f, 0.5f},   {1.0f, 1.0f}, {-1.0f, 0.0f}, {2.0f, 1.0f},
                         {1e30f, 1.0f}, {-1e30f, 0.0f}, {nan, 0.5f},  {inf, 1.0f},   {-inf, 0.0f}};
  const Mapped resonance[] = {{0.0f, 0.0f}, {0.5f, 0.5f},  {1.0f, 1.0f},   {-1.0f, 0.0f},
                              {2.0f, 1.0f}, {1e30f, 1.0f}, {-1e30f, 0.0f}, {nan, 0.0f},
                              {inf, 1.0f},  {-inf, 0.0f}};
  std::vector<Case> all(std::begin(cases), std::end(cases));
  for (const float range : {0.0f, 1.0f}) {
    for (const Mapped& m : knob) {
      all.push_back({{m.value, 0.0f, range, 0.0f}, {m.actsAs, 0.0f, range, 0.0f}});
    }
    for (const Mapped& m : resonance) {
      all.push_back({{0.25f, m.value, range, 0.0f}, {0.25f, m.actsAs, range, 0.0f}});
    }
  }
  const Stereo in = Noise(8192, 31);
  int compared = 0;
  for (const Case& c : all) {
    Player given(44100.0), meant(44100.0);
    given.controls = c.given;
    meant.controls = c.meant;
    const Stereo a = PlayFixed(given, in, 1024);
    const Stereo b = PlayFixed(meant, in, 1024);
    if (Bits(given.lowEdge) != Bits(meant.lowEdge) ||
        Bits(given.highEdge) != Bits(meant.highEdge)) {
      Fail(
          Format("frequency %g, resonance %g, extended %g shows %g Hz to %g Hz, not %g Hz to %g "
                 "Hz",
                 static_cast<double>(c.given.frequency), static_cast<double>(c.given.resonance),
                 static_cast<double>(c.given.extended), static_cast<double>(given.lowEdge),
                 static_cast<double>(given.highEdge), static_cast<double>(meant.lowEdge),
                 static_cast<double>(meant.highEdge)));
    }
    if (!AllFinite(a.left) || !AllFinite(a.right) || !SameBits(a, b)) {
      Fail(Format("frequency %g, resonance %g, extended %g does not play as %g, %g, %g",
                  static_cast<double>(c.given.frequency), static_cast<double>(c.given.resonance),
                  static_cast<double>(c.given.extended), static_cast<double>(c.meant.frequency),
                  static_cast<double>(c.meant.resonance), static_cast<double>(c.meant.extended)));
    }
    ++compared;
  }

  // A control that keeps NaN is one value, not a change at every run: it
  // plays as the centre set once (no glide restarting at every run).
  {
    Player held(44100.0), once(44100.0);
    held.controls.frequency = 0.2f;
    once.controls.frequency = 0.2f;
    PlayFixed(held, in, 512);
    PlayFixed(once, in, 512);
    held.controls.frequency = nan;
    once.controls.frequency = 0.5f;
    if (!SameBits(PlayFixed(held, in, 256), PlayFixed(once, in, 256))) {
      Fail("a frequency held at NaN does not play as one move to the centre");
    }
  }

  // Reset: on its rise, centre and resonance 0, the range stays; held high
  // it does not act again; where the plug-in moves the knobs back (output
  // changes) the player's knobs follow, as a host's do.
  {
    Player pressed(44100.0), straight(44100.0);
    pressed.controls = {0.2f, 0.9f, 1.0f, 0.0f};
    straight.controls = {0.2f, 0.9f, 1.0f, 0.0f};
    PlayFixed(pressed, in, 1024);
    PlayFixed(straight, in, 1024);
    pressed.controls.reset = 1.0f;                 // press (the knobs stay)
    straight.controls = {0.5f, 0.0f, 1.0f, 0.0f};  // the same, as knob moves
    const Stereo a = PlayFixed(pressed, in, 1024);
    const Stereo b = PlayFixed(straight, in, 1024);
    if (!SameBits(a, b)) {
      Fail("Reset does not play as the centre and resonance 0 in the same range");
    }
    if (pressed.lowEdge != 4.0f || pressed.highEdge != 22000.0f) {
      Fail(Format("after Reset in the extended range the edges show %g Hz to %g Hz",
                  static_cast<double>(pressed.lowEdge), static_cast<double>(pressed.highEdge)));
    }
    // Still held: a knob move now is played, and Reset does not act again.
    pressed.controls.frequency = 0.8f;
    straight.controls.frequency = 0.8f;
    if (!SameBits(PlayFixed(pressed, in, 1024), PlayFixed(straight, in, 1024))) {
      Fail("Reset held high acts again, or a knob move after Reset is lost");
    }
    // Let go (where the plug-in has let the button go itself, the knob
    // already shows 0 and nothing is sent), then pressed again: it acts
    // again.
    pressed.controls.reset = 0.0f;
    pressed.controls.resonance = straight.controls.resonance = 0.7f;
    PlayFixed(pressed, in, 1024);
    PlayFixed(straight, in, 1024);
    pressed.controls.reset = 1.0f;
    straight.controls = {0.5f, 0.0f, 1.0f, 0.0f};
    if (!SameBits(PlayFixed(pressed, in, 1024), PlayFixed(straight, in, 1024))) {
      Fail("a second press of Reset does not act");
    }
  }

  // The edge outputs: the band of the knob, as the status text shows it.
  struct Edges {
    Controls controls;
    float low, high;
  };
  const Edges edges[] = {{{0.5f, 0.0f, 0.0f, 0.0f}, 20.0f, 20000.0f},
                         {{0.5f, 0.0f, 1.0f, 0.0f}, 4.0f, 22000.0f},
                         {{0.0f, 0.0f, 0.0f, 0.0f}, 20.0f, 20.0f},
                         {{1.0f, 0.0f, 0.0f, 0.0f}, 20000.0f, 20000.0f}};
  for (const Edges& e : edges) {
    Player player(44100.0);
    player.controls = e.controls;
    PlayFixed(player, Noise(64, 1), 64);
    if (player.lowEdge != e.low || player.highEdge != e.high) {
      Fail(Format("knob %g%s shows %g Hz to %g Hz, not %g Hz to %g Hz",
                  static_cast<double>(e.controls.frequency),
                  e.controls.extended > 0 ? " extended" : "", static_cast<double>(player.lowEdge),
                  static_cast<double>(player.highEdge), static_cast<double>(e.low),
                  static_cast<double>(e.high)));
    }
  }
  std::string extra;
  if (options.controlValuesExtra) {
    extra = "; " + options.controlValuesExtra();
  }
  EndCheck(
      "control values",
      Format(
          "%d out-of-range, NaN, infinite and subnormal values play as what they stand "
          "for; held NaN is one move; Reset on its rise only, and again after a release; %zu edge "
          "readings%s",
          compared, std::size(edges), extra.c_str()));
}

// --- input -----------------------------------------------------------------
// Finite output for finite input of every kind; subnormal input costs at
// most twice ordinary input; no subnormal output after loud noise, and
// silence by the end; after NaN or Inf the channel plays again from the next
// run on, and a channel that got only finite samples plays on unchanged.
enum class Signal { FullScaleNoise, NyquistSquare, Thousand, Subnormals, Normal };

const char* SignalName(Signal signal) {
  switch (signal) {
    case Signal::FullScaleNoise:
      return "full-scale noise";
    case Signal::NyquistSquare:
      return "a square wave at half the rate";
    case Signal::Thousand:
      return "+-1000";
    case Signal::Subnormals:
      return "subnormal samples";
    case Signal::Normal:
      return "noise";
  }
  return "";
}

Stereo MakeSignal(Signal signal, size_t frames, uint32_t seed) {
  std::mt19937 random(seed);
  std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
  std::uniform_int_distribution<int> steps(1, 8000000);
  Stereo s = Silence(frames);
  for (size_t i = 0; i < frames; ++i) {
    for (std::vector<float>* channel : {&s.left, &s.right}) {
      const float sign = (random() & 1u) != 0 ? 1.0f : -1.0f;
      float& x = (*channel)[i];
      switch (signal) {
        case Signal::FullScaleNoise:
          x = unit(random);
          break;
        case Signal::NyquistSquare:
          x = i % 2 == 0 ? 1.0f : -1.0f;
          break;
        case Signal::Thousand:
          x = 1000.0f * sign;
          break;
        case Signal::Subnormals:
          x = sign * std::numeric_limits<float>::denorm_min() * static_cast<float>(steps(random));
          break;
        case Signal::Normal:
          x = 0.5f * unit(random);
          break;
      }
    }
  }
  return s;
}

std::string DescribeSetting(const Controls& c) {
  return Format("knob %g, resonance %g, %s range", static_cast<double>(c.frequency),
                static_cast<double>(c.resonance), c.extended > 0 ? "extended" : "normal");
}

// The quickest of several plays of `in` in runs of 512 frames, in seconds.
double Cost(const Controls& setting, const Stereo& in, int runs) {
  Player player(44100.0);
  player.controls = setting;
  double best = 1e30;
  for (int r = 0; r < runs; ++r) {
    const double start = BatteryPlatform::NowSeconds();
    PlayFixed(player, in, 512);
    best = std::min(best, BatteryPlatform::NowSeconds() - start);
  }
  return best;
}

void CheckInput() {
  const Controls settings[] = {{0.5f, 0.0f, 0.0f, 0.0f},  {0.0f, 1.0f, 0.0f, 0.0f},
                               {1.0f, 1.0f, 1.0f, 0.0f},  {0.25f, 1.0f, 1.0f, 0.0f},
                               {0.75f, 0.5f, 0.0f, 0.0f}, {0.1f, 1.0f, 0.0f, 0.0f},
                               {0.3f, 1.0f, 0.0f, 0.0f}};
  int finiteCases = 0;
  for (const Controls& setting : settings) {
    for (const Signal signal :
         {Signal::FullScaleNoise, Signal::NyquistSquare, Signal::Thousand, Signal::Subnormals}) {
      Player player(44100.0);
      player.controls = setting;
      const Stereo out = PlayFixed(player, MakeSignal(signal, 44100, 3), 512);
      if (!AllFinite(out.left) || !AllFinite(out.right)) {
        Fail(Format("non-finite output for %s, %s", SignalName(signal),
                    DescribeSetting(setting).c_str()));
      }
      ++finiteCases;
    }
  }

  // Subnormal input against ordinary noise: the quickest of several
  // interleaved plays of each, so that other load on the machine cancels
  // out. A ratio over the bound is measured again, up to twice more, before
  // it counts: a burst of load (the other tests of a parallel run) can land
  // on one kind of play only, a real cost shows in every attempt.
  double worstRatio = 0.0;
  const Stereo normal = MakeSignal(Signal::Normal, 4 * 65536, 5);
  const Stereo tiny = MakeSignal(Signal::Subnormals, 4 * 65536, 5);
  for (size_t k = 0; k < (Thin ? 1u : 3u); ++k) {
    const Controls& setting = settings[k];
    double normalCost = 1e30, tinyCost = 1e30;
    for (int attempt = 0; attempt < 3; ++attempt) {
      for (int round = 0; round < 3; ++round) {
        normalCost = std::min(normalCost, Cost(setting, normal, 3));
        tinyCost = std::min(tinyCost, Cost(setting, tiny, 3));
      }
      if (tinyCost <= 2.0 * normalCost) {
        break;
      }
    }
    const double ratio = tinyCost / normalCost;
    worstRatio = std::max(worstRatio, ratio);
    if (ratio > 2.0) {
      Fail(Format("subnormal input costs %.2f times ordinary input (%.3f ms against %.3f ms), %s",
                  ratio, 1e3 * tinyCost, 1e3 * normalCost, DescribeSetting(setting).c_str()));
    }
  }

  // Ten seconds of zeros after a second of loud noise: no subnormal output,
  // and silence (below 1e-6: a guard offset may stay) in the last second.
  size_t subnormal = 0;
  float quietest = 0.0f;
  for (const Controls& setting : settings) {
    if (Thin && setting.frequency != 0.1f && setting.frequency != 0.5f) {
      continue;
    }
    Player player(44100.0);
    player.controls = setting;
    Stereo in = MakeSignal(Signal::FullScaleNoise, 44100, 7);
    in.left.resize(44100 * 11, 0.0f);
    in.right.resize(44100 * 11, 0.0f);
    const Stereo out = PlayFixed(player, in, 512);
    size_t count = 0;
    for (const auto* v : {&out.left, &out.right}) {
      count += static_cast<size_t>(std::count_if(v->begin() + 44100, v->end(), [](float x) {
        return x != 0.0f && std::fpclassify(x) == FP_SUBNORMAL;
      }));
    }
    const float lastSecond = std::max(Peak(out.left, 44100 * 10), Peak(out.right, 44100 * 10));
    quietest = std::max(quietest, lastSecond);
    if (count > 0) {
      Fail(Format("%zu subnormal samples in 10 s of zeros after loud noise, %s", count,
                  DescribeSetting(setting).c_str()));
    }
    if (!(lastSecond < 1e-6f)) {
      Fail(Format("10 s of zeros after loud noise end at %g, not below 1e-6, %s",
                  static_cast<double>(lastSecond), DescribeSetting(setting).c_str()));
    }
    subnormal += count;
  }

  // A run with NaN or an infinity: the output is finite again from the next
  // run on, and a channel that got only finite samples plays on as if
  // nothing had happened, in that run and after.
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  struct Poison {
    const char* what;
    int32_t frame;  // -1: every frame
    float left, right;
  };
  const float no = 0.0f;  // marks a channel left clean
  const Poison poisons[] = {{"NaN on the left", 100, nan, no},
                            {"NaN on the right", 100, no, nan},
                            {"+Inf on the left", 100, inf, no},
                            {"+Inf on the right", 5, no, inf},
                            {"-Inf on the left", 100, -inf, no},
                            {"-Inf on the right", 100, no, -inf},
                            {"-Inf on both, last frame", 511, -inf, -inf},
                            {"NaN and +Inf, first frame", 0, nan, inf},
                            {"NaN everywhere", -1, nan, nan}};
  int poisonCases = 0;
  for (const Controls& setting : {settings[0], settings[4], settings[3], settings[6]}) {
    for (const Poison& p : poisons) {
      Player hit(44100.0), calm(44100.0);
      hit.controls = calm.controls = setting;
      const Stereo before = Noise(2048, 13);
      PlayFixed(hit, before, 512);
      PlayFixed(calm, before, 512);
      Stereo bad = Noise(512, 19);
      const Stereo good = bad;
      for (size_t f = 0; f < 512; ++f) {
        if (p.frame < 0 || f == static_cast<size_t>(p.frame)) {
          if (p.left != no) {
            bad.left[f] = p.left;
          }
          if (p.right != no) {
            bad.right[f] = p.right;
          }
        }
      }
      const Stereo struck = PlayFixed(hit, bad, 512);
      const Stereo spared = PlayFixed(calm, good, 512);
      const Stereo after = Noise(8192, 23);
      const Stereo a = PlayFixed(hit, after, 512);
      const Stereo b = PlayFixed(calm, after, 512);
      if (!AllFinite(a.left) || !AllFinite(a.right)) {
        Fail(Format("%s, %s: the output is not finite again from the run after", p.what,
                    DescribeSetting(setting).c_str()));
      }
      if ((p.left == no && !(SameBits(struck.left, spared.left) && SameBits(a.left, b.left))) ||
          (p.right == no &&
           !(SameBits(struck.right, spared.right) && SameBits(a.right, b.right)))) {
        Fail(Format("%s, %s: a non-finite sample on one channel changes the other", p.what,
                    DescribeSetting(setting).c_str()));
      }
      ++poisonCases;
    }
  }
  EndCheck("input",
           Format("%d signals and settings finite (full scale, half the rate, +-1000, "
                  "subnormal); subnormal input costs %.2fx ordinary input; %zu subnormal samples "
                  "in 10 s after loud noise, below 1e-6 by the last second (peak %.2g); %d "
                  "NaN/Inf cases: finite again the run after, the other channel untouched",
                  finiteCases, worstRatio, subnormal, static_cast<double>(quietest), poisonCases));
}

// --- invariants ------------------------------------------------------------
// Mono stays mono; one channel alone leaves the other as silence does; fresh
// instances are identical.

// A session as a host plays one, the same for the same seed: the knobs set
// anew every fifth run (so glides), runs of 1 to 3000 frames, and where the
// format lets the host change a running instance's rate, 48 kHz from the
// 18th run on (`rateChanged` tells whether it did).
Stereo PlayScenario(const Stereo& in, uint32_t seed, bool* rateChanged) {
  Player player(44100.0, 4096);
  std::mt19937 random(seed);
  std::uniform_real_distribution<float> unit(0.0f, 1.0f);
  std::uniform_int_distribution<uint32_t> sizes(1, 3000);
  uint32_t run = 0;
  return Play(player, in, [&] {
    if (run % 5 == 0) {
      player.controls = {unit(random), unit(random), (random() & 1u) != 0 ? 1.0f : 0.0f, 0.0f};
    }
    if (run == 17 && player.Valid() && player.instance()->ChangeRate(48000.0)) {
      *rateChanged = true;
    }
    ++run;
    return sizes(random);
  });
}

void CheckInvariants() {
  Stereo mono = Noise(20000, 51);
  mono.right = mono.left;
  Player a(48000.0), b(48000.0), c(48000.0);
  for (Player* p : {&a, &b, &c}) {
    p->controls = {0.35f, 0.7f, 0.0f, 0.0f};
  }
  const Stereo out = PlayFixed(a, mono, 777);
  if (!SameBits(out.left, out.right)) {
    Fail("mono input does not stay mono");
  }
  if (!SameBits(PlayFixed(b, mono, 777), out)) {
    Fail("two fresh instances differ");
  }
  Stereo oneSide = mono;
  std::fill(oneSide.right.begin(), oneSide.right.end(), 0.0f);
  Player d(48000.0);
  d.controls = c.controls;
  const Stereo left = PlayFixed(c, oneSide, 777);
  const Stereo quiet = PlayFixed(d, Silence(20000), 777);
  if (!SameBits(left.right, quiet.right)) {
    Fail("a signal on the left changes the right channel's output");
  }

  // The same over sessions as a host plays them (PlayScenario), four seeds.
  constexpr size_t Frames = 120000;
  float worstSilence = Peak(quiet.right);
  bool rateChanged = false;
  for (uint32_t seed = 1; seed <= 4; ++seed) {
    Stereo same = Noise(Frames, seed);
    same.right = same.left;
    const Stereo played = PlayScenario(same, seed, &rateChanged);
    if (!SameBits(played.left, played.right)) {
      Fail(Format("session %u: the same input on both channels plays differently on them", seed));
    }
    if (!SameBits(PlayScenario(same, seed, &rateChanged), played)) {
      Fail(Format("session %u: two fresh instances given the same calls differ", seed));
    }
    // One side only: the other channel plays exactly what it plays when
    // nothing plays at all, and that is silence. Silence here is below
    // 1e-5: a guard offset against denormals (about 1e-8 at rest) held by a
    // low-pass just under half the rate with a large gain lets out up to
    // about 4e-6 for a few dozen samples as it glides away (-108 dBFS); at
    // rest the level is below 1e-6 (the input row).
    const Stereo nothing = PlayScenario(Silence(Frames), seed, &rateChanged);
    for (int side = 0; side < 2; ++side) {
      Stereo one = Noise(Frames, seed + 10);
      std::fill((side == 0 ? one.right : one.left).begin(),
                (side == 0 ? one.right : one.left).end(), 0.0f);
      const Stereo heard = PlayScenario(one, seed, &rateChanged);
      const std::vector<float>& other = side == 0 ? heard.right : heard.left;
      const float peak = Peak(other);
      worstSilence = std::max(worstSilence, peak);
      if (!SameBits(other, side == 0 ? nothing.right : nothing.left)) {
        Fail(Format("session %u: a signal on the %s changes the other channel's output", seed,
                    side == 0 ? "left" : "right"));
      }
      if (!(peak < 1e-5f)) {
        Fail(Format("session %u: with input on the %s alone the other channel peaks at %g", seed,
                    side == 0 ? "left" : "right", static_cast<double>(peak)));
      }
    }
  }
  EndCheck("invariants",
           Format("mono stays mono; fresh instances identical; the silent side plays as silence "
                  "does (peak %.2g); also over 4 sessions of %zu frames (knobs set every fifth "
                  "run, runs of 1 to 3000 frames%s)",
                  static_cast<double>(worstSilence), Frames,
                  rateChanged ? ", 48 kHz from the 18th run on" : ""));
}

// --- real-time safety ------------------------------------------------------
// No allocation, release or lock in an audio-thread call over all the checks
// that ran before.
void CheckRealtime(const Options& options) {
  if (!RealtimeWatch::Available()) {
    SkipRow("real-time safety", RealtimeWatch::Method());
    return;
  }
  std::string names;
  const uint64_t forbidden = RealtimeWatch::ForbiddenCalls(&names);
  if (forbidden > 0) {
    Fail(Format("%llu forbidden calls in audio-thread calls: %s",
                static_cast<unsigned long long>(forbidden), names.c_str()));
  }
  EndCheck("real-time safety", Format("0 allocations, releases or locks in %llu %s; %s",
                                      static_cast<unsigned long long>(g_runs), options.audioCalls,
                                      RealtimeWatch::Method()));
}

// --- floating point --------------------------------------------------------
// Every plug-in call leaves MXCSR's control bits (flush-to-zero,
// denormals-are-zero, rounding, the exception masks) and the x87 control
// word as it found them: a plug-in that sets flush-to-zero for its own loop
// and does not put it back changes the host's arithmetic.
void CheckFloatingPoint() {
  FloatingPointChange first;
  const uint64_t changed = FloatingPointChanges(&first);
  if (changed > 0) {
    Fail(
        Format("%s left MXCSR 0x%04x (found 0x%04x) and the x87 control word 0x%04x (found "
               "0x%04x); %llu calls changed them",
               first.call, first.mxcsrAfter, first.mxcsrBefore, first.x87After, first.x87Before,
               static_cast<unsigned long long>(changed)));
  }
  EndCheck("floating point",
           Format("MXCSR and the x87 control word as each of %llu plug-in calls found them",
                  static_cast<unsigned long long>(PluginCalls())));
}

// --- control offsets ------------------------------------------------------
// A change inside a run acts at its frame: the run plays as the same run
// split there with the change at the start of the second part.
void CheckControlOffsets() {
  struct Move {
    Control control;
    float value;
    uint32_t frame;
  };
  struct Case {
    const char* what;
    Controls start;
    std::vector<Move> moves;  // in the order queued
  };
  const Case cases[] = {
      {"Frequency at frame 1", {0.5f, 0.0f, 0.0f, 0.0f}, {{Control::Frequency, 0.2f, 1}}},
      {"Frequency at frame 700", {0.3f, 0.8f, 0.0f, 0.0f}, {{Control::Frequency, 0.9f, 700}}},
      {"Resonance at frame 1023", {0.3f, 0.0f, 0.0f, 0.0f}, {{Control::Resonance, 1.0f, 1023}}},
      {"Extended at frame 1500", {0.2f, 0.5f, 0.0f, 0.0f}, {{Control::Extended, 1.0f, 1500}}},
      {"Reset at frame 333", {0.1f, 0.9f, 1.0f, 0.0f}, {{Control::Reset, 1.0f, 333}}},
      {"two changes queued out of order",
       {0.4f, 0.2f, 0.0f, 0.0f},
       {{Control::Frequency, 0.1f, 1200}, {Control::Resonance, 0.8f, 300}}},
      {"two changes at one frame",
       {0.6f, 0.0f, 0.0f, 0.0f},
       {{Control::Frequency, 0.3f, 900}, {Control::Frequency, 0.95f, 900}}},
      {"four changes, one at frame 0",
       {0.5f, 0.3f, 0.0f, 0.0f},
       {{Control::Frequency, 0.25f, 0},
        {Control::Resonance, 1.0f, 64},
        {Control::Frequency, 0.75f, 1024},
        {Control::Reset, 1.0f, 2000}}},
  };
  const uint32_t frames = 2048;
  const Stereo settle = Noise(1024, 61);
  const Stereo in = Noise(frames, 62);
  const Stereo after = Noise(4096, 63);
  int compared = 0;
  for (const Case& c : cases) {
    Player inside(44100.0), split(44100.0);
    inside.controls = split.controls = c.start;
    PlayOnce(inside, settle);
    PlayOnce(split, settle);
    for (const Move& m : c.moves) {
      inside.Change(m.control, m.value, m.frame);
    }
    Stereo a = PlayOnce(inside, in);
    // The split reference: the moves sorted by frame (stably), each part
    // starting at a move's frame with its moves at frame 0.
    std::vector<Move> sorted = c.moves;
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const Move& x, const Move& y) { return x.frame < y.frame; });
    Stereo b;
    uint32_t at = 0;
    size_t next = 0;
    while (at < frames) {
      while (next < sorted.size() && sorted[next].frame <= at) {
        split.Change(sorted[next].control, sorted[next].value, 0);
        ++next;
      }
      const uint32_t end = next < sorted.size() ? sorted[next].frame : frames;
      const Stereo part = PlayOnce(split, in.Part(at, end - at));
      b.left.insert(b.left.end(), part.left.begin(), part.left.end());
      b.right.insert(b.right.end(), part.right.begin(), part.right.end());
      at = end;
    }
    // And the runs after, where a glide that started elsewhere would show.
    const Stereo a2 = PlayFixed(inside, after, 1024);
    const Stereo b2 = PlayFixed(split, after, 1024);
    const size_t first = FirstDifference(a, b);
    if (first != SIZE_MAX) {
      Fail(Format("%s: the run differs from the run split there from frame %zu on", c.what, first));
    } else if (!SameBits(a2, b2)) {
      Fail(Format("%s: the runs after differ from frame %zu on", c.what, FirstDifference(a2, b2)));
    }
    ++compared;
  }
  EndCheck("control offsets",
           Format("%d runs with changes inside (frames 0 to 2000; Reset; two at one frame; "
                  "queued out of order) play as the runs split there, and so do the runs after",
                  compared));
}

// --- output changes -------------------------------------------------------
// Reset moves the host's knobs back through output changes (Frequency 0.5,
// Resonance 0, Reset 0) at or after its frame, and the edges follow the band.
// Values are compared as floats, the edges' own precision: a format that
// sends them normalised (VST3: Hz / 22000) brings 4 Hz back as
// 3.9999999999999996.
void CheckOutputChanges() {
  const auto find = [](const std::vector<OutputChange>& changes, uint32_t id,
                       const OutputChange** found) {
    *found = nullptr;
    for (const OutputChange& c : changes) {
      if (c.id == id) {
        *found = &c;  // the last one sent
      }
    }
    return *found != nullptr;
  };
  Player player(44100.0);
  player.controls = {0.2f, 0.9f, 1.0f, 0.0f};
  PlayFixed(player, Noise(512, 71), 512);
  player.Change(Control::Reset, 1.0f, 100);
  PlayOnce(player, Noise(512, 72));
  struct Want {
    uint32_t id;
    const char* name;
    double value;
  };
  // The low edge stays at 4 Hz (the extended range's), so it need not be
  // sent again; if it is, as 4 Hz.
  const Want wants[] = {{0, "Frequency", 0.5},
                        {1, "Resonance", 0.0},
                        {3, "Reset", 0.0},
                        {5, "High edge", 22000.0},
                        {4, "Low edge", 4.0}};
  uint32_t firstFrame = UINT32_MAX, lastFrame = 0;
  for (const Want& w : wants) {
    const OutputChange* c = nullptr;
    if (!find(player.changes, w.id, &c)) {
      if (w.id != 4) {
        Fail(Format("no output change of %s in the run Reset was pressed in", w.name));
      }
    } else if (static_cast<float>(c->value) != static_cast<float>(w.value) || c->frame < 100 ||
               c->frame >= 512) {
      Fail(Format("Reset at frame 100: %s sent as %g at frame %u, not %g at frames 100..511",
                  w.name, c->value, c->frame, w.value));
    } else {
      firstFrame = std::min(firstFrame, c->frame);
      lastFrame = std::max(lastFrame, c->frame);
    }
  }
  if (player.lowEdge != 4.0f || player.highEdge != 22000.0f) {
    Fail(Format("after Reset the edges sent show %g Hz to %g Hz, not 4 Hz to 22 kHz",
                static_cast<double>(player.lowEdge), static_cast<double>(player.highEdge)));
  }
  // The knobs the host shows now hold the reset values.
  if (player.controls.frequency != 0.5f || player.controls.resonance != 0.0f ||
      player.controls.reset != 0.0f || player.controls.extended != 1.0f) {
    Fail("the knobs did not follow Reset's output changes");
  }
  // Knob moves: the edges that moved are sent (a closed low-pass, 4 Hz to
  // 4 Hz; then the normal range's closed low-pass, 20 Hz to 20 Hz).
  player.Change(Control::Frequency, 0.0f, 0);
  PlayOnce(player, Noise(512, 73));
  const OutputChange* low = nullptr;
  const OutputChange* high = nullptr;
  if (!find(player.changes, 5, &high) || static_cast<float>(high->value) != 4.0f ||
      player.lowEdge != 4.0f) {
    Fail("after a move to a closed low-pass the edges are not sent as 4 Hz to 4 Hz");
  }
  player.Change(Control::Extended, 0.0f, 0);
  PlayOnce(player, Noise(512, 74));
  if (!find(player.changes, 4, &low) || !find(player.changes, 5, &high) ||
      static_cast<float>(low->value) != 20.0f || static_cast<float>(high->value) != 20.0f) {
    Fail("after the range switch the edges are not sent as 20 Hz to 20 Hz");
  }
  EndCheck(
      "output changes",
      Format("Reset at frame 100 sends Frequency 0.5, Resonance 0, Reset 0 and the edges 4 Hz "
             "to 22 kHz (%s); knob moves and the range switch send the edges that moved",
             firstFrame == lastFrame ? Format("at frame %u", firstFrame).c_str()
                                     : Format("frames %u to %u", firstFrame, lastFrame).c_str()));
}

// --- state ----------------------------------------------------------------
// The 16 bytes; a loaded state plays as the knobs set so; refused streams
// change nothing.
std::vector<uint8_t> StateBytes(bool extended, float frequency, float resonance) {
  std::vector<uint8_t> s = {'O', 'R', 'V', 'A', 1, static_cast<uint8_t>(extended ? 1 : 0), 0, 0};
  for (float v : {frequency, resonance}) {
    const uint32_t word = Bits(v);
    for (int i = 0; i < 4; ++i) {
      s.push_back(static_cast<uint8_t>(word >> (8 * i)));
    }
  }
  return s;
}

std::string Hex(const uint8_t* data, int64_t size) {
  std::string text;
  for (int64_t i = 0; i < std::min<int64_t>(size, 32); ++i) {
    text += Format("%02x", data[i]);
  }
  return text;
}

void CheckState() {
  uint8_t saved[256];
  const auto save = [&saved](Player& p) { return p.instance()->SaveState(saved, sizeof saved); };
  const auto same = [&saved](int64_t size, const std::vector<uint8_t>& want) {
    return size == static_cast<int64_t>(want.size()) &&
           std::memcmp(saved, want.data(), want.size()) == 0;
  };
  const Stereo noise = Noise(4096, 81);
  Player source(44100.0);
  source.controls = {0.3f, 0.7f, 1.0f, 0.0f};
  PlayFixed(source, noise, 1024);
  const std::vector<uint8_t> want = StateBytes(true, 0.3f, 0.7f);
  int64_t size = save(source);
  if (!same(size, want)) {
    Fail(Format("knob 0.3, resonance 0.7, extended saves %s (%lld bytes), not %s",
                Hex(saved, size).c_str(), static_cast<long long>(size),
                Hex(want.data(), 16).c_str()));
  }
  // After Reset: the centre and resonance 0, the range kept.
  source.controls.reset = 1.0f;
  PlayFixed(source, noise, 1024);
  size = save(source);
  if (!same(size, StateBytes(true, 0.5f, 0.0f))) {
    Fail(Format("after Reset the state is %s", Hex(saved, size).c_str()));
  }

  // Loaded into a fresh instance: plays as the knobs set so, saves the same.
  Player loaded(44100.0), knobs(44100.0);
  if (!loaded.instance()->LoadState(want.data(), static_cast<uint32_t>(want.size()))) {
    Fail("a state it saved is refused");
  }
  loaded.Assume({0.3f, 0.7f, 1.0f, 0.0f});
  knobs.controls = {0.3f, 0.7f, 1.0f, 0.0f};
  if (!SameBits(PlayFixed(loaded, noise, 1024), PlayFixed(knobs, noise, 1024))) {
    Fail("a loaded state does not play as the knobs set to it");
  }
  size = save(loaded);
  if (!same(size, want)) {
    Fail(Format("a loaded state saves as %s", Hex(saved, size).c_str()));
  }

  // Refused: nothing changes (the sound and the saved state).
  std::vector<uint8_t> magic = StateBytes(false, 0.9f, 0.1f);
  magic[3] = 'B';
  std::vector<uint8_t> shortState = StateBytes(false, 0.9f, 0.1f);
  shortState.pop_back();
  std::vector<uint8_t> laterVersion = StateBytes(false, 0.9f, 0.1f);
  laterVersion[4] = 2;
  std::vector<uint8_t> badSwitch = StateBytes(false, 0.9f, 0.1f);
  badSwitch[5] = 7;
  struct Bad {
    const char* what;
    std::vector<uint8_t> bytes;
  };
  const Bad bads[] = {
      {"an empty stream", {}},           {"15 bytes", shortState},
      {"another magic", magic},          {"an unknown version (2)", laterVersion},
      {"a switch byte of 7", badSwitch}, {"8 bytes of zeros", std::vector<uint8_t>(8, 0)}};
  for (const Bad& bad : bads) {
    if (loaded.instance()->LoadState(bad.bytes.data(), static_cast<uint32_t>(bad.bytes.size()))) {
      Fail(Format("%s is taken as a state", bad.what));
    }
    if (!SameBits(PlayFixed(loaded, noise, 1024), PlayFixed(knobs, noise, 1024))) {
      Fail(Format("%s, refused, changes the sound", bad.what));
    }
    size = save(loaded);
    if (!same(size, want)) {
      Fail(Format("%s, refused, changes the state to %s", bad.what, Hex(saved, size).c_str()));
    }
  }
  EndCheck("state",
           Format("16 bytes as laid out (ORVA, version 1, range, frequency, resonance), also "
                  "after Reset; loaded plays as the knobs set so and saves the same; %zu bad "
                  "streams (empty, 15 bytes, another magic, version 2, switch 7, "
                  "zeros) refused, nothing changed",
                  std::size(bads)));
}

// --- host's view ------------------------------------------------------------
// What the host shows and saves is what the filter does: a value set on the
// host's own control is saved before any audio has run (on an instance never
// prepared, and on one prepared but not run); after a Reset pressed by the
// host and a few blocks the host's own controls read Frequency 0.5,
// Resonance 0 and Reset off, each told as one gesture, and the saved state
// holds them; the range switch asks the host to read the texts again, and
// the Frequency text at the same knob then reads the other band.
void CheckHostView() {
  uint8_t saved[256];
  const Controls set = {0.3f, 0.7f, 1.0f, 0.0f};
  const std::vector<uint8_t> want = StateBytes(true, set.frequency, set.resonance);
  const auto setByHand = [&](Instance* instance, const char* which) {
    if (!instance->SetFromHost(Control::Frequency, set.frequency) ||
        !instance->SetFromHost(Control::Resonance, set.resonance) ||
        !instance->SetFromHost(Control::Extended, set.extended)) {
      Fail(Format("%s: the host's own controls cannot be set", which));
      return;
    }
    const int64_t size = instance->SaveState(saved, sizeof saved);
    if (size != static_cast<int64_t>(want.size()) ||
        std::memcmp(saved, want.data(), want.size()) != 0) {
      Fail(Format("%s, knobs set to 0.3, 0.7, extended and no audio run, saves %s, not %s", which,
                  Hex(saved, size).c_str(), Hex(want.data(), 16).c_str()));
    }
  };
  std::string cases;
  if (Instance* unprepared = TheDriver().CreateUnprepared(44100.0)) {
    setByHand(unprepared, "an instance never prepared");
    TheDriver().Destroy(unprepared);
    cases = "one never prepared, ";
  }
  {
    Player prepared(44100.0);
    setByHand(prepared.instance(), "an instance prepared and not run");
    // Played now, it plays the values set.
    Player knobs(44100.0);
    knobs.controls = set;
    prepared.Assume(set);
    const Stereo noise = Noise(4096, 91);
    if (!SameBits(PlayFixed(prepared, noise, 512), PlayFixed(knobs, noise, 512))) {
      Fail("knobs set by hand and then played do not play as the same knobs automated");
    }
  }

  // Reset pressed by the host.
  Player player(44100.0);
  Instance* instance = player.instance();
  player.controls = {0.2f, 0.9f, 1.0f, 0.0f};
  PlayFixed(player, Noise(2048, 92), 512);
  player.Change(Control::Reset, 1.0f, 100);
  for (uint32_t block = 0; block < 3; ++block) {
    PlayOnce(player, Noise(512, 93 + block));
    instance->MainThread();
  }
  struct Shown {
    Control control;
    const char* name;
    double value;
  };
  const Shown shown[] = {{Control::Frequency, "Frequency", 0.5},
                         {Control::Resonance, "Resonance", 0.0},
                         {Control::Reset, "Reset", 0.0},
                         {Control::Extended, "Extended", 1.0}};
  for (const Shown& w : shown) {
    double value = -1.0;
    uint32_t gestures = 0, outside = 0;
    if (!instance->HostShows(w.control, &value) ||
        static_cast<float>(value) != static_cast<float>(w.value)) {
      Fail(Format("after Reset and 3 blocks the host's %s shows %g, not %g", w.name, value,
                  w.value));
    }
    instance->HostGestures(w.control, &gestures, &outside);
    const uint32_t wanted = w.control == Control::Extended ? 0u : 1u;
    if (gestures != wanted || outside != 0) {
      Fail(
          Format("Reset told the host's %s in %u gestures and %u values outside one, not %u "
                 "and 0",
                 w.name, gestures, outside, wanted));
    }
  }
  const std::vector<uint8_t> reset = StateBytes(true, 0.5f, 0.0f);
  const int64_t size = instance->SaveState(saved, sizeof saved);
  if (size != static_cast<int64_t>(reset.size()) ||
      std::memcmp(saved, reset.data(), reset.size()) != 0) {
    Fail(Format("saved after Reset, the state is %s", Hex(saved, size).c_str()));
  }

  // The range switch, by the host's hand and by automation.
  char normal[TextSize] = {}, extended[TextSize] = {};
  const auto textAfter = [&](bool byHand, bool on, char(&text)[TextSize]) {
    const char* how = byHand ? "by hand" : "by automation";
    const uint32_t refreshes = instance->TextRefreshes();
    if (byHand) {
      instance->SetFromHost(Control::Extended, on ? 1.0f : 0.0f);
    } else {
      player.Change(Control::Extended, on ? 1.0f : 0.0f, 0);
      PlayOnce(player, Noise(512, 97));
    }
    instance->MainThread();
    if (instance->TextRefreshes() == refreshes) {
      Fail(Format("the range switched %s: the host is not asked to read the texts again", how));
    }
    instance->FrequencyText(0.25f, text, TextSize);
    const char* lead = on ? "4Hz - " : "20Hz - ";
    if (std::strncmp(text, lead, std::strlen(lead)) != 0) {
      Fail(Format("the range switched %s to %s: Frequency 0.25 reads \"%s\"", how,
                  on ? "extended" : "normal", text));
    }
  };
  textAfter(true, false, normal);
  textAfter(true, true, extended);
  textAfter(false, false, normal);
  textAfter(false, true, extended);
  EndCheck("host's view",
           Format("knobs set by hand save before any audio (%sone prepared, not run); after "
                  "Reset and 3 blocks the host shows 0.5, 0, off, one gesture each, and saves "
                  "them; the range switched by hand or automation asks for the texts again "
                  "(Frequency 0.25: \"%s\", \"%s\")",
                  cases.c_str(), normal, extended));
}

// --- latency and tail -----------------------------------------------------
void CheckLatencyAndTail() {
  const Description& d = g_description;
  std::string figure;
  if (d.latency >= 0) {
    if (d.latency != 0) {
      Fail(Format("latency %lld frames, not 0", static_cast<long long>(d.latency)));
    }
    figure = Format("latency %lld", static_cast<long long>(d.latency));
  }
  if (d.tail >= 0) {
    // The slowest ringing at that rate (a closed resonant low-pass in the
    // extended range, 4 Hz): the tail must cover it until it falls below
    // 1e-6 (-120 dB) and stays there for half a second.
    Player player(44100.0);
    player.controls = {0.0f, 1.0f, 1.0f, 0.0f};
    const Stereo silence = Silence(4096);
    Stereo impulse = silence;
    impulse.left[0] = impulse.right[0] = 1.0f;
    PlayOnce(player, silence);
    size_t played = 0, last = 0;
    while (played < 44100 * 10 && played - last < 22050) {
      const Stereo out = PlayOnce(player, played == 0 ? impulse : silence);
      for (size_t i = 0; i < out.frames(); ++i) {
        if (std::fabs(out.left[i]) >= 1e-6f || std::fabs(out.right[i]) >= 1e-6f) {
          last = played + i;
        }
      }
      played += out.frames();
    }
    if (d.tail == 0) {
      Fail("a tail of 0 frames: a host may cut the filter's ringing off");
    } else if (static_cast<size_t>(d.tail) <= last) {
      Fail(Format("a tail of %lld frames, but the ringing at 44100 Hz lasts %zu frames",
                  static_cast<long long>(d.tail), last + 1));
    }
    figure += Format(
        "%stail %lld frames at 44100 Hz (%.2f s), longer than the slowest ringing "
        "there (%.2f s to 1e-6)",
        figure.empty() ? "" : "; ", static_cast<long long>(d.tail),
        static_cast<double>(d.tail) / 44100.0, static_cast<double>(last + 1) / 44100.0);
  }
  EndCheck("latency and tail", figure);
}

// --- render ------------------------------------------------------------------
// The automation file's changes (tests/support/automation_file.h).
size_t Frame(const AutomationFile::Change& c) { return static_cast<size_t>(c.frame); }
Control ControlOf(const AutomationFile::Change& c) { return static_cast<Control>(c.control); }

int Render(const char* program, const char* inPath, const char* outPath, uint32_t block,
           const char* automationPath) {
  WavAudio input;
  std::string error;
  if (!ReadWav(inPath, &input, &error) || input.channels != 2) {
    std::fprintf(stderr, "%s: need a stereo WAV file: %s\n", program,
                 error.empty() ? inPath : error.c_str());
    return 2;
  }
  std::vector<AutomationFile::Change> changes;
  if (automationPath != nullptr &&
      !AutomationFile::Read(automationPath, input.rate, &changes, &error)) {
    std::fprintf(stderr, "%s: %s\n", program, error.c_str());
    return 2;
  }
  const size_t frames = input.frames();
  Player player(static_cast<double>(input.rate), block);
  if (!player.Valid()) {
    std::fprintf(stderr, "%s: the plug-in refuses %u Hz: %s\n", program, input.rate,
                 g_driver->LastError());
    return 1;
  }
  const bool offsets = g_description.controlsAtOffsets;
  GuardedBuffer il(block), ir(block), ol(block), orr(block);
  WavAudio output;
  output.rate = input.rate;
  output.channels = 2;
  output.samples.assign(frames * 2, 0.0f);
  size_t next = 0;
  for (size_t done = 0; done < frames;) {
    // A press lasts one run, as a button's does (a plug-in that moves Reset
    // back itself has already done so).
    if (player.controls.reset != 0.0f) {
      player.Change(Control::Reset, 0.0f, 0);
    }
    size_t n = std::min<size_t>(block, frames - done);
    if (offsets) {
      // Every change of this run at its frame inside it.
      while (next < changes.size() && Frame(changes[next]) < done + n) {
        const AutomationFile::Change& c = changes[next++];
        player.Change(ControlOf(c), c.value,
                      static_cast<uint32_t>(Frame(c) > done ? Frame(c) - done : 0));
      }
    } else {
      while (next < changes.size() && Frame(changes[next]) <= done) {
        const AutomationFile::Change& c = changes[next++];
        player.Change(ControlOf(c), c.value, 0);
      }
      if (next < changes.size() && Frame(changes[next]) < done + n) {
        n = Frame(changes[next]) - done;  // the next change starts a run
      }
    }
    // Each run's buffers end at a guard page, whatever its length.
    float* const l = il.data() + (block - n);
    float* const r = ir.data() + (block - n);
    float* const lo = ol.data() + (block - n);
    float* const ro = orr.data() + (block - n);
    for (size_t i = 0; i < n; ++i) {
      l[i] = input.samples[2 * (done + i)];
      r[i] = input.samples[2 * (done + i) + 1];
    }
    player.Run(l, r, lo, ro, static_cast<uint32_t>(n));
    for (size_t i = 0; i < n; ++i) {
      output.samples[2 * (done + i)] = lo[i];
      output.samples[2 * (done + i) + 1] = ro[i];
    }
    done += n;
  }
  if (!WriteFloatWav(outPath, output, &error)) {
    std::fprintf(stderr, "%s: %s\n", program, error.c_str());
    return 2;
  }
  std::string names;
  if (RealtimeWatch::ForbiddenCalls(&names) > 0) {
    std::fprintf(stderr, "%s: forbidden calls in audio-thread calls: %s\n", program, names.c_str());
    return 1;
  }
  FloatingPointChange first;
  if (FloatingPointChanges(&first) > 0) {
    std::fprintf(stderr, "%s: %s changed the floating-point control state\n", program, first.call);
    return 1;
  }
  return 0;
}

}  // namespace

Driver& TheDriver() { return *g_driver; }
const Description& TheDescription() { return g_description; }

// --- Player ------------------------------------------------------------------
Player::Player(double rate, uint32_t maxFrames) : instance_(g_driver->Create(rate, maxFrames)) {}

Player::~Player() { g_driver->Destroy(instance_); }

void Player::Run(const float* inLeft, const float* inRight, float* outLeft, float* outRight,
                 uint32_t frames) {
  if (instance_ == nullptr) {
    return;
  }
  // The knobs that moved since the last run, at its start; Reset after the
  // others, so that a press in the same run as a knob move still centres.
  const auto send = [this](Control control, float want, float& sent) {
    if (Bits(want) != Bits(sent)) {
      instance_->SetControl(control, want, 0);
      sent = want;
    }
  };
  send(Control::Extended, controls.extended, sent_.extended);
  send(Control::Frequency, controls.frequency, sent_.frequency);
  send(Control::Resonance, controls.resonance, sent_.resonance);
  send(Control::Reset, controls.reset, sent_.reset);
  if (!instance_->Run(inLeft, inRight, outLeft, outRight, frames)) {
    ++g_runErrors;
  }
  ++g_runs;
  lowEdge = instance_->EdgeHz(Edge::Low);
  highEdge = instance_->EdgeHz(Edge::High);
  OutputChange buffer[64];
  const uint32_t count = instance_->OutputChanges(buffer, 64);
  changes.assign(buffer, buffer + std::min<uint32_t>(count, 64));
  // The plug-in moved a knob (Reset): the host's knob follows.
  for (const OutputChange& c : changes) {
    const auto value = static_cast<float>(c.value);
    if (c.id == static_cast<uint32_t>(Control::Frequency)) {
      controls.frequency = sent_.frequency = value;
    } else if (c.id == static_cast<uint32_t>(Control::Resonance)) {
      controls.resonance = sent_.resonance = value;
    } else if (c.id == static_cast<uint32_t>(Control::Extended)) {
      controls.extended = sent_.extended = value;
    } else if (c.id == static_cast<uint32_t>(Control::Reset)) {
      controls.reset = sent_.reset = value;
    }
  }
}

void Player::Change(Control control, float value, uint32_t frame) {
  if (instance_ == nullptr) {
    return;
  }
  instance_->SetControl(control, value, frame);
  float* knob[] = {&controls.frequency, &controls.resonance, &controls.extended, &controls.reset};
  float* sent[] = {&sent_.frequency, &sent_.resonance, &sent_.extended, &sent_.reset};
  *knob[static_cast<uint32_t>(control)] = *sent[static_cast<uint32_t>(control)] = value;
}

void Player::Assume(const Controls& shown) { controls = sent_ = shown; }

void Player::Reactivate() {
  if (instance_ != nullptr) {
    instance_->Deactivate();
    instance_->Activate();
  }
}

Stereo Play(Player& player, const Stereo& in, const std::function<uint32_t()>& runSize) {
  Stereo out = Silence(in.frames());
  // Buffers for the longest run (the whole signal at most); each run uses
  // their last frames, so that it ends exactly at the guard page whatever
  // its length.
  const size_t Longest = std::clamp<size_t>(in.frames(), 1, size_t{1} << 20);
  GuardedBuffer il(Longest), ir(Longest), ol(Longest), orr(Longest);
  size_t done = 0;
  while (done < in.frames()) {
    const size_t n = std::min({static_cast<size_t>(runSize()), in.frames() - done, Longest});
    const size_t at = Longest - n;
    const auto from = static_cast<std::ptrdiff_t>(done);
    std::copy_n(in.left.begin() + from, n, il.data() + at);
    std::copy_n(in.right.begin() + from, n, ir.data() + at);
    player.Run(il.data() + at, ir.data() + at, ol.data() + at, orr.data() + at,
               static_cast<uint32_t>(n));
    std::copy_n(ol.data() + at, n, out.left.begin() + from);
    std::copy_n(orr.data() + at, n, out.right.begin() + from);
    done += n;
  }
  return out;
}

Stereo PlayFixed(Player& player, const Stereo& in, uint32_t runFrames) {
  return Play(player, in, [runFrames] { return runFrames; });
}

void Fail(const std::string& why) {
  if (g_failure.empty()) {
    g_failure = why;
  }
}

void EndCheck(const char* check, const std::string& figure) {
  if (g_runErrors > g_runErrorsShown) {
    Fail(Format("%llu runs answered with an error",
                static_cast<unsigned long long>(g_runErrors - g_runErrorsShown)));
    g_runErrorsShown = g_runErrors;
  }
  const bool pass = g_failure.empty();
  Row(check, pass, pass ? figure : g_failure);
  g_failure.clear();
}

// A row that neither passes nor fails (the check cannot run in this build).
void SkipRow(const char* check, const std::string& why) {
  Row(check, true, "skip: " + why);
  --g_passed;
  g_failure.clear();
}

std::string Format(const char* format, ...) {
  char text[1024];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  return text;
}

int Main(Driver& driver, const char* program, const char* binary,
         const std::vector<std::string>& args, const Options& options) {
  g_driver = &driver;
  BatteryPlatform::InstallFaultHandlers(&CurrentRow);
  if (!driver.Open(binary)) {
    std::fprintf(stderr, "%s: %s\n", program, driver.LastError());
    return 2;
  }
  RealtimeWatch::Install();
  const bool described = driver.Describe(&g_description);

  if (!args.empty() && args[0] == "render") {
    if (!described) {
      std::fprintf(stderr, "%s: %s\n", program, driver.LastError());
      return 1;
    }
    if (args.size() < 3) {
      std::fprintf(stderr, "usage: %s ... render IN OUT --block N [--automation FILE]\n", program);
      return 2;
    }
    uint32_t block = 512;
    const char* automation = nullptr;
    for (size_t i = 3; i + 1 < args.size(); i += 2) {
      if (args[i] == "--block") {
        block = static_cast<uint32_t>(std::clamp(std::atoi(args[i + 1].c_str()), 1, 1 << 20));
      } else if (args[i] == "--automation") {
        automation = args[i + 1].c_str();
      } else {
        std::fprintf(stderr, "%s: unknown option %s\n", program, args[i].c_str());
        return 2;
      }
    }
    return Render(program, args[1].c_str(), args[2].c_str(), block, automation);
  }

  RealtimeWatch::Reset();
  std::printf("%-22s %-8s %-7s %s\n%-22s %-8s %-7s %s\n", "check", "build", "result", "key figure",
              "-----", "-----", "------", "----------");
  if (!described) {
    Row("1 descriptor", false, driver.LastError());
    std::printf("%d passed, %d failed\n", g_passed, g_failed);
    return 1;
  }
  std::string only;
  for (size_t i = 0; i + 1 < args.size(); ++i) {
    if (args[i] == "--only") {
      only = args[i + 1];
    } else if (args[i] == "--table") {
      g_tableFile = args[i + 1];
      if (std::FILE* table = std::fopen(g_tableFile.c_str(), "w")) {  // this run's rows only
        std::fclose(table);
      }
    }
  }
  const auto selected = [&only](int check) {
    if (only.empty()) {
      return true;
    }
    std::istringstream list(only);
    std::string item;
    while (std::getline(list, item, ',')) {
      if (std::atoi(item.c_str()) == check) {
        return true;
      }
    }
    return false;
  };
  // The rows in the order they run, numbered so; the watches' verdicts come
  // last, over every call the checks before them made.
  const Description& d = g_description;
  std::vector<std::pair<bool, std::function<void()>>> rows = {
      {true, [&options] { CheckDescriptor(options); }},
      {true, CheckLifecycle},
      {true, CheckBlockSizes},
      {true, CheckSampleRates},
      {true, [&options] { CheckControlValues(options); }},
      {true, CheckInput},
      {true, CheckInvariants},
      {d.controlsAtOffsets, CheckControlOffsets},
      {d.controlsAtOffsets, CheckOutputChanges},
      {d.hasState, CheckState},
      {d.hostView, CheckHostView},
      {d.latency >= 0 || d.tail >= 0, CheckLatencyAndTail},
  };
  for (const auto& check : options.extraChecks) {
    rows.emplace_back(true, check);
  }
  rows.emplace_back(true, [&options] { CheckRealtime(options); });
  rows.emplace_back(true, CheckFloatingPoint);
  int number = 0;
  for (const auto& [applies, check] : rows) {
    if (applies && selected(++number)) {
      g_number = number;
      check();
    }
  }
  std::printf("%d passed, %d failed\n", g_passed, g_failed);
  return g_failed == 0 ? 0 : 1;
}

}  // namespace Battery
