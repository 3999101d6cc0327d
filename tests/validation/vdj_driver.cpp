// SPDX-License-Identifier: MIT
// The battery's VirtualDJ driver (tests/battery/driver.h): the plug-in binary
// reached through DllGetClassObject and its slot table (host.h), as
// VirtualDJ reaches it, and the battery's main for it:
//
//   orva_vdj_battery PLUGIN [--only N,N...]
//   orva_vdj_battery PLUGIN render IN OUT --block N [--automation FILE]
//
// (see tests/battery/battery_body.h for what they do). The host writes a
// control's variable and reports it with ParameterChanged before the next
// block; the switch and the button are whole numbers, written as 1 for a
// value above 0 and 0 otherwise (NaN too). A block is interleaved stereo
// processed in place: the driver interleaves each run into a buffer whose
// last sample lies against a no-access page, and copies the result out. The
// host sets any whole rate it likes (nothing is refused: the rate is a
// member the host writes), so the rates no host can mean are left to
// orva_validate's sample-rate check, and the host may change the rate
// between blocks; the edges are the band the status text shows. VirtualDJ
// has no activation, reset, state, control offsets or output changes.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "battery_body.h"
#include "host.h"
#include "support.h"

namespace {

using Battery::Control;

std::string Hex(const Host::Guid& g) {
  char text[40];
  std::snprintf(text, sizeof text, "%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X", g.data1,
                g.data2, g.data3, g.data4[0], g.data4[1], g.data4[2], g.data4[3], g.data4[4],
                g.data4[5], g.data4[6], g.data4[7]);
  return text;
}

// The rate as the host's whole-number member holds it.
int32_t WholeRate(double rate) {
  if (!(rate >= 1.0)) {
    return rate <= -1.0 ? -44100 : 0;
  }
  return rate >= 2147483647.0 ? 2147483647 : static_cast<int32_t>(std::llround(rate));
}

class VdjInstance final : public Battery::Instance {
 public:
  VdjInstance(int32_t rate, uint32_t maxFrames)
      : effect_(rate), block_(2 * static_cast<size_t>(maxFrames)), maxFrames_(maxFrames) {}
  bool Valid() const { return effect_.Valid(); }

  bool Activate() override { return false; }
  void Deactivate() override {}
  bool Reset() override { return false; }
  bool ChangeRate(double rate) override {
    effect_.SetSampleRate(WholeRate(rate));
    return true;
  }

  void SetControl(Control control, float value, uint32_t /*frame*/) override {
    pending_.push_back({control, value});
  }

  bool Run(const float* inLeft, const float* inRight, float* outLeft, float* outRight,
           uint32_t frames) override {
    for (const Pending& p : pending_) {
      const auto id = static_cast<int32_t>(p.control);
      if (p.control == Control::Frequency || p.control == Control::Resonance) {
        effect_.Set(id, p.value);
      } else {
        effect_.SetInt(id, p.value > 0.0f ? 1 : 0);
      }
    }
    pending_.clear();
    if (frames > maxFrames_) {
      return false;
    }
    // The run's samples at the end of the guarded buffer: one sample past
    // the block faults.
    float* const block = block_.data() + (block_.frames() - 2 * static_cast<size_t>(frames));
    for (uint32_t i = 0; i < frames; ++i) {
      block[2 * i] = inLeft[i];
      block[2 * i + 1] = inRight[i];
    }
    const int32_t status = effect_.ProcessBlock(block, static_cast<int32_t>(frames));
    for (uint32_t i = 0; i < frames; ++i) {
      outLeft[i] = block[2 * i];
      outRight[i] = block[2 * i + 1];
    }
    return status == Host::StatusOk;
  }

  float EdgeHz(Battery::Edge edge) override {
    double low = 0.0, high = 0.0;
    if (!Support::ParseStatus(effect_.StatusText(), &low, &high)) {
      return std::nanf("");
    }
    return static_cast<float>(edge == Battery::Edge::Low ? low : high);
  }

  uint32_t OutputChanges(Battery::OutputChange* /*out*/, uint32_t /*capacity*/) override {
    return 0;
  }
  int64_t SaveState(uint8_t* /*data*/, uint32_t /*capacity*/) override { return -1; }
  bool LoadState(const uint8_t* /*data*/, uint32_t /*size*/) override { return false; }

 private:
  struct Pending {
    Control control;
    float value;
  };
  Host::Effect effect_;
  BatteryPlatform::GuardedBuffer block_;
  uint32_t maxFrames_;
  std::vector<Pending> pending_;
};

class VdjDriver final : public Battery::Driver {
 public:
  bool Open(const char* path) override {
    if (!Host::LoadPlugin(path)) {
      error_ = std::string("cannot load ") + path + " or find DllGetClassObject";
      return false;
    }
    return true;
  }

  bool Describe(Battery::Description* out) override {
    out->format = format_;
    const Host::Guid wrongClass = {0x12345678u, 0x9ABCu, 0xDEF0u, {1, 2, 3, 4, 5, 6, 7, 8}};
    void* none = nullptr;
    out->unknownRefused =
        Host::GetClassObject(&wrongClass, &Host::SoundEffectInterface, &none) != Host::StatusOk &&
        none == nullptr;
    Host::Effect effect(44100);
    if (!effect.Valid()) {
      error_ = "DllGetClassObject gives no effect for the plug-in's class";
      return false;
    }
    out->pluginCount = 1;
    Host::InfoRecord info{};
    effect.Describe(&info);
    std::snprintf(out->name, sizeof out->name, "%s", info.name != nullptr ? info.name : "");
    std::snprintf(out->vendor, sizeof out->vendor, "%s", info.author != nullptr ? info.author : "");
    std::snprintf(out->identifier, sizeof out->identifier, "%s", Hex(Host::PluginClass).c_str());
    out->ratesRefused = false;
    out->activates = false;
    out->extendedOnAbove = 0.0f;
    const std::string notes =
        std::string("\"") + out->name + "\" by " + out->vendor + "; any whole rate is the host's";
    std::snprintf(out->notes, sizeof out->notes, "%s", notes.c_str());
    return true;
  }

  Battery::Instance* Create(double rate, uint32_t maxFrames) override {
    auto* instance = new VdjInstance(WholeRate(rate), maxFrames);
    if (!instance->Valid()) {
      delete instance;
      error_ = "DllGetClassObject gives no effect";
      return nullptr;
    }
    return instance;
  }

  void Destroy(Battery::Instance* instance) override { delete instance; }
  const char* LastError() const override { return error_.c_str(); }

  const char* format_ = "VDJ";

 private:
  std::string error_;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr,
                 "usage: orva_vdj_battery PLUGIN [--only N,N...]\n"
                 "       orva_vdj_battery PLUGIN render IN OUT --block N [--automation FILE]\n");
    return 2;
  }
  Battery::Options options;
  options.identifierLabel = "class";
  options.expectedIdentifier = "ED8A8D87-F4F9-4DCD-BD24-291412E93B60";
  options.audioCalls = "ProcessBlock calls";
  VdjDriver driver;
#if defined(_WIN32)
  driver.format_ = "VDJ-Win";
#endif
  return Battery::Main(driver, "orva_vdj_battery", argv[1],
                       std::vector<std::string>(argv + 2, argv + argc), options);
}
