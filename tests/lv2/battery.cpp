// The validation battery's checks that mean something for an LV2 plug-in,
// run against the LV2 shared object through its only export,
// lv2_descriptor, as an LV2 host reaches it. No code of the plug-in is
// linked in.
//
//   orva_lv2_battery PLUGIN.so URI [--only N,N...]
//   orva_lv2_battery PLUGIN.so URI render IN OUT --block N [--automation FILE]
//
// The first form prints one table row per check (check, build, result, key
// figure) and ends with "N passed, N failed"; exit status 0 when all pass.
// --only runs the checks with those numbers alone.
// The second plays IN through the plug-in in runs of N frames with control
// changes from an orva-host automation file, for the moves test, which
// compares it with orva-host's render bit for bit.
//
// Buffers are placed against no-access guard pages, so a write or read past
// a run's frames faults; natively (not in sanitizer builds) the host's
// allocator and pthread_mutex_lock are interposed (tests/validation's
// real-time watch), so an allocation, release or lock in connect_port or
// run is counted.
#include <dlfcn.h>
#include <lv2/core/lv2.h>
#include <signal.h>
#include <sndfile.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "realtime_watch.h"

namespace {

enum Port : uint32_t {
  InLeft,
  InRight,
  OutLeft,
  OutRight,
  FrequencyPort,
  ResonancePort,
  ExtendedPort,
  ResetPort,
  LowEdgePort,
  HighEdgePort,
  PortCount
};

const LV2_Descriptor* g_descriptor = nullptr;
const char* g_uri = nullptr;
uint64_t g_runs = 0;  // run calls over all instances
// The plug-in call in progress, for the crash report.
const char* volatile g_call = "no plug-in call";

void OnCrash(int signal) {
  const char* call = g_call;
  char text[200];
  const int n = std::snprintf(text, sizeof text,
                              "FAIL: signal %d in %s (a read or write outside the buffers, or a "
                              "crash)\n",
                              signal, call);
  if (n > 0) {
    (void)!write(STDOUT_FILENO, text, static_cast<size_t>(n));
  }
  _exit(1);
}

// --- Guarded buffers --------------------------------------------------------
// `frames` floats that end exactly at a no-access page, so one float past
// the end faults.
class GuardedBuffer {
 public:
  explicit GuardedBuffer(size_t frames) : frames_(frames) {
    const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    const size_t bytes = frames * sizeof(float);
    const size_t dataPages = (bytes + page - 1) / page;
    size_ = (dataPages + 1) * page;
    base_ = static_cast<char*>(
        mmap(nullptr, size_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
    if (base_ == MAP_FAILED) {
      std::perror("mmap");
      std::exit(2);
    }
    mprotect(base_ + dataPages * page, page, PROT_NONE);
    data_ = reinterpret_cast<float*>(base_ + dataPages * page - bytes);
  }
  ~GuardedBuffer() { munmap(base_, size_); }
  GuardedBuffer(const GuardedBuffer&) = delete;
  GuardedBuffer& operator=(const GuardedBuffer&) = delete;
  float* data() { return data_; }
  size_t frames() const { return frames_; }

 private:
  size_t frames_;
  size_t size_ = 0;
  char* base_ = nullptr;
  float* data_ = nullptr;
};

// --- One plug-in instance, every call watched -------------------------------
struct Controls {
  float frequency = 0.5f;
  float resonance = 0.0f;
  float extended = 0.0f;
  float reset = 0.0f;
};

class Instance {
 public:
  explicit Instance(double rate) {
    RealtimeWatch::Enter(false);
    handle_ = g_descriptor->instantiate(g_descriptor, rate, "/nonexistent/", features_);
    if (handle_ != nullptr && g_descriptor->activate != nullptr) {
      g_descriptor->activate(handle_);
    }
    RealtimeWatch::Leave();
    if (handle_ != nullptr) {
      Connect(FrequencyPort, &controls.frequency);
      Connect(ResonancePort, &controls.resonance);
      Connect(ExtendedPort, &controls.extended);
      Connect(ResetPort, &controls.reset);
      Connect(LowEdgePort, &lowEdge);
      Connect(HighEdgePort, &highEdge);
    }
  }
  ~Instance() {
    if (handle_ != nullptr) {
      RealtimeWatch::Enter(false);
      if (g_descriptor->deactivate != nullptr) {
        g_descriptor->deactivate(handle_);
      }
      g_descriptor->cleanup(handle_);
      RealtimeWatch::Leave();
    }
  }
  Instance(const Instance&) = delete;
  Instance& operator=(const Instance&) = delete;

  bool Valid() const { return handle_ != nullptr; }
  // LV2 puts connect_port in the audio class: watched as run is.
  void Connect(uint32_t port, void* data) {
    g_call = "connect_port";
    RealtimeWatch::Enter(true);
    g_descriptor->connect_port(handle_, port, data);
    RealtimeWatch::Leave();
    g_call = "no plug-in call";
  }
  void Audio(const float* inLeft, const float* inRight, float* outLeft, float* outRight) {
    Connect(InLeft, const_cast<float*>(inLeft));
    Connect(InRight, const_cast<float*>(inRight));
    Connect(OutLeft, outLeft);
    Connect(OutRight, outRight);
  }
  void Run(uint32_t frames) {
    g_call = "run";
    RealtimeWatch::Enter(true);
    g_descriptor->run(handle_, frames);
    RealtimeWatch::Leave();
    g_call = "no plug-in call";
    ++g_runs;
  }
  void Reactivate() {
    RealtimeWatch::Enter(false);
    g_descriptor->deactivate(handle_);
    g_descriptor->activate(handle_);
    RealtimeWatch::Leave();
  }

  Controls controls;
  float lowEdge = -1.0f;
  float highEdge = -1.0f;

 private:
  const LV2_Feature* features_[1] = {nullptr};
  LV2_Handle handle_ = nullptr;
};

// A stereo signal, one vector per channel.
struct Stereo {
  std::vector<float> left, right;
  size_t frames() const { return left.size(); }
};

Stereo Noise(size_t frames, uint32_t seed, float level = 0.5f) {
  std::mt19937 random(seed);
  std::uniform_real_distribution<float> d(-level, level);
  Stereo s;
  s.left.resize(frames);
  s.right.resize(frames);
  for (size_t i = 0; i < frames; ++i) {
    s.left[i] = d(random);
    s.right[i] = d(random);
  }
  return s;
}

// Plays `in` through `instance` in runs of the sizes `runSize` gives, out of
// place, each run in guarded buffers of exactly its length.
template <typename RunSize>
Stereo Play(Instance& instance, const Stereo& in, RunSize runSize) {
  Stereo out{std::vector<float>(in.frames()), std::vector<float>(in.frames())};
  // Buffers for the longest run; each run uses their last frames, so that
  // it ends exactly at the guard page whatever its length.
  constexpr size_t Longest = 65536;
  GuardedBuffer il(Longest), ir(Longest), ol(Longest), orr(Longest);
  size_t done = 0;
  while (done < in.frames()) {
    const size_t n = std::min({static_cast<size_t>(runSize()), in.frames() - done, Longest});
    const size_t at = Longest - n;
    std::copy_n(in.left.begin() + static_cast<std::ptrdiff_t>(done), n, il.data() + at);
    std::copy_n(in.right.begin() + static_cast<std::ptrdiff_t>(done), n, ir.data() + at);
    instance.Audio(il.data() + at, ir.data() + at, ol.data() + at, orr.data() + at);
    instance.Run(static_cast<uint32_t>(n));
    std::copy_n(ol.data() + at, n, out.left.begin() + static_cast<std::ptrdiff_t>(done));
    std::copy_n(orr.data() + at, n, out.right.begin() + static_cast<std::ptrdiff_t>(done));
    done += n;
  }
  return out;
}

Stereo PlayFixed(Instance& instance, const Stereo& in, uint32_t runFrames) {
  return Play(instance, in, [runFrames] { return runFrames; });
}

bool SameBits(const std::vector<float>& a, const std::vector<float>& b) {
  return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(float)) == 0;
}
bool SameBits(const Stereo& a, const Stereo& b) {
  return SameBits(a.left, b.left) && SameBits(a.right, b.right);
}
bool AllFinite(const std::vector<float>& v) {
  return std::all_of(v.begin(), v.end(), [](float x) { return std::isfinite(x); });
}
float Peak(const std::vector<float>& v, size_t from = 0, size_t to = SIZE_MAX) {
  float peak = 0.0f;
  for (size_t i = from; i < std::min(to, v.size()); ++i) {
    peak = std::max(peak, std::fabs(v[i]));
  }
  return peak;
}

// --- The table ---------------------------------------------------------------
int g_passed = 0;
int g_failed = 0;
std::string g_failure;

void Fail(const std::string& why) {
  if (g_failure.empty()) {
    g_failure = why;
  }
}
void Row(const char* check, bool pass, const std::string& figure) {
  std::printf("%-22s %-8s %-7s %s\n", check, "LV2", pass ? "pass" : "FAIL", figure.c_str());
  std::fflush(stdout);
  (pass ? g_passed : g_failed)++;
}
void EndCheck(const char* check, const std::string& figure) {
  const bool pass = g_failure.empty();
  Row(check, pass, pass ? figure : g_failure);
  g_failure.clear();
}
std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string Format(const char* format, ...) {
  char text[512];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  return text;
}

// 1 descriptor: the URI, one plug-in only, the rates instantiate takes.
void CheckDescriptor(void* library) {
  using Entry = const LV2_Descriptor* (*)(uint32_t);
  auto entry = reinterpret_cast<Entry>(dlsym(library, "lv2_descriptor"));
  if (std::strcmp(g_descriptor->URI, g_uri) != 0) {
    Fail(Format("URI %s, not %s", g_descriptor->URI, g_uri));
  }
  for (uint32_t index : {1u, 2u, 1000u, UINT32_MAX}) {
    if (entry(index) != nullptr) {
      Fail(Format("lv2_descriptor(%u) is not null", index));
    }
  }
  if (g_descriptor->instantiate == nullptr || g_descriptor->connect_port == nullptr ||
      g_descriptor->run == nullptr || g_descriptor->cleanup == nullptr) {
    Fail("a required function is missing");
  }
  // Rates no host can mean are refused; real ones, also fractional, taken.
  const double refused[] = {
      0.0, -44100.0, 0.4, std::nan(""), std::numeric_limits<double>::infinity(), 1e12};
  for (double rate : refused) {
    Instance instance(rate);
    if (instance.Valid()) {
      Fail(Format("instantiate accepts a rate of %g", rate));
    }
  }
  const double taken[] = {1.0,     8000.0,  22050.0,  44100.0,  44099.6,
                          48000.0, 96000.0, 192000.0, 768000.0, 4000000.0};
  for (double rate : taken) {
    Instance instance(rate);
    if (!instance.Valid()) {
      Fail(Format("instantiate refuses a rate of %g", rate));
    }
  }
  // A fractional rate plays as the nearest whole one.
  const Stereo in = Noise(4096, 7);
  Instance rounded(44099.6), whole(44100.0);
  rounded.controls.frequency = whole.controls.frequency = 0.3f;
  if (!SameBits(PlayFixed(rounded, in, 512), PlayFixed(whole, in, 512))) {
    Fail("44099.6 Hz does not play as 44100 Hz");
  }
  const std::string extension =
      g_descriptor->extension_data != nullptr && g_descriptor->extension_data("urn:x") == nullptr
          ? "no extension data"
          : "extension data";
  EndCheck("1 descriptor", Format("URI %s, one plug-in; %zu rates refused (0, <0, <1 Hz, NaN, inf, "
                                  "1e12), %zu taken (1 Hz to 4 MHz), fractional rates rounded; %s",
                                  g_uri, std::size(refused), std::size(taken), extension.c_str()));
}

// 2 lifecycle: cycles give back all they take; activate starts afresh; run
// before any control change plays the defaults.
void CheckLifecycle() {
  const bool watched = RealtimeWatch::Available();
  const int64_t before = RealtimeWatch::Outstanding();
  const uint64_t allocationsBefore = RealtimeWatch::Allocations();
  const Stereo in = Noise(600, 11);
  for (int cycle = 0; cycle < 1000; ++cycle) {
    Instance instance(48000.0);
    instance.controls.frequency = static_cast<float>(cycle % 11) / 10.0f;
    PlayFixed(instance, in, 300);
  }
  const int64_t left = RealtimeWatch::Outstanding() - before;
  const uint64_t allocations = RealtimeWatch::Allocations() - allocationsBefore;
  if (watched && left != 0) {
    Fail(Format("%lld allocations not given back over 1000 cycles", static_cast<long long>(left)));
  }

  // After noise through a resonant filter, deactivate + activate plays as a
  // fresh instance: the filter's memory and the controls start afresh.
  const Stereo noise = Noise(8192, 12);
  Instance used(44100.0), fresh(44100.0);
  used.controls = {0.2f, 1.0f, 1.0f, 0.0f};
  PlayFixed(used, noise, 1000);
  used.Reactivate();
  used.controls = fresh.controls = {0.7f, 0.5f, 0.0f, 0.0f};
  if (!SameBits(PlayFixed(used, noise, 1000), PlayFixed(fresh, noise, 1000))) {
    Fail("after activate the instance does not play as a fresh one");
  }
  // Fresh instances with the ports at their defaults play the effect's
  // defaults: the open centre, 20 Hz to 20 kHz.
  Instance defaults(44100.0);
  PlayFixed(defaults, noise, 512);
  if (defaults.lowEdge != 20.0f || defaults.highEdge != 20000.0f) {
    Fail(Format("defaults report %g Hz to %g Hz", static_cast<double>(defaults.lowEdge),
                static_cast<double>(defaults.highEdge)));
  }
  EndCheck("2 lifecycle",
           watched
               ? Format("1000 cycles, %llu allocations, %lld left; activate starts afresh; "
                        "defaults 20 Hz to 20 kHz",
                        static_cast<unsigned long long>(allocations), static_cast<long long>(left))
               : "1000 cycles (leaks left to the sanitizer); activate starts afresh; defaults "
                 "20 Hz to 20 kHz");
}

// 3 block sizes: 1 frame up, against guard pages; 0 frames touch nothing;
// any split at rest plays the same bits; in place, crossed and out of place
// play the same.
void CheckBlockSizes() {
  const size_t total = 65536;
  const Stereo in = Noise(total, 21);
  const Controls setting{0.3f, 0.8f, 0.0f, 0.0f};
  Instance whole(44100.0);
  whole.controls = setting;
  const Stereo reference = PlayFixed(whole, in, static_cast<uint32_t>(total));

  int splits = 0;
  std::vector<uint32_t> fixed = {1,   2,    3,    7,    64,   100,  333, 511,
                                 512, 1023, 1024, 1025, 2048, 4096, 8191};
  for (uint32_t size : fixed) {
    Instance instance(44100.0);
    instance.controls = setting;
    const Stereo got = size <= 3 ? Stereo{} : PlayFixed(instance, in, size);
    if (size <= 3) {
      // One to three frames a run over the whole file takes a while: a
      // shorter stretch, against the same stretch of the reference.
      const Stereo head{std::vector<float>(in.left.begin(), in.left.begin() + 6000),
                        std::vector<float>(in.right.begin(), in.right.begin() + 6000)};
      const Stereo small = PlayFixed(instance, head, size);
      const Stereo want{
          std::vector<float>(reference.left.begin(), reference.left.begin() + 6000),
          std::vector<float>(reference.right.begin(), reference.right.begin() + 6000)};
      if (!SameBits(small, want)) {
        Fail(Format("runs of %u frames differ from one run", size));
      }
    } else if (!SameBits(got, reference)) {
      Fail(Format("runs of %u frames differ from one run", size));
    }
    ++splits;
  }
  std::mt19937 random(5);
  std::uniform_int_distribution<uint32_t> sizes(1, 5000);
  for (int i = 0; i < 200; ++i) {
    Instance instance(44100.0);
    instance.controls = setting;
    if (!SameBits(Play(instance, in, [&] { return sizes(random); }), reference)) {
      Fail(Format("random split %d differs from one run", i));
    }
    ++splits;
  }

  // 0 frames: the outputs keep what they held.
  {
    Instance instance(44100.0);
    GuardedBuffer il(16), ir(16), ol(16), orr(16);
    std::fill_n(ol.data(), 16, 7.0f);
    std::fill_n(orr.data(), 16, 7.0f);
    std::fill_n(il.data(), 16, 0.5f);
    std::fill_n(ir.data(), 16, 0.5f);
    instance.Audio(il.data(), ir.data(), ol.data(), orr.data());
    instance.Run(0);
    if (std::any_of(ol.data(), ol.data() + 16, [](float x) { return x != 7.0f; }) ||
        std::any_of(orr.data(), orr.data() + 16, [](float x) { return x != 7.0f; })) {
      Fail("a run of 0 frames wrote to the outputs");
    }
  }

  // In place (each output on its input), crossed (left output on the right
  // input and the other way round), and one channel in place.
  const size_t n = 5000;
  const Stereo part{std::vector<float>(in.left.begin(), in.left.begin() + n),
                    std::vector<float>(in.right.begin(), in.right.begin() + n)};
  Instance separate(44100.0);
  separate.controls = setting;
  const Stereo want = PlayFixed(separate, part, static_cast<uint32_t>(n));
  const char* layouts[] = {"in place", "crossed", "left in place"};
  for (int layout = 0; layout < 3; ++layout) {
    Instance instance(44100.0);
    instance.controls = setting;
    GuardedBuffer a(n), b(n), c(n);
    std::copy_n(part.left.begin(), n, a.data());
    std::copy_n(part.right.begin(), n, b.data());
    Stereo got{std::vector<float>(n), std::vector<float>(n)};
    if (layout == 0) {
      instance.Audio(a.data(), b.data(), a.data(), b.data());
      instance.Run(static_cast<uint32_t>(n));
      got = {std::vector<float>(a.data(), a.data() + n),
             std::vector<float>(b.data(), b.data() + n)};
    } else if (layout == 1) {
      instance.Audio(a.data(), b.data(), b.data(), a.data());
      instance.Run(static_cast<uint32_t>(n));
      got = {std::vector<float>(b.data(), b.data() + n),
             std::vector<float>(a.data(), a.data() + n)};
    } else {
      instance.Audio(a.data(), b.data(), a.data(), c.data());
      instance.Run(static_cast<uint32_t>(n));
      got = {std::vector<float>(a.data(), a.data() + n),
             std::vector<float>(c.data(), c.data() + n)};
    }
    if (!SameBits(got, want)) {
      Fail(Format("%s differs from separate buffers", layouts[layout]));
    }
  }
  EndCheck(
      "3 block sizes",
      Format("%d splits (runs of 1 to 8191 frames, 200 random) identical to one run, against "
             "guard pages; 0 frames touch nothing; in place, crossed and half in place identical",
             splits));
}

// 4 sample rates: every impulse response dies away; output finite.
void CheckSampleRates() {
  const double rates[] = {8000,  11025,  22050,  44100,  48000, 88200,
                          96000, 176400, 192000, 384000, 768000};
  const Controls settings[] = {{0.0f, 1.0f, 1.0f, 0.0f},
                               {0.5f, 0.0f, 0.0f, 0.0f},
                               {1.0f, 1.0f, 1.0f, 0.0f},
                               {0.25f, 1.0f, 0.0f, 0.0f},
                               {0.75f, 1.0f, 0.0f, 0.0f}};
  int responses = 0;
  double slowest = 0.0;
  std::string slowestWhat;
  for (double rate : rates) {
    for (const Controls& setting : settings) {
      Instance instance(rate);
      instance.controls = setting;
      // Settle on silence, then an impulse, then up to 10 s.
      // Settle on silence, then an impulse; played until the response has
      // stayed below 1e-6 for half a second (far longer than any period
      // the filter rings at), or for 10 s.
      const auto limit = static_cast<size_t>(rate * 10.0);
      const auto quiet = static_cast<size_t>(rate * 0.5);
      const size_t at = 4096;
      const size_t chunk = 4096;
      Stereo silence{std::vector<float>(chunk), std::vector<float>(chunk)};
      Stereo impulse = silence;
      impulse.left[0] = impulse.right[0] = 1.0f;
      PlayFixed(instance, silence, 4096);
      size_t played = 0;
      size_t last = 0;
      bool finite = true;
      while (played < limit && played - last < quiet) {
        const Stereo out = PlayFixed(instance, played == 0 ? impulse : silence, 4096);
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
      last += at;
      const double seconds = static_cast<double>(last + 1 - at) / rate;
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
  EndCheck("4 sample rates", Format("%d impulse responses (8 kHz to 768 kHz); slowest below 1e-6 "
                                    "after %.2f s (%s)",
                                    responses, slowest, slowestWhat.c_str()));
}

// 5 control values: values a host's slider never sends play as the value
// they stand for; toggles follow LV2's rule (above 0 is on); Reset acts on
// its rise; the edge outputs show the band.
void CheckControlValues() {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  const float subnormal = std::numeric_limits<float>::denorm_min();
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
      {{0.3f, 0.5f, 0.5f, 0.0f}, {0.3f, 0.5f, 1.0f, 0.0f}},
      {{0.3f, 0.5f, 3.0f, 0.0f}, {0.3f, 0.5f, 1.0f, 0.0f}},
      {{0.3f, 0.5f, subnormal, 0.0f}, {0.3f, 0.5f, 1.0f, 0.0f}},
      {{0.3f, 0.5f, -1.0f, 0.0f}, {0.3f, 0.5f, 0.0f, 0.0f}},
      {{0.3f, 0.5f, nan, 0.0f}, {0.3f, 0.5f, 0.0f, 0.0f}},
  };
  const Stereo in = Noise(8192, 31);
  int compared = 0;
  for (const Case& c : cases) {
    Instance given(44100.0), meant(44100.0);
    given.controls = c.given;
    meant.controls = c.meant;
    const Stereo a = PlayFixed(given, in, 1024);
    const Stereo b = PlayFixed(meant, in, 1024);
    if (!AllFinite(a.left) || !AllFinite(a.right) || !SameBits(a, b)) {
      Fail(Format("frequency %g, resonance %g, extended %g does not play as %g, %g, %g",
                  static_cast<double>(c.given.frequency), static_cast<double>(c.given.resonance),
                  static_cast<double>(c.given.extended), static_cast<double>(c.meant.frequency),
                  static_cast<double>(c.meant.resonance), static_cast<double>(c.meant.extended)));
    }
    ++compared;
  }

  // A port that keeps NaN is one value, not a change at every run: it plays
  // as the centre set once (no glide restarting at every run).
  {
    Instance held(44100.0), once(44100.0);
    held.controls.frequency = 0.2f;
    once.controls.frequency = 0.2f;
    PlayFixed(held, in, 512);
    PlayFixed(once, in, 512);
    held.controls.frequency = nan;
    once.controls.frequency = 0.5f;
    if (!SameBits(PlayFixed(held, in, 256), PlayFixed(once, in, 256))) {
      Fail("a frequency port held at NaN does not play as one move to the centre");
    }
  }

  // Reset: on its rise, centre and resonance 0, the range stays; held high
  // it does not act again; the ports keep their values, so the effect stays
  // reset until the host moves a knob.
  {
    Instance pressed(44100.0), straight(44100.0);
    pressed.controls = {0.2f, 0.9f, 1.0f, 0.0f};
    straight.controls = {0.2f, 0.9f, 1.0f, 0.0f};
    PlayFixed(pressed, in, 1024);
    PlayFixed(straight, in, 1024);
    pressed.controls.reset = 1.0f;                 // press (the knob ports stay)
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
    Instance instance(44100.0);
    instance.controls = e.controls;
    PlayFixed(instance, Noise(64, 1), 64);
    if (instance.lowEdge != e.low || instance.highEdge != e.high) {
      Fail(Format("knob %g%s shows %g Hz to %g Hz, not %g Hz to %g Hz",
                  static_cast<double>(e.controls.frequency),
                  e.controls.extended > 0 ? " extended" : "", static_cast<double>(instance.lowEdge),
                  static_cast<double>(instance.highEdge), static_cast<double>(e.low),
                  static_cast<double>(e.high)));
    }
  }

  // Unconnected control ports (which LV2 hosts must not leave, but may)
  // play their defaults; unconnected audio outputs are not written.
  {
    Instance bare(44100.0), defaults(44100.0);
    for (uint32_t port = FrequencyPort; port < PortCount; ++port) {
      bare.Connect(port, nullptr);
    }
    if (!SameBits(PlayFixed(bare, in, 512), PlayFixed(defaults, in, 512))) {
      Fail("unconnected control ports do not play the defaults");
    }
    GuardedBuffer il(64), ir(64);
    bare.Audio(il.data(), ir.data(), nullptr, nullptr);
    bare.Run(64);
  }
  EndCheck("5 control values",
           Format("%d out-of-range, NaN, infinite and subnormal values play as what they stand "
                  "for; held NaN is one move; Reset on its rise only; %zu edge readings; "
                  "unconnected ports play the defaults",
                  compared, std::size(edges)));
}

// 6 input: finite output for finite input; after NaN or Inf the channel
// plays again from the next run on, and the other channel is unaffected; no
// subnormal output after loud noise.
void CheckInput() {
  const float bad[] = {std::numeric_limits<float>::quiet_NaN(),
                       std::numeric_limits<float>::infinity(),
                       -std::numeric_limits<float>::infinity()};
  int cases = 0;
  for (float value : bad) {
    for (int channel = 0; channel < 2; ++channel) {
      Stereo in = Noise(4096, 41);
      Stereo clean = in;
      (channel == 0 ? in.left : in.right)[100] = value;
      Instance hit(44100.0), calm(44100.0);
      hit.controls.frequency = calm.controls.frequency = 0.3f;
      hit.controls.resonance = calm.controls.resonance = 1.0f;
      const Stereo a = PlayFixed(hit, in, 512);
      const Stereo b = PlayFixed(calm, clean, 512);
      const std::vector<float>& struck = channel == 0 ? a.left : a.right;
      if (!SameBits(channel == 0 ? a.right : a.left, channel == 0 ? b.right : b.left)) {
        Fail("a non-finite sample on one channel changes the other");
      }
      if (!std::all_of(struck.begin() + 512, struck.end(),
                       [](float x) { return std::isfinite(x); })) {
        Fail(Format("the channel is not finite again from the run after %g",
                    static_cast<double>(value)));
      }
      ++cases;
    }
  }
  // Loud noise, then silence: no subnormal output.
  Stereo in = Noise(44100, 43, 1.0f);
  in.left.resize(44100 * 6, 0.0f);
  in.right.resize(44100 * 6, 0.0f);
  Instance instance(44100.0);
  instance.controls = {0.1f, 1.0f, 0.0f, 0.0f};
  const Stereo out = PlayFixed(instance, in, 1024);
  size_t subnormal = 0;
  for (const auto* v : {&out.left, &out.right}) {
    subnormal += static_cast<size_t>(std::count_if(v->begin(), v->end(), [](float x) {
      return x != 0.0f && std::fpclassify(x) == FP_SUBNORMAL;
    }));
  }
  if (subnormal > 0) {
    Fail(Format("%zu subnormal samples after loud noise", subnormal));
  }
  EndCheck("6 input", Format("%d NaN/Inf cases: finite again the run after, the other channel "
                             "untouched; %zu subnormal samples in 5 s after loud noise",
                             cases, subnormal));
}

// 7 invariants: mono stays mono; one channel alone leaves the other as
// silence does; fresh instances are identical.
void CheckInvariants() {
  Stereo mono = Noise(20000, 51);
  mono.right = mono.left;
  Instance a(48000.0), b(48000.0), c(48000.0);
  for (Instance* i : {&a, &b, &c}) {
    i->controls = {0.35f, 0.7f, 0.0f, 0.0f};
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
  Stereo silence{std::vector<float>(20000), std::vector<float>(20000)};
  Instance d(48000.0);
  d.controls = c.controls;
  const Stereo left = PlayFixed(c, oneSide, 777);
  const Stereo quiet = PlayFixed(d, silence, 777);
  if (!SameBits(left.right, quiet.right)) {
    Fail("a signal on the left changes the right channel's output");
  }
  EndCheck("7 invariants", Format("mono stays mono; fresh instances identical; the silent side "
                                  "plays as silence does (peak %.2g)",
                                  static_cast<double>(Peak(quiet.right))));
}

// 8 real-time safety: no allocation, release or lock in connect_port or run
// over all the checks above.
void CheckRealtime() {
  if (!RealtimeWatch::Available()) {
    Row("8 real-time safety", true, Format("skip: %s", RealtimeWatch::Method()));
    --g_passed;
    return;
  }
  std::string names;
  const uint64_t forbidden = RealtimeWatch::ForbiddenCalls(&names);
  if (forbidden > 0) {
    Fail(Format("%llu forbidden calls in connect_port or run: %s",
                static_cast<unsigned long long>(forbidden), names.c_str()));
  }
  EndCheck("8 real-time safety",
           Format("0 allocations, releases or locks in %llu run calls and their connect_port "
                  "calls; %s",
                  static_cast<unsigned long long>(g_runs), RealtimeWatch::Method()));
}

// --- render: an automated session, for the moves test ------------------------
int Render(const char* inPath, const char* outPath, uint32_t block, const char* automationPath) {
  SF_INFO info{};
  SNDFILE* in = sf_open(inPath, SFM_READ, &info);
  if (in == nullptr || info.channels != 2) {
    std::fprintf(stderr, "orva_lv2_battery: need a stereo file: %s\n", inPath);
    return 2;
  }
  std::vector<float> interleaved(static_cast<size_t>(info.frames * 2));
  sf_readf_float(in, interleaved.data(), info.frames);
  sf_close(in);
  const size_t frames = static_cast<size_t>(info.frames);

  // orva-host's automation format: time (frames with f, or seconds),
  // control, value. Each change applies at the start of the run at its frame.
  struct Change {
    size_t frame;
    std::string control;
    float value;
  };
  std::vector<Change> changes;
  if (automationPath != nullptr) {
    std::ifstream file(automationPath);
    std::string line;
    while (std::getline(file, line)) {
      line = line.substr(0, line.find('#'));
      std::istringstream fields(line);
      std::string time, control;
      float value = 0.0f;
      if (!(fields >> time >> control >> value)) {
        continue;
      }
      size_t frame = 0;
      if (!time.empty() && time.back() == 'f') {
        frame = std::stoull(time.substr(0, time.size() - 1));
      } else {
        frame = static_cast<size_t>(std::llround(std::stod(time) * info.samplerate));
      }
      changes.push_back({frame, control, value});
    }
  }

  Instance instance(static_cast<double>(info.samplerate));
  GuardedBuffer il(block), ir(block), ol(block), orr(block);
  std::vector<float> out(frames * 2);
  size_t next = 0;
  for (size_t done = 0; done < frames;) {
    instance.controls.reset = 0.0f;  // a press lasts one run, as a button's does
    while (next < changes.size() && changes[next].frame <= done) {
      const Change& c = changes[next++];
      if (c.control == "Frequency") {
        instance.controls.frequency = c.value;
      } else if (c.control == "Resonance") {
        instance.controls.resonance = c.value;
      } else if (c.control == "Extended") {
        instance.controls.extended = c.value;
      } else if (c.control == "Reset") {
        instance.controls.reset = c.value;
      }
    }
    size_t n = std::min<size_t>(block, frames - done);
    if (next < changes.size() && changes[next].frame < done + n) {
      n = changes[next].frame - done;  // the next change starts a run
    }
    // Each run's buffers end at a guard page, whatever its length.
    float* const l = il.data() + (block - n);
    float* const r = ir.data() + (block - n);
    for (size_t i = 0; i < n; ++i) {
      l[i] = interleaved[2 * (done + i)];
      r[i] = interleaved[2 * (done + i) + 1];
    }
    instance.Audio(l, r, ol.data() + (block - n), orr.data() + (block - n));
    instance.Run(static_cast<uint32_t>(n));
    for (size_t i = 0; i < n; ++i) {
      out[2 * (done + i)] = ol.data()[block - n + i];
      out[2 * (done + i) + 1] = orr.data()[block - n + i];
    }
    done += n;
  }
  SF_INFO outInfo{};
  outInfo.channels = 2;
  outInfo.samplerate = info.samplerate;
  outInfo.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
  SNDFILE* file = sf_open(outPath, SFM_WRITE, &outInfo);
  if (file == nullptr) {
    std::fprintf(stderr, "orva_lv2_battery: cannot write %s\n", outPath);
    return 2;
  }
  sf_writef_float(file, out.data(), static_cast<sf_count_t>(frames));
  sf_close(file);
  std::string names;
  if (RealtimeWatch::ForbiddenCalls(&names) > 0) {
    std::fprintf(stderr, "orva_lv2_battery: forbidden calls in run: %s\n", names.c_str());
    return 1;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr,
                 "usage: orva_lv2_battery PLUGIN.so URI [render IN OUT --block N "
                 "[--automation FILE]]\n");
    return 2;
  }
  for (int fault : {SIGSEGV, SIGBUS, SIGFPE, SIGILL}) {
    ::signal(fault, OnCrash);
  }
  void* library = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) {
    std::fprintf(stderr, "orva_lv2_battery: %s\n", dlerror());
    return 2;
  }
  RealtimeWatch::Install();
  using Entry = const LV2_Descriptor* (*)(uint32_t);
  auto entry = reinterpret_cast<Entry>(dlsym(library, "lv2_descriptor"));
  g_uri = argv[2];
  g_descriptor = entry != nullptr ? entry(0) : nullptr;
  if (g_descriptor == nullptr) {
    std::fprintf(stderr, "orva_lv2_battery: no lv2_descriptor(0) in %s\n", argv[1]);
    return 1;
  }

  if (argc >= 6 && std::strcmp(argv[3], "render") == 0) {
    uint32_t block = 512;
    const char* automation = nullptr;
    for (int i = 6; i + 1 < argc; i += 2) {
      if (std::strcmp(argv[i], "--block") == 0) {
        block = static_cast<uint32_t>(std::max(1, std::atoi(argv[i + 1])));
      } else if (std::strcmp(argv[i], "--automation") == 0) {
        automation = argv[i + 1];
      }
    }
    return Render(argv[4], argv[5], block, automation);
  }

  RealtimeWatch::Reset();
  std::printf("%-22s %-8s %-7s %s\n%-22s %-8s %-7s %s\n", "check", "build", "result", "key figure",
              "-----", "-----", "------", "----------");
  std::string only = argc >= 5 && std::strcmp(argv[3], "--only") == 0 ? argv[4] : "";
  auto selected = [&only](int check) {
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
  if (selected(1)) CheckDescriptor(library);
  if (selected(2)) CheckLifecycle();
  if (selected(3)) CheckBlockSizes();
  if (selected(4)) CheckSampleRates();
  if (selected(5)) CheckControlValues();
  if (selected(6)) CheckInput();
  if (selected(7)) CheckInvariants();
  if (selected(8)) CheckRealtime();
  std::printf("%d passed, %d failed\n", g_passed, g_failed);
  return g_failed == 0 ? 0 : 1;
}
