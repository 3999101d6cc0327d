// SPDX-License-Identifier: MIT
// The battery's CLAP driver (tests/battery/driver.h) over the minimal CLAP
// host (clap_host.h), and the battery's main for it:
//
//   orva_clap_battery PLUGIN.clap [--only N,N...]
//   orva_clap_battery PLUGIN.clap render IN OUT --block N [--automation FILE]
//
// (see tests/battery/battery_body.h). Controls are CLAP_EVENT_PARAM_VALUE
// input events at their frames (CLAP has offsets); the edges are what the
// plug-in last sent as output events (read with get_value when the instance
// is made, as a host fills its display). Besides the body's rows, CLAP's
// own: the parameter texts, the state streams, params.flush and the audio
// ports.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "battery_body.h"
#include "clap_host.h"

namespace {

using Battery::Control;
using Battery::EndCheck;
using Battery::Fail;
using Battery::Format;
using ClapHost::ParamEvent;

// Connects the battery's Driver and Instance interfaces to a CLAP plug-in and adds three checks of
// its own. ClapDriver opens the shared g_library and makes ClapInstance objects, each owning one
// plug-in. An instance queues control changes, sends them with the next Run, and then reads the
// plug-in's output events back into the edges and into what a host would display. The library has
// to be open before a plug-in is created, and main closes it after Battery::Main returns.
constexpr const char* PluginId = "org.orva.filter";
// The two edges are values the plug-in sends out. Ids 0 to 3 are the controls, and Follow skips
// ids from 4 up, so the edges do not enter shows_ or edits_.
constexpr uint32_t LowEdgeId = 4;
constexpr uint32_t HighEdgeId = 5;

ClapHost::Library g_library;

class ClapInstance final : public Battery::Instance {
 public:
  // Takes ownership of plugin. An edge the plug-in does not answer for starts as NaN, which
  // compares equal to no frequency.
  ClapInstance(ClapHost::Plugin* plugin, double rate, uint32_t maxFrames)
      : plugin_(plugin), rate_(rate), maxFrames_(maxFrames) {
    // Together with the size test in SetControl this keeps push_back from allocating; clear() in
    // Run keeps the capacity.
    pending_.reserve(ClapHost::Plugin::InputCapacity);
    double value = 0.0;
    lowEdge_ = plugin_->ParamValue(LowEdgeId, &value) ? static_cast<float>(value) : kNaN;
    highEdge_ = plugin_->ParamValue(HighEdgeId, &value) ? static_cast<float>(value) : kNaN;
  }

  bool Activate() override { return plugin_->Activate(rate_, 1, maxFrames_); }
  void Deactivate() override { plugin_->Deactivate(); }
  bool Reset() override {
    plugin_->Reset();
    return true;
  }
  // Only queues the change for the next Run, up to InputCapacity entries, yet shows the value at
  // once, as a host displays its own edit without waiting for the plug-in.
  void SetControl(Control control, float value, uint32_t frame) override {
    if (pending_.size() < ClapHost::Plugin::InputCapacity) {
      pending_.push_back({static_cast<uint32_t>(control), frame, static_cast<double>(value)});
    }
    shows_[static_cast<uint32_t>(control)] = static_cast<double>(value);
  }

