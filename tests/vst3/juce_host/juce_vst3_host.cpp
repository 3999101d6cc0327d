// SPDX-License-Identifier: MIT
// orva-juce-host: a console VST3 host over JUCE's own VST3 hosting, so the
// tests can play the VST3 bundle the way JUCE-based hosts do.
//
//   orva-juce-host PLUGIN.vst3 IN.wav OUT.wav [--block N] [--automation FILE]
//   orva-juce-host PLUGIN.vst3 --list
//   orva-juce-host PLUGIN.vst3 --state-roundtrip
//   orva-juce-host PLUGIN.vst3 --host-view
//   orva-juce-host PLUGIN.vst3 --editor
//
// Rendering loads the bundle by its path with JUCE's VST3PluginFormat,
// prepares it at IN's sample rate for blocks of N frames (512 if not given),
// and plays IN (a stereo WAV, float or integer) through it in blocks of
// exactly N frames, the last one shorter. OUT is a 32-bit float WAV at IN's
// rate. The automation file has orva-host's format, one change a line:
//
//   # time    control     value
//   0         Frequency   0.5
//   1.5s      Resonance   0.6      seconds, with or without the s
//   72000f    Extended    1        frames
//   96000f    Reset       1        a press of the button
//
// A change is applied between blocks, before the first block that starts at
// or after its frame, through JUCE's parameter API (setValue with the
// normalized value: JUCE hands it to the plug-in at the next block's sample
// offset 0). `Reset 1` sets Reset to 1 for one block and back to 0 before
// the next one.
//
// --list prints what JUCE sees of the plug-in: name, vendor, category,
// channels, latency and tail (prepared at 44.1 kHz), and every parameter
// with its name, default, steps and the plug-in's text at a few values.
//
// --state-roundtrip sets Frequency, Resonance and Extended on one instance,
// plays a block so the plug-in takes them, saves its state
// (getStateInformation), loads that into a fresh instance
// (setStateInformation) and prints that instance's parameters and its
// component state; then offers the fresh instance a state with another magic
// and a cut-short one, and prints both again (a refused state changes
// nothing).
//
// --host-view shows what JUCE's own parameters hold and save, with the
// message loop running between blocks as in a JUCE host: the state saved
// after Frequency 0.3, Resonance 0.7 and Extended were set and no block was
// played ("unplayed component state"); then, on an instance set to 0.2, 0.9
// and extended and played, Reset set to 1 and four blocks played: the
// parameters ("after-reset parameters"), the gestures and values the plug-in
// sent each parameter ("after-reset edits": "Frequency begin 0.5 end"), the
// saved state; last, Extended set off and on again, each followed by a block:
// the Frequency text at 0.25 and how often the plug-in asked JUCE to read
// its parameters again ("normal text", "extended text", "... refreshes").
//
// --editor opens the plug-in's own editor as a JUCE host does
// (createEditorIfNeeded, the editor component put on the desktop at the
// screen's top-left, with no window manager needed) and runs the message
// loop, which drives the editor (JUCE gives it the IRunLoop of its own
// loop). It prints "editor X Y WIDTH HEIGHT" (where the editor lies on the
// screen) once it is showing, then keeps the loop turning, a block of audio
// every few milliseconds, until standard input gives a line or ends: then
// it prints "edits: ..." (the gestures and values each parameter received,
// as --host-view does) and "values: F R E" (Frequency, Resonance,
// Extended as JUCE's parameters hold them) and closes the editor. This
// mode needs a display.
//
// Errors (a missing or unloadable bundle, a file that is not a stereo WAV, a
// bad automation line, bad arguments) print one line on stderr and exit
// with status 1 (2 for a usage error). But for --editor no display is
// needed: JUCE's message manager runs on the main thread without ever
// connecting to X.
#include <dlfcn.h>
#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_events/juce_events.h>
#include <poll.h>
#include <sys/utsname.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "automation_file.h"

