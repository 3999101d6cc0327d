// SPDX-License-Identifier: MIT
// Check 1, the binary, and check 2, the effect's life cycle.
#include <atomic>
#include <memory>

#include "binary_file.h"
#include "checks.h"
#include "platform.h"
#include "realtime_watch.h"
#include "runner.h"
#include "support.h"

using Runner::Expect;
using Runner::Format;
using namespace Support;

namespace Checks {

void Binary() {
  Runner::BeginCheck(1, "binary");
#if defined(_WIN32)
  const bool windows = true;
#else
  const bool windows = false;
#endif
  const BinaryFile::Summary file = BinaryFile::Read(Host::PluginPath());
  Expect(file.readable && file.x86_64, "binary", "the binary is a 64-bit x86 image", "%s %s",
         file.format.c_str(), file.error.c_str());
  std::string exports, libraries;
  for (const std::string& e : file.exports) {
    exports += (exports.empty() ? "" : " ") + e;
  }
  Expect(file.exports.size() == 1 && file.exports[0] == "DllGetClassObject", "binary",
         "the only export is DllGetClassObject", "exports: %s", exports.c_str());
  for (const std::string& l : file.libraries) {
    libraries += (libraries.empty() ? "" : " ") + l;
    Expect(BinaryFile::IsSystemLibrary(l, windows), "binary",
           "every library it needs is a system library", "needs %s", l.c_str());
  }

  // Wrong identifiers: every byte of either one changed, the two swapped, and
  // null. The answer is CLASS_E_CLASSNOTAVAILABLE and the out pointer keeps
  // the host's value.
  int declined = 0;
  void* const sentinel = reinterpret_cast<void*>(static_cast<uintptr_t>(0x5EA1ED00u));
  auto expectDeclined = [&](const Host::Guid* classId, const Host::Guid* interfaceId,
                            const char* caseName, const std::string& what) {
    void* out = sentinel;
    const int32_t status = Host::GetClassObject(classId, interfaceId, &out);
    if (Expect(status == Host::StatusClassNotAvailable && out == sentinel, "identifiers", caseName,
               "%s: status 0x%08x, out pointer %p", what.c_str(), static_cast<unsigned>(status),
               out)) {
      ++declined;
    }
  };
  for (int byte = 0; byte < 16; ++byte) {
    for (const uint8_t flip : {uint8_t{0x01}, uint8_t{0x80}}) {
      Host::Guid wrong = Host::PluginClass;
      reinterpret_cast<uint8_t*>(&wrong)[byte] ^= flip;
      expectDeclined(&wrong, &Host::SoundEffectInterface,
                     "a wrong class identifier is declined and the out pointer left alone",
                     Format("class byte %d ^ 0x%02x", byte, flip));
      wrong = Host::SoundEffectInterface;
      reinterpret_cast<uint8_t*>(&wrong)[byte] ^= flip;
      expectDeclined(&Host::PluginClass, &wrong,
                     "a wrong interface identifier is declined and the out pointer left alone",
                     Format("interface byte %d ^ 0x%02x", byte, flip));
    }
  }
  expectDeclined(&Host::SoundEffectInterface, &Host::PluginClass,
                 "swapped or null identifiers are declined and the out pointer left alone",
                 "swapped");
  expectDeclined(nullptr, &Host::SoundEffectInterface,
                 "swapped or null identifiers are declined and the out pointer left alone",
                 "null class");
  expectDeclined(&Host::PluginClass, nullptr,
                 "swapped or null identifiers are declined and the out pointer left alone",
                 "null interface");

  void* first = nullptr;
  void* second = nullptr;
  Expect(Host::GetClassObject(&Host::PluginClass, &Host::SoundEffectInterface, &first) ==
                 Host::StatusOk &&
             first != nullptr &&
             Host::GetClassObject(&Host::PluginClass, &Host::SoundEffectInterface, &second) ==
                 Host::StatusOk &&
             second != nullptr && second != first,
         "identifiers", "the right pair answers 0 and a new effect every time");
  for (void* object : {first, second}) {
    if (object != nullptr) {
      // Slot 3 with the flag to free: what the host's Release ends in.
      const auto* table = *static_cast<void* const* const*>(object);
      auto destroy =
          reinterpret_cast<void* (*)(void*, uint32_t)>(table[Host::SlotDeletingDestructor]);
      BatteryPlatform::SetCurrentCall("slot 3");
      Expect(destroy(object, 1u) == object, "identifiers",
             "slot 3 destroys the effect and answers its address");
      BatteryPlatform::SetCurrentCall(nullptr);
    }
  }
  Expect(Host::GetClassObject(&Host::PluginClass, &Host::SoundEffectInterface, nullptr) !=
             Host::StatusOk,
         "identifiers", "the right pair with a null out pointer answers an error");

  Runner::EndCheck(Format("exports %s; needs %s; %d wrong identifiers declined", exports.c_str(),
                          libraries.c_str(), declined));
}

namespace {

// One instance's stream for the concurrency part of check 2: settings,
// resets and block sizes all drawn from the stream's own seed, so the same
// number of blocks can be replayed exactly.
struct Stream {
  // Picks the seed (1000 + index) and the sample rate (index % 4). Streams 1 and 5 both run at
  // 48000 Hz but draw different numbers.
  int index = 0;
  double seconds = 0.0;  // run until this much time has passed...
  long maxBlocks = -1;   // ...or exactly this many blocks
  // Written by the timed run and passed to the replay as its maxBlocks.
  long blocks = 0;
  // Folds in every output block in order, so two runs can be compared without keeping their audio.
  uint64_t hash = HashStart;
  bool finite = true;
  bool created = false;
};

void RunStream(void* argument) {
  Stream& s = *static_cast<Stream*>(argument);
  static const int32_t rates[] = {44100, 48000, 96000, 22050};
  Random random(1000u + static_cast<uint64_t>(s.index));
  Host::Effect effect(rates[s.index % 4]);
  s.created = effect.Valid();
  if (!s.created) {
    return;
  }
  Samples block(2 * 2048);
  const double start = BatteryPlatform::NowSeconds();
  const double deadline = start + s.seconds;
  double played = 0.0;  // seconds of audio
  for (long b = 0; s.maxBlocks < 0 ? BatteryPlatform::NowSeconds() < deadline : b < s.maxBlocks;
       ++b) {
    if (b % 16 == 0) {
      Setting setting;
      setting.frequency = static_cast<float>(random.Unit());
      setting.resonance = static_cast<float>(random.Unit());
      setting.extended = random.Between(0, 1);
      Apply(effect, setting);
    }
    if (b % 97 == 50) {
      effect.PressReset();
    }
    const int32_t frames = random.Between(1, 2048);
    for (int32_t i = 0; i < 2 * frames; ++i) {
      block[static_cast<size_t>(i)] = 0.5f * random.Signed();
    }
    effect.ProcessBlock(block.data(), frames);
    s.finite = s.finite && AllFinite(block.data(), 2 * static_cast<size_t>(frames));
    s.hash = Hash(s.hash, block.data(), 2 * static_cast<size_t>(frames));
    s.blocks = b + 1;
    // The concurrent run plays at twenty times real time, not flat out: the
    // threads still overlap all the time, and the replay alone stays short
    // on any build.
    played += static_cast<double>(frames) / rates[s.index % 4];
    if (s.maxBlocks < 0 && played > 20.0 * (BatteryPlatform::NowSeconds() - start)) {
      BatteryPlatform::SleepMilliseconds(1);
    }
  }
}

}  // namespace

void Lifecycle() {
  Runner::BeginCheck(2, "lifecycle");
  const bool watched = RealtimeWatch::Available();

  // (1,000 cycles of create, Load, process, Dispose giving back every
  // allocation are the battery body's lifecycle row.)
  // Dispose without any processing, with and without Load, and slot 3 alone.
  const int64_t beforeIdle = RealtimeWatch::Outstanding();
  { Host::Effect loaded(44100); }
  { Host::Effect neverLoaded(44100, false); }
  {
    Host::Effect changed(44100);
    changed.Set(Host::Frequency, 0.2f);
    changed.PressReset();
  }
  {
    Host::Effect destroyed(44100);
    void* object = destroyed.Object();
    Expect(destroyed.DeletingDestructor(1u) == object, "lifecycle",
           "slot 3 destroys an effect that never played and answers its address");
  }
  if (watched) {
    const int64_t idleLeft = RealtimeWatch::Outstanding() - beforeIdle;
    Expect(idleLeft == 0, "leak", "an effect disposed without processing gives back its memory",
           "%lld allocations not freed", static_cast<long long>(idleLeft));
  }

  // Processing before any ParameterChanged from the host plays exactly like
  // an effect that was told the defaults explicitly.
  for (const int32_t rate : {44100, 48000}) {
    Host::Effect untouched(rate);
    Host::Effect told(rate);
    told.Set(Host::Frequency, 0.5f);
    told.Set(Host::Resonance, 0.0f);
    told.SetInt(Host::Extended, 0);
    told.SetInt(Host::Reset, 0);
    Samples a = Noise(3000, 11), b = Noise(3000, 11);
    ProcessInBlocks(untouched, a, 1000);
    ProcessInBlocks(told, b, 1000);
    Expect(AllFinite(a) && SameBits(a, b), "lifecycle",
           "processing before any ParameterChanged plays the defaults",
           "at %d Hz, first difference at sample %ld", rate, FirstDifference(a, b));
  }

  // Eight instances on eight threads at once, each then replayed alone.
  const double seconds = 3.0 * Runner::Settings().durationScale;
  Stream streams[8];
  {
    std::unique_ptr<BatteryPlatform::Thread> threads[8];
    for (int i = 0; i < 8; ++i) {
      streams[i].index = i;
      streams[i].seconds = seconds;
      threads[i] = std::make_unique<BatteryPlatform::Thread>(&RunStream, &streams[i]);
    }
  }
  long totalBlocks = 0;
  for (int i = 0; i < 8; ++i) {
    // Alone, but on a thread of its own like the concurrent run: under Wine
    // the main thread's x87 control word differs from other threads'.
    Stream alone;
    alone.index = i;
    alone.maxBlocks = streams[i].blocks;
    BatteryPlatform::Thread(&RunStream, &alone).Join();
    totalBlocks += streams[i].blocks;
    Expect(streams[i].created && streams[i].finite && streams[i].blocks > 0, "lifecycle",
           "eight instances play at once on eight threads", "instance %d: %ld blocks", i,
           streams[i].blocks);
    Expect(alone.hash == streams[i].hash, "shared state",
           "each of eight concurrent instances plays exactly as it does alone",
           "instance %d differs over %ld blocks", i, streams[i].blocks);
  }

  Runner::EndCheck(
      Format("disposed unplayed, %s; the defaults before any ParameterChanged; 8 threads x %.1f s "
             "(%ld blocks) identical to alone",
             watched ? "0 left" : "leaks left to the sanitizer or valgrind", seconds, totalBlocks));
}

}  // namespace Checks