  // --- What the host shows ---------------------------------------------------
  // A CLAP host's controls follow its own changes, the plug-in's output
  // events and a value rescan (which reads every value again).
  bool SetFromHost(Control control, float value) override {
    const ParamEvent event{static_cast<uint32_t>(control), 0, static_cast<double>(value)};
    plugin_->Flush(&event, 1);
    shows_[static_cast<uint32_t>(control)] = static_cast<double>(value);
    // Comes after the host's own value, so that an output event sent in answer to the flush has
    // the last word.
    Follow();
    return true;
  }
  void MainThread() override {
    if (plugin_->ServeCallback()) {
      Follow();
    }
  }
  bool HostShows(Control control, double* value) override {
    *value = shows_[static_cast<uint32_t>(control)];
    return true;
  }
  bool HostGestures(Control control, uint32_t* gestures, uint32_t* outside) override {
    const Edits& e = edits_[static_cast<uint32_t>(control)];
    *gestures = e.gestures;
    *outside = e.outside;
    return true;
  }
  uint32_t TextRefreshes() override { return plugin_->counters().textRescans; }
  bool FrequencyText(float knob, char* text, uint32_t size) override {
    return plugin_->ValueToText(0, static_cast<double>(knob), text, size);
  }
  bool Run(const float* inLeft, const float* inRight, float* outLeft, float* outRight,
           uint32_t frames) override {
    // CLAP wants the input events in time order, inside the block.
    std::stable_sort(pending_.begin(), pending_.end(),
                     [](const ParamEvent& a, const ParamEvent& b) { return a.frame < b.frame; });
    // A frame past the block moves to its last one: 600 in a block of 512 becomes 511. Clamping
    // after sorting cannot upset the order, and the stable sort keeps changes at the same frame in
    // the order they were set.
    for (ParamEvent& e : pending_) {
      e.frame = frames == 0 ? 0 : std::min(e.frame, frames - 1);
    }
    const clap_process_status status =
        plugin_->Process(inLeft, inRight, outLeft, outRight, frames, pending_.data(),
                         static_cast<uint32_t>(pending_.size()));
    pending_.clear();
    Follow();
    // The last event for an edge in the list wins; an edge without an event keeps its earlier
    // value.
    for (const ParamEvent& e : plugin_->outputs()) {
      if (e.id == LowEdgeId) {
        lowEdge_ = static_cast<float>(e.value);
      } else if (e.id == HighEdgeId) {
        highEdge_ = static_cast<float>(e.value);
      }
    }
    return status != CLAP_PROCESS_ERROR;
  }
  float EdgeHz(Battery::Edge edge) override {
    return edge == Battery::Edge::Low ? lowEdge_ : highEdge_;
  }
  uint32_t OutputChanges(Battery::OutputChange* out, uint32_t capacity) override {
    const std::vector<ParamEvent>& sent = plugin_->outputs();
    for (uint32_t i = 0; i < std::min<size_t>(capacity, sent.size()); ++i) {
      out[i] = {sent[i].id, sent[i].frame, sent[i].value};
    }
    // The full number sent, even when capacity was smaller, so the caller can tell that entries
    // were left out.
    return static_cast<uint32_t>(sent.size());
  }
  int64_t SaveState(uint8_t* data, uint32_t capacity) override {
    std::vector<uint8_t> bytes;
    if (!plugin_->SaveState(&bytes)) {
      return -1;
    }
    // Copies at most capacity bytes but returns the full size, so a larger result means data holds
    // only part of the state; -1 is a refusal.
    std::memcpy(data, bytes.data(), std::min<size_t>(capacity, bytes.size()));
    return static_cast<int64_t>(bytes.size());
  }
  bool LoadState(const uint8_t* data, uint32_t size) override {
    return plugin_->LoadState(data, size);
  }

  ClapHost::Plugin& plugin() { return *plugin_; }

 private:
  static constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
  std::unique_ptr<ClapHost::Plugin> plugin_;
  double rate_;
  uint32_t maxFrames_;
  std::vector<ParamEvent> pending_;
  float lowEdge_;
  float highEdge_;

  // The gesture bookkeeping for one control: open between begin and end, valued once a value came
  // inside. gestures counts finished ones that carried a value, outside counts values sent with no
  // gesture open.
  struct Edits {
    bool open = false, valued = false;
    uint32_t gestures = 0, outside = 0;
  };
  // Takes in the last call's output events and the rescans asked for since.
  void Follow() {
    // Begin, value, value, end adds one to gestures; begin and end with nothing between add
    // nothing; a value on its own is shown and adds one to outside.
    for (const ClapHost::OutputEvent& e : plugin_->sequence()) {
      if (e.id >= 4) {
        continue;
      }
      Edits& edits = edits_[e.id];
      switch (e.kind) {
        case ClapHost::OutputEvent::GestureBegin:
          edits.open = true;
          edits.valued = false;
          break;
        case ClapHost::OutputEvent::Value:
          shows_[e.id] = e.value;
          if (edits.open) {
            edits.valued = true;
          } else {
            ++edits.outside;
          }
          break;
        case ClapHost::OutputEvent::GestureEnd:
          edits.gestures += edits.open && edits.valued ? 1u : 0u;
          edits.open = false;
          break;
      }
    }
    // Without this the next call would count the same events again.
    plugin_->ClearSequence();
    // A changed count means at least one rescan since the last look; one pass over all four
    // controls answers several requests. It comes after the events, so the value read back is the
    // one that stands.
    if (plugin_->counters().valueRescans != valueRescans_) {
      valueRescans_ = plugin_->counters().valueRescans;
      for (uint32_t c = 0; c < 4; ++c) {
        plugin_->ParamValue(c, &shows_[c]);
      }
    }
  }
  // Indexed by Control value, as is edits_; the size has to match the id limit and the loop in
  // Follow.
  double shows_[4] = {0.5, 0.0, 0.0, 0.0};  // the defaults
  Edits edits_[4];
  uint32_t valueRescans_ = 0;
};

// Open has to succeed before Describe or the create methods, which all use g_library. Failures are
// kept in error_ for LastError.
class ClapDriver final : public Battery::Driver {
 public:
  bool Open(const char* path) override { return g_library.Open(path, &error_); }