namespace {

// One line for the user; main() prints it and exits with the status.
struct HostError : std::runtime_error {
  HostError(const std::string& message, int exitStatus = 1)
      : std::runtime_error(message), status(exitStatus) {}
  int status;
};

constexpr int LongestBlock = 1048576;

// ---------------------------------------------------------------------------
// The plug-in

std::string MachineName() {
  utsname names{};
  if (uname(&names) != 0) return "x86_64";
  return names.machine;
}

// Loads the bundle's shared object once ourselves, where JUCE will look for
// it, to tell a missing or broken one apart with the loader's own message
// (JUCE only reports that it could not load the plug-in). The handle stays
// open, so JUCE's own dlopen finds the same copy.
void CheckBundle(const juce::File& bundle, const std::string& shown) {
  if (!bundle.exists()) throw HostError("no VST3 bundle at " + shown);
  if (!bundle.hasFileExtension(".vst3")) {
    throw HostError(shown + " is not a VST3 bundle: its name does not end in .vst3");
  }
  const std::string inside = "Contents/" + MachineName() + "-linux/" +
                             bundle.getFileNameWithoutExtension().toStdString() + ".so";
  const juce::File library = bundle.getChildFile(juce::String(inside));
  if (!bundle.isDirectory() || !library.existsAsFile()) {
    throw HostError(shown + " is not a VST3 bundle for this machine: it has no " + inside);
  }
  void* handle = dlopen(library.getFullPathName().toRawUTF8(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    const char* why = dlerror();
    throw HostError("cannot load " + shown + ": " + (why != nullptr ? why : "unknown error"));
  }
  if (dlsym(handle, "GetPluginFactory") == nullptr) {
    throw HostError(shown + " is not a VST3 plug-in: " + inside + " has no GetPluginFactory");
  }
}

struct LoadedPlugin {
  juce::PluginDescription description;
  std::unique_ptr<juce::AudioPluginInstance> instance;
};

// The bundle's first audio effect class, created and prepared for stereo
// blocks of up to `block` frames at `rate`, played offline.
LoadedPlugin LoadPlugin(const std::string& path, double rate, int block) {
  const juce::File bundle =
      juce::File::getCurrentWorkingDirectory().getChildFile(juce::String(path));
  CheckBundle(bundle, path);

  juce::VST3PluginFormat format;
  juce::OwnedArray<juce::PluginDescription> found;
  format.findAllTypesForFile(found, bundle.getFullPathName());
  if (found.isEmpty()) {
    throw HostError("JUCE finds no audio effect in " + path +
                    " (its factory offers no class JUCE can describe)");
  }
  LoadedPlugin plugin;
  plugin.description = *found[0];
  juce::String error;
  plugin.instance = format.createInstanceFromDescription(plugin.description, rate, block, error);
  if (plugin.instance == nullptr) {
    throw HostError("JUCE could not create the plug-in in " + path + ": " +
                    (error.isEmpty() ? std::string("no reason given") : error.toStdString()));
  }
  juce::AudioPluginInstance& instance = *plugin.instance;
  if (instance.getTotalNumInputChannels() != 2 || instance.getTotalNumOutputChannels() != 2) {
    juce::AudioProcessor::BusesLayout stereo;
    stereo.inputBuses.add(juce::AudioChannelSet::stereo());
    stereo.outputBuses.add(juce::AudioChannelSet::stereo());
    if (!instance.setBusesLayout(stereo)) {
      throw HostError("the plug-in in " + path + " takes " +
                      std::to_string(instance.getTotalNumInputChannels()) + " inputs and " +
                      std::to_string(instance.getTotalNumOutputChannels()) +
                      " outputs, and refuses stereo in and out");
    }
  }
  instance.setNonRealtime(true);
  instance.prepareToPlay(rate, block);
  return plugin;
}

juce::AudioProcessorParameter* FindParameter(juce::AudioPluginInstance& instance,
                                             std::string_view name) {
  for (juce::AudioProcessorParameter* parameter : instance.getParameters()) {
    if (parameter->getName(256).toStdString() == name) return parameter;
  }
  return nullptr;
}

juce::AudioProcessorParameter& RequireParameter(juce::AudioPluginInstance& instance,
                                                std::string_view name) {
  juce::AudioProcessorParameter* parameter = FindParameter(instance, name);
  if (parameter == nullptr) {
    std::string names;
    for (juce::AudioProcessorParameter* p : instance.getParameters()) {
      names += (names.empty() ? "" : ", ") + p->getName(256).toStdString();
    }
    throw HostError("the plug-in has no parameter named " + std::string(name) + " (it has " +
                    (names.empty() ? std::string("none") : names) + ")");
  }
  return *parameter;
}

// Sets Frequency, Resonance and Extended through JUCE's parameters.
void SetKnobs(juce::AudioPluginInstance& instance, float frequency, float resonance,
              float extended) {
  RequireParameter(instance, "Frequency").setValue(frequency);
  RequireParameter(instance, "Resonance").setValue(resonance);
  RequireParameter(instance, "Extended").setValue(extended);
}

// Plays one block of silence, so the plug-in takes the values set since the
// last block.
void PlaySilence(juce::AudioPluginInstance& instance, int frames) {
  juce::AudioBuffer<float> buffer(2, frames);
  buffer.clear();
  juce::MidiBuffer midi;
  instance.processBlock(buffer, midi);
}

// ---------------------------------------------------------------------------
// Automation

// The file's changes (tests/support/automation_file.h), its messages
// prefixed with the file and line.
std::vector<AutomationFile::Change> ReadAutomation(const std::string& path, double rate) {
  std::vector<AutomationFile::Change> changes;
  std::string error;
  if (!AutomationFile::Read(path, rate, &changes, &error)) throw HostError(error);
  return changes;
}

// ---------------------------------------------------------------------------
// Rendering

std::unique_ptr<juce::AudioFormatReader> OpenWav(const std::string& path) {
  const juce::File file = juce::File::getCurrentWorkingDirectory().getChildFile(juce::String(path));
  if (!file.existsAsFile()) {
    throw HostError("cannot read " + path + ": " +
                    (file.isDirectory() ? "it is a directory" : "no such file"));
  }
  auto stream = std::make_unique<juce::FileInputStream>(file);
  if (!stream->openedOk()) {
    throw HostError("cannot read " + path + ": " +
                    stream->getStatus().getErrorMessage().toStdString());
  }
  juce::WavAudioFormat wav;
  std::unique_ptr<juce::AudioFormatReader> reader(wav.createReaderFor(stream.release(), true));
  if (reader == nullptr) throw HostError(path + " is not a WAV file JUCE can read");
  if (reader->numChannels != 2) {
    throw HostError(path + " has " + std::to_string(reader->numChannels) +
                    " channels; the host plays stereo files");
  }
  if (!(reader->sampleRate >= 1.0 && reader->sampleRate <= 1.0e6)) {
    throw HostError(path + " has no usable sample rate (" + std::to_string(reader->sampleRate) +
                    ")");
  }
  if (reader->lengthInSamples <= 0) throw HostError(path + " has no audio frames");
  return reader;
}

struct RenderOptions {
  std::string plugin, in, out, automation;
  int block = 512;
};

int Render(const RenderOptions& options) {
  std::unique_ptr<juce::AudioFormatReader> reader = OpenWav(options.in);
  const double rate = reader->sampleRate;
  const int64_t total = reader->lengthInSamples;
  using AutomationFile::Change;
  using AutomationFile::Control;
  const std::vector<Change> changes =
      options.automation.empty() ? std::vector<Change>{} : ReadAutomation(options.automation, rate);
  constexpr Control Controls[] = {Control::Frequency, Control::Resonance, Control::Extended,
                                  Control::Reset};

  LoadedPlugin plugin = LoadPlugin(options.plugin, rate, options.block);
  juce::AudioPluginInstance& instance = *plugin.instance;
  juce::AudioProcessorParameter* parameters[std::size(Controls)] = {};
  for (size_t i = 0; i < std::size(Controls); ++i) {
    const bool used = std::any_of(changes.begin(), changes.end(),
                                  [&](const Change& c) { return c.control == Controls[i]; });
    if (used) parameters[i] = &RequireParameter(instance, AutomationFile::Name(Controls[i]));
  }
  const auto parameterFor = [&](Control control) {
    return parameters[static_cast<size_t>(control)];
  };

  const juce::File outFile =
      juce::File::getCurrentWorkingDirectory().getChildFile(juce::String(options.out));
  if (outFile.isDirectory()) throw HostError("cannot write " + options.out + ": it is a directory");
  if (outFile.existsAsFile() && !outFile.deleteFile()) {
    throw HostError("cannot replace " + options.out);
  }
  auto outStream = std::make_unique<juce::FileOutputStream>(outFile);
  if (!outStream->openedOk()) {
    throw HostError("cannot write " + options.out + ": " +
                    outStream->getStatus().getErrorMessage().toStdString());
  }
  juce::WavAudioFormat wav;
  std::unique_ptr<juce::AudioFormatWriter> writer(
      wav.createWriterFor(outStream.get(), rate, 2, 32, {}, 0));
  if (writer == nullptr) {
    outStream.reset();
    outFile.deleteFile();
    throw HostError("JUCE cannot write a 32-bit float WAV at this rate");
  }
  outStream.release();  // the writer owns it now

  juce::AudioBuffer<float> buffer(2, options.block);
  juce::MidiBuffer midi;
  juce::AudioProcessorParameter* heldButton = nullptr;
  size_t next = 0;
  for (int64_t position = 0; position < total;) {
    const int frames = static_cast<int>(std::min<int64_t>(options.block, total - position));
    // A button pressed for the last block is released before this one.
    if (heldButton != nullptr) {
      heldButton->setValue(0.0f);
      heldButton = nullptr;
    }
    while (next < changes.size() && changes[next].frame <= position) {
      const Change& change = changes[next++];
      juce::AudioProcessorParameter* parameter = parameterFor(change.control);
      parameter->setValue(change.value);
      if (change.control == Control::Reset) heldButton = parameter;
    }
    buffer.setSize(2, frames, false, false, true);
    if (!reader->read(&buffer, 0, frames, position, true, true)) {
      writer.reset();
      outFile.deleteFile();
      throw HostError("cannot read " + options.in + " at frame " + std::to_string(position));
    }
    midi.clear();
    instance.processBlock(buffer, midi);
    if (!writer->writeFromAudioSampleBuffer(buffer, 0, frames)) {
      writer.reset();
      outFile.deleteFile();
      throw HostError("cannot write " + options.out);
    }
    position += frames;
  }
  writer.reset();
  instance.releaseResources();
  if (next < changes.size()) {
    std::fprintf(
        stderr,
        "orva-juce-host: note: %zu change(s) come after the end of %s and were not applied\n",
        changes.size() - next, options.in.c_str());
  }
  return 0;
}

// ---------------------------------------------------------------------------
// --list and --state-roundtrip

std::string Number(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.9g", value);
  return text;
}

int List(const std::string& path) {
  constexpr double Rate = 44100.0;
  LoadedPlugin plugin = LoadPlugin(path, Rate, 512);
  juce::AudioPluginInstance& instance = *plugin.instance;
  const juce::PluginDescription& description = plugin.description;
  std::printf("name: %s\n", description.name.toRawUTF8());
  std::printf("vendor: %s\n", description.manufacturerName.toRawUTF8());
  std::printf("category: %s\n", description.category.toRawUTF8());
  std::printf("version: %s\n", description.version.toRawUTF8());
  std::printf("instance name: %s\n", instance.getName().toRawUTF8());
  std::printf("channels: %d in, %d out\n", instance.getTotalNumInputChannels(),
              instance.getTotalNumOutputChannels());
  std::printf("latency: %d samples\n", instance.getLatencySamples());
  const double tail = instance.getTailLengthSeconds();
  if (std::isinf(tail)) {
    std::printf("tail: infinite\n");
  } else {
    std::printf("tail: %lld samples at %g Hz\n", static_cast<long long>(std::llround(tail * Rate)),
                Rate);
  }
  const juce::Array<juce::AudioProcessorParameter*>& parameters = instance.getParameters();
  std::printf("parameters: %d\n", parameters.size());
  for (juce::AudioProcessorParameter* parameter : parameters) {
    const int index = parameter->getParameterIndex();
    const int steps = parameter->getNumSteps();
    const bool continuous = steps == juce::AudioProcessor::getDefaultNumParameterSteps();
    std::printf("parameter %d: %s | default %s | %s | %s\n", index,
                parameter->getName(256).toRawUTF8(), Number(parameter->getDefaultValue()).c_str(),
                continuous ? "continuous" : (std::to_string(steps) + " steps").c_str(),
                parameter->isAutomatable() ? "automatable" : "not automatable");
    for (const float value : {0.0f, 0.25f, 0.5f, 0.75f, 1.0f}) {
      std::printf("parameter %d text at %s: %s\n", index, Number(value).c_str(),
                  parameter->getText(value, 256).toRawUTF8());
    }
  }
  return 0;
}

// The component's own state inside JUCE's saved state (JUCE keeps the
// component's and the controller's state, each in base64, in an XML tree).
juce::MemoryBlock ComponentState(const juce::MemoryBlock& saved) {
  juce::MemoryBlock bytes;
  if (auto tree = juce::AudioProcessor::getXmlFromBinary(saved.getData(),
                                                         static_cast<int>(saved.getSize()))) {
    if (auto* element = tree->getChildByName("IComponent")) {
      bytes.fromBase64Encoding(element->getAllSubText());
    }
  }
  return bytes;
}

// JUCE's saved state with `component` as both the component's and the
// controller's state (the plug-in is one object: both are its state).
juce::MemoryBlock SavedStateWith(const juce::MemoryBlock& component) {
  juce::XmlElement tree("VST3PluginState");
  tree.createNewChildElement("IComponent")->addTextElement(component.toBase64Encoding());
  tree.createNewChildElement("IEditController")->addTextElement(component.toBase64Encoding());
  juce::MemoryBlock saved;
  juce::AudioProcessor::copyXmlToBinary(tree, saved);
  return saved;
}

std::string Hex(const juce::MemoryBlock& bytes) {
  std::string text;
  char pair[4];
  for (size_t i = 0; i < bytes.getSize(); ++i) {
    std::snprintf(pair, sizeof pair, "%02x", static_cast<unsigned>(static_cast<uint8_t>(bytes[i])));
    text += (i == 0 ? "" : " ") + std::string(pair);
  }
  return text.empty() ? "(none)" : text;
}

void PrintParameters(const char* label, juce::AudioPluginInstance& instance) {
  std::string line;
  for (juce::AudioProcessorParameter* parameter : instance.getParameters()) {
    line += (line.empty() ? "" : " | ") + parameter->getName(256).toStdString() + " " +
            Number(parameter->getValue());
  }
  std::printf("%s parameters: %s\n", label, line.c_str());
}

void PrintState(const char* label, juce::AudioPluginInstance& instance) {
  juce::MemoryBlock saved;
  instance.getStateInformation(saved);
  std::printf("%s component state: %s\n", label, Hex(ComponentState(saved)).c_str());
}

int StateRoundTrip(const std::string& path) {
  constexpr double Rate = 44100.0;
  constexpr int Block = 64;
  juce::MemoryBlock saved;
  {
    LoadedPlugin first = LoadPlugin(path, Rate, Block);
    juce::AudioPluginInstance& instance = *first.instance;
    SetKnobs(instance, 0.3f, 0.7f, 1.0f);
    PlaySilence(instance, Block);
    PrintParameters("set", instance);
    instance.getStateInformation(saved);
    std::printf("saved component state: %s\n", Hex(ComponentState(saved)).c_str());
  }
  LoadedPlugin fresh = LoadPlugin(path, Rate, Block);
  juce::AudioPluginInstance& instance = *fresh.instance;
  PrintParameters("fresh", instance);
  instance.setStateInformation(saved.getData(), static_cast<int>(saved.getSize()));
  PlaySilence(instance, Block);
  PrintParameters("loaded", instance);
  PrintState("loaded", instance);

  // States the plug-in must refuse, leaving everything as it was.
  const juce::MemoryBlock component = ComponentState(saved);
  juce::MemoryBlock otherMagic = component;
  if (otherMagic.getSize() > 0) otherMagic[0] = 'X';
  juce::MemoryBlock cutShort(component.getData(), std::min<size_t>(component.getSize(), 12));
  const std::pair<const char*, juce::MemoryBlock*> refused[] = {{"other-magic", &otherMagic},
                                                                {"cut-short", &cutShort}};
  for (const auto& [label, bytes] : refused) {
    const juce::MemoryBlock offered = SavedStateWith(*bytes);
    instance.setStateInformation(offered.getData(), static_cast<int>(offered.getSize()));
    PlaySilence(instance, Block);
    PrintParameters(label, instance);
    PrintState(label, instance);
  }
  return 0;
}

// What JUCE's parameters receive from the plug-in: gestures and values per
// parameter, and how often the plug-in asked JUCE to read them again.
class EditLog final : private juce::AudioProcessorParameter::Listener,
                      private juce::AudioProcessorListener {
 public:
  explicit EditLog(juce::AudioPluginInstance& instance) : instance_(instance) {
    for (juce::AudioProcessorParameter* p : instance.getParameters()) p->addListener(this);
    instance.addListener(this);
  }
  ~EditLog() override {
    for (juce::AudioProcessorParameter* p : instance_.getParameters()) p->removeListener(this);
    instance_.removeListener(this);
  }
  void Clear() {
    edits_.clear();
    refreshes_ = 0;
  }
  std::string Edits(std::string_view name) const {
    const auto found = edits_.find(std::string(name));
    return found != edits_.end() ? found->second : std::string("none");
  }
  int refreshes() const { return refreshes_; }

 private:
  std::string& For(int index) {
    return edits_[instance_.getParameters()[index]->getName(256).toStdString()];
  }
  void Add(int index, const std::string& what) {
    std::string& log = For(index);
    log += (log.empty() ? "" : " ") + what;
  }
  void parameterValueChanged(int index, float value) override { Add(index, Number(value)); }
  void parameterGestureChanged(int index, bool starting) override {
    Add(index, starting ? "begin" : "end");
  }
  void audioProcessorParameterChanged(juce::AudioProcessor*, int, float) override {}
  void audioProcessorChanged(juce::AudioProcessor*, const ChangeDetails& details) override {
    refreshes_ += details.parameterInfoChanged ? 1 : 0;
  }

  juce::AudioPluginInstance& instance_;
  std::map<std::string, std::string> edits_;
  int refreshes_ = 0;
};

// A block of silence, then the message loop for a while: JUCE hands the
// plug-in's output changes to its controller on a timer, and restarts on
// the loop.
void PlayAndWait(juce::AudioPluginInstance& instance, int frames) {
  PlaySilence(instance, frames);
  juce::MessageManager::getInstance()->runDispatchLoopUntil(60);
}

int HostView(const std::string& path) {
  constexpr double Rate = 44100.0;
  constexpr int Block = 64;
  {
    LoadedPlugin unplayed = LoadPlugin(path, Rate, Block);
    SetKnobs(*unplayed.instance, 0.3f, 0.7f, 1.0f);
    PrintState("unplayed", *unplayed.instance);
  }
  LoadedPlugin played = LoadPlugin(path, Rate, Block);
  juce::AudioPluginInstance& instance = *played.instance;
  SetKnobs(instance, 0.2f, 0.9f, 1.0f);
  PlayAndWait(instance, Block);
  EditLog log(instance);
  RequireParameter(instance, "Reset").setValue(1.0f);
  for (int i = 0; i < 4; ++i) PlayAndWait(instance, Block);
  PrintParameters("after-reset", instance);
  std::string edits;
  for (const char* name : {"Frequency", "Resonance", "Reset", "Extended"}) {
    edits += (edits.empty() ? "" : " | ") + std::string(name) + " " + log.Edits(name);
  }
  std::printf("after-reset edits: %s\n", edits.c_str());
  PrintState("after-reset", instance);
  juce::AudioProcessorParameter& frequency = RequireParameter(instance, "Frequency");
  for (const bool on : {false, true}) {
    log.Clear();
    RequireParameter(instance, "Extended").setValue(on ? 1.0f : 0.0f);
    PlayAndWait(instance, Block);
    const char* label = on ? "extended" : "normal";
    std::printf("%s text: %s\n", label, frequency.getText(0.25f, 64).toRawUTF8());
    std::printf("%s refreshes: %d\n", label, log.refreshes());
  }
  return 0;
}

// The plug-in's editor on the desktop (see --editor above).
int Editor(const std::string& path) {
  constexpr double Rate = 44100.0;
  constexpr int Block = 64;
  LoadedPlugin plugin = LoadPlugin(path, Rate, Block);
  juce::AudioPluginInstance& instance = *plugin.instance;
  if (!instance.hasEditor()) throw HostError("the plug-in says it has no editor");
  EditLog log(instance);
  std::unique_ptr<juce::AudioProcessorEditor> editor(instance.createEditorIfNeeded());
  if (editor == nullptr) throw HostError("the plug-in's editor could not be made");
  editor->setOpaque(true);
  editor->addToDesktop(juce::ComponentPeer::windowIsTemporary);
  editor->setTopLeftPosition(0, 0);
  editor->setVisible(true);
  juce::MessageManager* messages = juce::MessageManager::getInstance();
  messages->runDispatchLoopUntil(500);
  const juce::Rectangle<int> shown = editor->getScreenBounds();
  std::printf("editor %d %d %d %d\n", shown.getX(), shown.getY(), shown.getWidth(),
              shown.getHeight());
  std::fflush(stdout);
  for (;;) {
    pollfd input{0, POLLIN, 0};
    if (poll(&input, 1, 0) > 0) break;
    PlaySilence(instance, Block);
    messages->runDispatchLoopUntil(10);
  }
  std::string edits;
  for (const char* name : {"Frequency", "Resonance", "Reset", "Extended"}) {
    edits += (edits.empty() ? "" : " | ") + std::string(name) + " " + log.Edits(name);
  }
  std::printf("edits: %s\n", edits.c_str());
  std::printf("values: %s %s %s\n",
              Number(RequireParameter(instance, "Frequency").getValue()).c_str(),
              Number(RequireParameter(instance, "Resonance").getValue()).c_str(),
              Number(RequireParameter(instance, "Extended").getValue()).c_str());
  editor.reset();
  messages->runDispatchLoopUntil(50);
  return 0;
}

// ---------------------------------------------------------------------------

const char* const Usage =
    "usage: orva-juce-host PLUGIN.vst3 IN.wav OUT.wav [--block N] [--automation FILE]\n"
    "       orva-juce-host PLUGIN.vst3 --list\n"
    "       orva-juce-host PLUGIN.vst3 --state-roundtrip\n"
    "       orva-juce-host PLUGIN.vst3 --host-view\n"
    "       orva-juce-host PLUGIN.vst3 --editor\n";

int ParseBlock(const std::string& text) {
  int block = 0;
  const char* end = text.data() + text.size();
  const auto [stop, error] = std::from_chars(text.data(), end, block);
  if (text.empty() || error != std::errc() || stop != end || block < 1 || block > LongestBlock) {
    throw HostError("bad --block '" + text + "': give a whole number of frames from 1 to " +
                        std::to_string(LongestBlock),
                    2);
  }
  return block;
}

int Run(const std::vector<std::string>& args) {
  if (args.size() == 1 && (args[0] == "--help" || args[0] == "-h")) {
    std::fputs(Usage, stdout);
    return 0;
  }
  if (args.size() == 2 && args[1] == "--list") return List(args[0]);
  if (args.size() == 2 && args[1] == "--state-roundtrip") return StateRoundTrip(args[0]);
  if (args.size() == 2 && args[1] == "--host-view") return HostView(args[0]);
  if (args.size() == 2 && args[1] == "--editor") return Editor(args[0]);
  if (args.size() < 3)
    throw HostError("expected PLUGIN.vst3 IN.wav OUT.wav, --list, --state-roundtrip or --host-view",
                    2);
  RenderOptions options;
  options.plugin = args[0];
  options.in = args[1];
  options.out = args[2];
  for (size_t i = 3; i < args.size(); ++i) {
    const std::string& option = args[i];
    if (option != "--block" && option != "--automation") {
      throw HostError("unknown option '" + option + "'", 2);
    }
    if (i + 1 == args.size()) throw HostError(option + " needs a value", 2);
    const std::string& value = args[++i];
    if (option == "--block") {
      options.block = ParseBlock(value);
    } else {
      options.automation = value;
    }
  }
  return Render(options);
}

}  // namespace

int main(int argc, char* argv[]) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  // The message manager: JUCE's VST3 hosting runs its calls on the message
  // thread, which is this one. It needs no display.
  const juce::ScopedJuceInitialiser_GUI initialiser;
  try {
    return Run(args);
  } catch (const HostError& error) {
    std::fprintf(stderr, "orva-juce-host: %s\n", error.what());
    if (error.status == 2) std::fputs(Usage, stderr);
    return error.status;
  } catch (const std::exception& error) {
    std::fprintf(stderr, "orva-juce-host: %s\n", error.what());
    return 1;
  }
}
