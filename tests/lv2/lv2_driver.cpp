// SPDX-License-Identifier: MIT
// The battery's LV2 driver (tests/battery/driver.h): the LV2 shared object
// reached through its only export, lv2_descriptor, as an LV2 host reaches
// it, and the battery's main for it:
//
//   orva_lv2_battery PLUGIN.so URI [--only N,N...]
//   orva_lv2_battery PLUGIN.so URI render IN OUT --block N [--automation FILE]
//
// (see tests/battery/battery_body.h for what they do). LV2 has no control
// offsets: a control port is read once per run, so a change acts at the
// start of the run it is set before; the port keeps its value (a held
// value). The control ports are connected once, to the instance's own
// floats; the audio ports before every run, as hosts do. LV2 puts
// connect_port and run in the audio class: both are watched as audio-thread
// calls.
#include <lv2/core/lv2.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "battery_body.h"

namespace {

using Battery::Control;
using Battery::PluginCall;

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

using Entry = const LV2_Descriptor* (*)(uint32_t);

class Lv2Instance final : public Battery::Instance {
 public:
  Lv2Instance(const LV2_Descriptor* descriptor, LV2_Handle handle)
      : descriptor_(descriptor), handle_(handle) {
    Connect(FrequencyPort, &ports_[0]);
    Connect(ResonancePort, &ports_[1]);
    Connect(ExtendedPort, &ports_[2]);
    Connect(ResetPort, &ports_[3]);
    Connect(LowEdgePort, &lowEdge_);
    Connect(HighEdgePort, &highEdge_);
  }
  ~Lv2Instance() override {
    if (active_) {
      Deactivate();
    }
    PluginCall call("lv2 cleanup", false);
    descriptor_->cleanup(handle_);
  }
  Lv2Instance(const Lv2Instance&) = delete;
  Lv2Instance& operator=(const Lv2Instance&) = delete;

  bool Activate() override {
    if (descriptor_->activate != nullptr) {
      PluginCall call("lv2 activate", false);
      descriptor_->activate(handle_);
    }
    active_ = true;
    return true;
  }
  void Deactivate() override {
    if (descriptor_->deactivate != nullptr) {
      PluginCall call("lv2 deactivate", false);
      descriptor_->deactivate(handle_);
    }
    active_ = false;
  }
  bool Reset() override { return false; }  // LV2 has no reset but activate
  void SetControl(Control control, float value, uint32_t /*frame*/) override {
    ports_[static_cast<uint32_t>(control)] = value;
  }
  bool Run(const float* inLeft, const float* inRight, float* outLeft, float* outRight,
           uint32_t frames) override {
    Connect(InLeft, const_cast<float*>(inLeft));
    Connect(InRight, const_cast<float*>(inRight));
    Connect(OutLeft, outLeft);
    Connect(OutRight, outRight);
    PluginCall call("lv2 run", true);
    descriptor_->run(handle_, frames);
    return true;
  }
  float EdgeHz(Battery::Edge edge) override {
    return edge == Battery::Edge::Low ? lowEdge_ : highEdge_;
  }
  uint32_t OutputChanges(Battery::OutputChange*, uint32_t) override { return 0; }
  int64_t SaveState(uint8_t*, uint32_t) override { return -1; }
  bool LoadState(const uint8_t*, uint32_t) override { return false; }

  void Connect(uint32_t port, void* data) {
    PluginCall call("lv2 connect_port", true);
    descriptor_->connect_port(handle_, port, data);
  }

 private:
  const LV2_Descriptor* descriptor_;
  LV2_Handle handle_;
  bool active_ = false;
  // Frequency, Resonance, Extended, Reset at their defaults.
  float ports_[4] = {0.5f, 0.0f, 0.0f, 0.0f};
  float lowEdge_ = std::numeric_limits<float>::quiet_NaN();
  float highEdge_ = std::numeric_limits<float>::quiet_NaN();
};

class Lv2Driver final : public Battery::Driver {
 public:
  bool Open(const char* path) override {
    void* binary = BatteryPlatform::LoadBinary(path);
    if (binary == nullptr) {
      error_ = BatteryPlatform::LoadError();
      return false;
    }
    entry_ = reinterpret_cast<Entry>(BatteryPlatform::FindSymbol(binary, "lv2_descriptor"));
    if (entry_ == nullptr) {
      error_ = std::string("no lv2_descriptor in ") + path;
      return false;
    }
    descriptor_ = Descriptor(0);
    if (descriptor_ == nullptr) {
      error_ = std::string("no lv2_descriptor(0) in ") + path;
      return false;
    }
    return true;
  }

