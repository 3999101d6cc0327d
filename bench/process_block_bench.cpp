// SPDX-License-Identifier: MIT
// ns per frame of one block through the audio path, the production path beside
// the plain reference model of the audio path, at rest and in a glide, at
// several block sizes; then a table of the ratios.
//
//   cmake --preset native && cmake --build --preset native --target orva_bench
//   build/native/bench/orva_bench
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "effect/audio_path.h"
#include "effect/pass_band.h"
#include "reference/reference_path.h"
#include "reference/test_signals.h"

namespace {

constexpr int32_t Rate = 44100;

// Knob and resonance settings visited in a glide, one per block: a DJ
// sweeping the knob down and up again while working the resonance. In the
// plain glide only the low-pass cutoff moves (the knob stays below the
// centre, as in a low-pass sweep); across the centre both cutoffs move, and
// each sample needs the sine and cosine of both stages.
struct Setting {
  Orva::PassBand band;
  float resonance;
};

enum class Motion { Rest, Glide, GlideAcrossCentre };

std::vector<Setting> GlideSettings(Motion motion) {
  const float low = 0.02f, high = motion == Motion::GlideAcrossCentre ? 0.98f : 0.48f;
  std::vector<Setting> settings;
  for (int i = 0; i < 128; ++i) {
    const int step = i < 64 ? i : 127 - i;
    const float knob = low + (high - low) * static_cast<float>(step) / 63.0f;
    const float resonance = static_cast<float>((i * 5) % 32) / 31.0f;
    settings.push_back({Orva::PassBandFor(knob, Orva::NormalFrequencyRange), resonance});
  }
  return settings;
}

// The input, refilled before every block by a plain loop (no memcpy: see
// the build's -fno-tree-loop-distribute-patterns).
struct Input {
  explicit Input(int frames) : source(TestSignals::Stereo(frames)), block(source.size()) {}
  void Refill() {
    for (size_t i = 0; i < source.size(); ++i) block[i] = source[i];
  }
  std::vector<float> source, block;
};

// The effect's audio path as the adapters drive it: the band and the
// resonance handed over as the control side hands them (its own work, the
// knob curve and the text, is not timed).
class EffectPath {
 public:
  void Set(const Setting& s) {
    handover_.Publish({s.band.highEdgeHz, s.band.lowEdgeHz, s.resonance});
  }
  void Process(float* block, int frames) { path_.Process(handover_, block, frames, Rate); }

 private:
  Orva::BandHandover handover_;
  Orva::AudioPath path_;
};

// The reference model of the same audio path.
class ReferencePath {
 public:
  ReferencePath() { controls_.sampleRate = Rate; }
  void Set(const Setting& s) {
    controls_.highEdgeHz = s.band.highEdgeHz;
    controls_.lowEdgeHz = s.band.lowEdgeHz;
    controls_.resonance = s.resonance;
    controls_.changed = true;
  }
  void Process(float* block, int frames) {
    path_.Block(controls_, block, frames);
    controls_.changed = false;
  }

 private:
  Reference::Path path_;
  Reference::Controls controls_;
};

template <class Path>
void Measure(benchmark::State& state, Motion motion) {
  const int frames = static_cast<int>(state.range(0));
  Path path;
  const std::vector<Setting> settings = GlideSettings(motion);
  Input input(frames);
  size_t next = 0;
  for (auto _ : state) {
    input.Refill();
    if (motion != Motion::Rest) path.Set(settings[next++ % settings.size()]);
    path.Process(input.block.data(), frames);
    benchmark::DoNotOptimize(input.block.data());
  }
  state.SetItemsProcessed(state.iterations() * frames);
}

// Collects ns per frame by name, the best of the repetitions (the least
// disturbed by the rest of the machine), to print the ratios after the run.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      if (run.run_type != Run::RT_Iteration) continue;
      const auto rate = run.counters.find("items_per_second");
      if (rate == run.counters.end() || rate->second.value <= 0) continue;
      const double ns = 1e9 / rate->second.value;
      const std::string name = run.run_name.str();
      const auto known = nsPerFrame.find(name);
      if (known == nsPerFrame.end() || ns < known->second) nsPerFrame[name] = ns;
    }
  }
  std::map<std::string, double> nsPerFrame;
};

}  // namespace

int main(int argc, char** argv) {
  const std::vector<int> sizes = {64, 256, 1024};
  const std::pair<const char*, Motion> motions[] = {
      {"rest", Motion::Rest},
      {"glide", Motion::Glide},
      {"glide-across-centre", Motion::GlideAcrossCentre}};
  for (const auto& [name, motion] : motions) {
    for (int size : sizes) {
      benchmark::RegisterBenchmark((std::string("reference/") + name).c_str(),
                                   Measure<ReferencePath>, motion)
          ->Arg(size);
      benchmark::RegisterBenchmark((std::string("fast/") + name).c_str(), Measure<EffectPath>,
                                   motion)
          ->Arg(size);
    }
  }
  // Five repetitions of every case unless asked otherwise; the table takes
  // the best of them.
  std::vector<char*> args(argv, argv + argc);
  std::string repetitions = "--benchmark_repetitions=5";
  bool asked = false;
  for (char* a : args) asked = asked || std::string(a).rfind("--benchmark_repetitions", 0) == 0;
  if (!asked) args.push_back(repetitions.data());
  int count = static_cast<int>(args.size());
  benchmark::Initialize(&count, args.data());
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);

  std::printf(
      "\n| case | block | reference ns/frame | fast ns/frame | speed-up "
      "|\n|---|---|---|---|---|\n");
  for (const auto& [name, motion] : motions) {
    for (int size : sizes) {
      const std::string suffix = std::string(name) + "/" + std::to_string(size);
      const auto ref = reporter.nsPerFrame.find("reference/" + suffix);
      const auto fast = reporter.nsPerFrame.find("fast/" + suffix);
      if (ref == reporter.nsPerFrame.end() || fast == reporter.nsPerFrame.end()) continue;
      std::printf("| %s | %d | %.2f | %.2f | %.2fx |\n", name, size, ref->second, fast->second,
                  ref->second / fast->second);
    }
  }
  benchmark::Shutdown();
  return 0;
}