  bool Describe(Battery::Description* out) override {
#if defined(_WIN32)
    out->format = "CLAP-Win";
#else
    out->format = "CLAP";
#endif
    const clap_plugin_factory_t* factory = g_library.factory();
    {
      Battery::PluginCall call("clap factory.get_plugin_count", false);
      out->pluginCount = factory->get_plugin_count(factory);
    }
    const clap_plugin_descriptor_t* descriptor = nullptr;
    const clap_plugin_descriptor_t* past = nullptr;
    {
      Battery::PluginCall call("clap factory.get_plugin_descriptor", false);
      descriptor = factory->get_plugin_descriptor(factory, 0);
      // Valid indexes run from 0 to pluginCount - 1, so this one is the first past the end and has
      // to give nullptr.
      past = factory->get_plugin_descriptor(factory, out->pluginCount);
    }
    if (descriptor == nullptr || descriptor->id == nullptr) {
      error_ = "the factory describes no plug-in 0";
      return false;
    }
    std::snprintf(out->identifier, sizeof out->identifier, "%s", descriptor->id);
    std::snprintf(out->name, sizeof out->name, "%s",
                  descriptor->name != nullptr ? descriptor->name : "");
    std::snprintf(out->vendor, sizeof out->vendor, "%s",
                  descriptor->vendor != nullptr ? descriptor->vendor : "");
    // An index past the plug-ins, and ids it does not have, give nothing.
    std::string ignored;
    // The refusals are expected, so their messages go to ignored and leave error_ alone; a plug-in
    // made all the same is destroyed by its unique_ptr.
    std::unique_ptr<ClapHost::Plugin> unknown(
        ClapHost::Plugin::Create(g_library, "org.orva.filter.none", &ignored));
    std::unique_ptr<ClapHost::Plugin> empty(ClapHost::Plugin::Create(g_library, "", &ignored));
    out->unknownRefused = past == nullptr && unknown == nullptr && empty == nullptr;

    std::unique_ptr<ClapHost::Plugin> plugin(
        ClapHost::Plugin::Create(g_library, descriptor->id, &error_));
    if (plugin == nullptr) {
      return false;
    }
    const uint32_t count = std::min(plugin->ParamCount(), Battery::MaxParameters);
    out->parameterCount = count;
    for (uint32_t i = 0; i < count; ++i) {
      clap_param_info_t info{};
      Battery::Parameter& p = out->parameters[i];
      if (!plugin->ParamInfo(i, &info)) {
        // A placeholder name keeps the entry in the list, so the refusal shows up there and the
        // loop goes on.
        std::snprintf(p.name, sizeof p.name, "(get_info %u refused)", i);
        continue;
      }
      p.id = info.id;
      std::snprintf(p.name, sizeof p.name, "%s", info.name);
      p.minimum = info.min_value;
      p.maximum = info.max_value;
      p.defaultValue = info.default_value;
      p.readOnly = (info.flags & CLAP_PARAM_IS_READONLY) != 0;
      // A stepped range of 0 to 1 has 1 step; 0 stands for a continuous parameter.
      p.steps = (info.flags & CLAP_PARAM_IS_STEPPED) != 0
                    ? static_cast<int32_t>(std::lround(info.max_value - info.min_value))
                    : 0;
    }
    // Latency and tail as a host asks for them, active at 44100 Hz.
    if (plugin->Activate(44100.0, 1, 4096)) {
      // Both fields stay as they were if activation is refused; Describe does not fail for it.
      out->latency = plugin->Latency();
      out->tail = plugin->Tail();
      plugin->Deactivate();
    }
    out->hasState = plugin->state() != nullptr;
    out->controlsAtOffsets = true;
    out->hostView = true;
    // A switch is on from the middle of its range up (0.5 is on), as VST3
    // reads a one-step parameter.
    out->extendedOnAbove = std::nextafter(0.5f, 0.0f);
    std::snprintf(out->notes, sizeof out->notes, "CLAP %u.%u.%u", descriptor->clap_version.major,
                  descriptor->clap_version.minor, descriptor->clap_version.revision);
    return true;
  }