  bool Describe(Battery::Description* out) override {
    out->format = "LV2";
    if (descriptor_->URI == nullptr || descriptor_->instantiate == nullptr ||
        descriptor_->connect_port == nullptr || descriptor_->run == nullptr ||
        descriptor_->cleanup == nullptr) {
      error_ = "a required function is missing";
      return false;
    }
    std::snprintf(out->identifier, sizeof out->identifier, "%s", descriptor_->URI);
    uint32_t count = 0;
    while (count < 64 && Descriptor(count) != nullptr) {
      ++count;
    }
    out->pluginCount = count;
    out->unknownRefused = true;
    for (uint32_t index : {count, 1000u, UINT32_MAX}) {
      out->unknownRefused = out->unknownRefused && Descriptor(index) == nullptr;
    }
    const void* extension = nullptr;
    if (descriptor_->extension_data != nullptr) {
      PluginCall call("lv2 extension_data", false);
      extension = descriptor_->extension_data("urn:x");
    }
    std::snprintf(out->notes, sizeof out->notes, "%s",
                  descriptor_->extension_data != nullptr && extension == nullptr
                      ? "no extension data"
                      : "extension data");
    out->controlsAtOffsets = false;
    out->extendedOnAbove = 0.0f;  // LV2's toggled ports: above 0 is on
    return true;
  }

  Battery::Instance* Create(double rate, uint32_t /*maxFrames*/) override {
    LV2_Handle handle = nullptr;
    {
      PluginCall call("lv2 instantiate", false);
      handle = descriptor_->instantiate(descriptor_, rate, "/nonexistent/", features_);
    }
    if (handle == nullptr) {
      error_ = "instantiate refused";
      return nullptr;
    }
    auto* instance = new Lv2Instance(descriptor_, handle);
    instance->Activate();
    return instance;
  }

  void Destroy(Battery::Instance* instance) override { delete instance; }
  const char* LastError() const override { return error_.c_str(); }

 private:
  const LV2_Descriptor* Descriptor(uint32_t index) {
    PluginCall call("lv2_descriptor", false);
    return entry_(index);
  }

  Entry entry_ = nullptr;
  const LV2_Descriptor* descriptor_ = nullptr;
  const LV2_Feature* features_[1] = {nullptr};
  std::string error_;
};

// Unconnected control ports (which LV2 hosts must not leave, but may) play
// their defaults; unconnected audio outputs are not written.
std::string UnconnectedPorts() {
  using namespace Battery;
  const Stereo in = Noise(8192, 31);
  Player bare(44100.0), defaults(44100.0);
  auto* instance = static_cast<Lv2Instance*>(bare.instance());
  for (uint32_t port = FrequencyPort; port < PortCount; ++port) {
    instance->Connect(port, nullptr);
  }
  if (!SameBits(PlayFixed(bare, in, 512), PlayFixed(defaults, in, 512))) {
    Fail("unconnected control ports do not play the defaults");
  }
  BatteryPlatform::GuardedBuffer il(64), ir(64);
  bare.Run(il.data(), ir.data(), nullptr, nullptr, 64);
  return "unconnected ports play the defaults";
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr,
                 "usage: orva_lv2_battery PLUGIN.so URI [--only N,N...]\n"
                 "       orva_lv2_battery PLUGIN.so URI render IN OUT --block N "
                 "[--automation FILE]\n");
    return 2;
  }
  Battery::Options options;
  options.identifierLabel = "URI";
  options.expectedIdentifier = argv[2];
  options.audioCalls = "run calls and their connect_port calls";
  options.controlValuesExtra = UnconnectedPorts;
  Lv2Driver driver;
  return Battery::Main(driver, "orva_lv2_battery", argv[1],
                       std::vector<std::string>(argv + 3, argv + argc), options);
}