  Battery::Instance* Create(double rate, uint32_t maxFrames) override {
    ClapHost::Plugin* plugin = ClapHost::Plugin::Create(g_library, PluginId, &error_);
    if (plugin == nullptr) {
      return nullptr;
    }
    if (!plugin->Activate(rate, 1, maxFrames)) {
      error_ = "activate refused";
      // No ClapInstance owns the plug-in yet, so it is deleted by hand.
      delete plugin;
      return nullptr;
    }
    return new ClapInstance(plugin, rate, maxFrames);
  }

  // Made and initialised, never activated.
  Battery::Instance* CreateUnprepared(double rate) override {
    ClapHost::Plugin* plugin = ClapHost::Plugin::Create(g_library, PluginId, &error_);
    // The rate and the 4096 frames are only remembered, for a later Activate.
    return plugin != nullptr ? new ClapInstance(plugin, rate, 4096) : nullptr;
  }

  void Destroy(Battery::Instance* instance) override { delete instance; }
  const char* LastError() const override { return error_.c_str(); }

 private:
  std::string error_;
};

// The cast holds because ClapDriver makes no other kind of instance.
ClapHost::Plugin& Of(Battery::Player& player) {
  return static_cast<ClapInstance*>(player.instance())->plugin();
}

// value_to_text into a buffer of exactly `size` bytes that ends at a
// no-access page: a write past it faults.
bool GuardedText(ClapHost::Plugin& plugin, uint32_t id, double value, uint32_t size,
                 std::string* text) {
  // 256 floats are 1024 bytes, the most that size may be. With size 5 the buffer is the last 5
  // bytes before the fence.
  BatteryPlatform::GuardedBuffer page(256);
  char* end = reinterpret_cast<char*>(page.data() + page.frames());
  char* buffer = end - size;
  // Filled with a non-zero byte, so a terminator found later was written by the plug-in.
  std::memset(buffer, 'x', size);
  const bool ok = plugin.ValueToText(id, value, buffer, size);
  // Searches within size only; a strlen on an unterminated buffer would itself run into the fence.
  const void* zero = std::memchr(buffer, '\0', size);
  *text = zero != nullptr ? std::string(buffer) : std::string("(not terminated)");
  return ok && zero != nullptr;
}

// The texts a host shows: the Frequency knob's is the band in the range the
// switch holds (the VirtualDJ status line's without "Range "), the others
// their values.
void CheckParameterText() {
  Battery::Player player(44100.0);
  ClapHost::Plugin& plugin = Of(player);
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    bool extended;
    uint32_t id;
    double value;
    const char* text;
  };
  // The range in effect changes what id 0 shows: 0.5 is 20Hz - 20.0KHz normally and 4Hz - 22.0KHz
  // extended. NaN is expected to give the same text as 0.5.
  const Case cases[] = {
      {false, 0, 0.5, "20Hz - 20.0KHz"},
      {false, 0, 0.25, "20Hz - 3.1KHz"},
      {false, 0, nan, "20Hz - 20.0KHz"},
      {true, 0, 0.5, "4Hz - 22.0KHz"},
      {true, 0, 1.0, "22.0KHz - 22.0KHz"},
      {false, 1, 0.7, "70%"},
      {false, 2, 1.0, "On"},
      {false, 2, 0.0, "Off"},
      {false, 5, 3056.07, "3.1KHz"},
  };
  int shown = 0;
  for (const Case& c : cases) {
    if ((player.controls.extended > 0.5f) != c.extended) {
      player.controls.extended = c.extended ? 1.0f : 0.0f;
      // Changing the player's control is not enough: the plug-in learns of it by playing, so 64
      // frames of silence are run whenever a case needs the other range.
      Battery::PlayFixed(player, Battery::Silence(64), 64);
    }
    std::string text;
    const auto size = static_cast<uint32_t>(std::strlen(c.text) + 1);  // exactly enough
    if (!GuardedText(plugin, c.id, c.value, size, &text) || text != c.text) {
      Fail(Format("parameter %u at %g%s shows \"%s\", not \"%s\"", c.id, c.value,
                  c.extended ? " (extended)" : "", text.c_str(), c.text));
    }
    ++shown;
  }
  // Too small a buffer: cut short and terminated, or refused; never past it.
  std::string text;
  const bool ok = GuardedText(plugin, 0, 0.25, 5, &text);
  // A terminator has to be there even when the call refuses; 5 bytes leave room for 4 characters.
  if (text == "(not terminated)" || (ok && text.size() > 4)) {
    Fail(Format("into 5 bytes the band text is %s", text.c_str()));
  }
  if (GuardedText(plugin, 99, 0.5, 64, &text)) {
    Fail("an unknown parameter id gets a text");
  }
  EndCheck("parameter text",
           Format("%d texts (the band \"20Hz - 3.1KHz\" at 0.25, \"4Hz - 22.0KHz\" extended; "
                  "70%%, On/Off, edges) into buffers of their exact size against a guard page; "
                  "into 5 bytes \"%s\", terminated; an unknown id refused",
                  shown, text.c_str()));
}

// The state through the streams as hosts hand them: short reads and
// writes, a read that fails; the host's knobs told of a load.
void CheckStateStreams() {
  Battery::Player player(44100.0);
  ClapHost::Plugin& plugin = Of(player);
  player.controls = {0.3f, 0.7f, 1.0f, 0.0f};
  // Playing a signal passes the controls to the plug-in before the state is saved.
  Battery::PlayFixed(player, Battery::Noise(1024, 91), 512);
  std::vector<uint8_t> whole, pieces;
  plugin.SaveState(&whole);
  // 16 bytes in writes of at most 3 take at least six writes; the pieces have to add up to the
  // state saved in one go.
  if (!plugin.SaveState(&pieces, 3) || pieces != whole || whole.size() != 16) {
    Fail(Format("saved through writes of 3 bytes: %zu bytes, not the %zu of one write",
                pieces.size(), whole.size()));
  }
  Battery::Player other(44100.0);
  ClapHost::Plugin& target = Of(other);
  // Taken before the load, so that rescans asked for earlier do not count.
  const uint32_t rescansBefore = target.counters().rescans;
  if (!target.LoadState(whole.data(), whole.size(), 1)) {
    Fail("a state handed over one byte per read is refused");
  }
  double frequency = 0.0, resonance = 0.0, extended = 0.0;
  target.ParamValue(0, &frequency);
  target.ParamValue(1, &resonance);
  target.ParamValue(2, &extended);
  // Compared with the float values widened to double: 0.3f is about 0.300000012, so a plain 0.3
  // would not match.
  if (frequency != static_cast<double>(0.3f) || resonance != static_cast<double>(0.7f) ||
      extended != 1.0) {
    Fail(Format("after a load get_value shows %g, %g, %g", frequency, resonance, extended));
  }
  if (target.counters().rescans == rescansBefore ||
      (target.counters().rescanFlags & CLAP_PARAM_RESCAN_VALUES) == 0) {
    Fail("a load does not ask the host to rescan the parameter values");
  }
  // A read that fails half way: refused, nothing changed.
  std::vector<uint8_t> fresh(16);
  std::vector<uint8_t> other16 = whole;
  other16[8] = 0;  // another frequency
  // The state offered differs from the one held, so a partial load would show in the comparison
  // below.
  if (target.LoadState(other16.data(), other16.size(), 4, 8)) {
    Fail("a stream whose read fails is taken");
  }
  std::vector<uint8_t> after;
  target.SaveState(&after);
  if (after != whole) {
    Fail("a stream whose read fails changes the state");
  }
  EndCheck("state streams",
           "writes of 3 bytes save the same 16; reads of 1 byte load; a load asks the host to "
           "rescan the values; a read failing half way is refused and changes nothing");
}

// params.flush, inactive (main thread) and active (audio thread); get_value
// agrees with the output events; the audio ports.
void CheckFlushAndPorts() {
  std::string error;
  // Made directly and not activated, because the first flush has to reach an inactive plug-in.
  std::unique_ptr<ClapHost::Plugin> plugin(ClapHost::Plugin::Create(g_library, PluginId, &error));
  if (plugin == nullptr) {
    Fail(error);
    EndCheck("flush and ports", "");
    return;
  }
  // Each entry is id, frame, value: extended on, frequency at 0, resonance at 0.6.
  const ParamEvent settings[] = {{2, 0, 1.0}, {0, 0, 0.0}, {1, 0, 0.6}};
  plugin->Flush(settings, 3);
  double value = 0.0;
  const auto shows = [&plugin, &value](uint32_t id, double want) {
    return plugin->ParamValue(id, &value) && value == want;
  };
  // 0.6 went in as a double and is expected back rounded to float.
  if (!shows(0, 0.0) || !shows(1, static_cast<double>(0.6f)) || !shows(2, 1.0)) {
    Fail("values flushed while inactive do not show in get_value");
  }
  const auto sent = [&plugin](uint32_t id, double want) {
    for (const ParamEvent& e : plugin->outputs()) {
      if (e.id == id && e.value == want) return true;
    }
    return false;
  };
  // With extended on, 4 Hz is the bottom of the range, so frequency 0 puts both edges there. They
  // are checked twice, in the events sent and in get_value, which have to agree.
  if (!sent(LowEdgeId, 4.0) || !sent(HighEdgeId, 4.0) || !shows(LowEdgeId, 4.0) ||
      !shows(HighEdgeId, 4.0)) {
    Fail("a flush to a closed extended low-pass does not send and show the edges 4 Hz to 4 Hz");
  }
  // Activated, it plays what was flushed: as knobs set so.
  const Battery::Stereo in = Battery::Noise(4096, 95);
  Battery::Stereo flushed = Battery::Silence(4096);
  if (!plugin->Activate(44100.0, 1, 4096)) {
    Fail("activate refused");
  } else {
    // No events are passed, so what is played comes from the flushed values alone.
    plugin->Process(in.left.data(), in.right.data(), flushed.left.data(), flushed.right.data(),
                    4096, nullptr, 0);
  }
  Battery::Player knobs(44100.0);
  knobs.controls = {0.0f, 0.6f, 1.0f, 0.0f};
  if (!Battery::SameBits(Battery::PlayFixed(knobs, in, 4096), flushed)) {
    Fail("values flushed before activation do not play as knobs set so");
  }
  // Active: a flush on the audio thread; the edges follow.
  const ParamEvent open[] = {{0, 0, 0.5}};
  plugin->Flush(open, 1);
  // The low edge was already at 4 Hz, so no event is demanded for it; only get_value has to show
  // it.
  if (!sent(HighEdgeId, 22000.0) || !shows(LowEdgeId, 4.0) || !shows(HighEdgeId, 22000.0)) {
    Fail("an active flush to the centre does not send and show 4 Hz to 22 kHz");
  }
  // One stereo main port each way.
  std::string ports;
  const clap_plugin_audio_ports_t* audio = plugin->audioPorts();
  if (audio == nullptr) {
    Fail("no audio-ports extension");
  } else {
    for (bool input : {true, false}) {
      clap_audio_port_info_t info{};
      uint32_t count = 0;
      bool got = false;
      {
        Battery::PluginCall call("clap audio_ports", false);
        count = audio->count(plugin->clap(), input);
        got = audio->get(plugin->clap(), 0, input, &info);
      }
      if (count != 1 || !got || info.channel_count != 2 ||
          (info.flags & CLAP_AUDIO_PORT_IS_MAIN) == 0 || info.port_type == nullptr ||
          std::strcmp(info.port_type, CLAP_PORT_STEREO) != 0) {
        Fail(Format("%s ports: %u, the first %u channels", input ? "input" : "output", count,
                    info.channel_count));
      }
    }
  }
  EndCheck("flush and ports",
           "flushed while inactive: shown by get_value, edges sent, played once active; an "
           "active flush sends the edge that moved; one stereo main port in, one out");
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr,
                 "usage: orva_clap_battery PLUGIN.clap [--only N,N...]\n"
                 "       orva_clap_battery PLUGIN.clap render IN OUT --block N "
                 "[--automation FILE]\n");
    // 2 marks wrong usage; otherwise the status is that of Battery::Main.
    return 2;
  }
  Battery::Options options;
  options.identifierLabel = "id";
  options.expectedIdentifier = PluginId;
  options.audioCalls =
      "process calls and every start_processing, stop_processing, reset and active flush";
  options.extraChecks = {CheckParameterText, CheckStateStreams, CheckFlushAndPorts};
  ClapDriver driver;
  // Arguments after the plug-in path are passed on unread; with argc 2 the vector is empty.
  const int status = Battery::Main(driver, "orva_clap_battery", argv[1],
                                   std::vector<std::string>(argv + 2, argv + argc), options);
  // Comes last, because plug-ins run code from this library and the checks are over by now.
  g_library.Close();
  return status;
}
