#include "commands.h"

#include <cstdio>
#include <cstring>
#include <optional>
#include <string_view>

#include "audio_file.h"
#include "automation.h"
#include "errors.h"
#include "plot.h"
#include "plugin_host.h"
#include "progress.h"
#include "renderer.h"
#include "response.h"
#include "signal_generator.h"
#include "staged_file.h"

namespace OrvaHost {

namespace {

std::string PluginPath(const Command& command) {
  return command.plugin.empty() ? DefaultPluginPath() : command.plugin;
}

// A control value given on the command line: the control's own rules, and a
// usage error that names the option.
double OptionValue(const Effect& effect, const char* control, const char* option,
                   const std::string& text) {
  try {
    return ParseControlValue(FindAutomatableControl(effect.Controls(), control), text);
  } catch (const UsageError&) {
    throw;
  } catch (const ToolError& error) {
    throw UsageError(std::string(option) + ": " + error.what());
  }
}

std::string BaseName(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

const char* OrNone(const char* text) { return text != nullptr ? text : "(none)"; }

// The width and height in a PNG's header, which comes first in the file.
bool PngSize(const void* data, int32_t bytes, uint32_t& width, uint32_t& height) {
  static const unsigned char Signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  const auto* p = static_cast<const unsigned char*>(data);
  if (p == nullptr || bytes < 24 || std::memcmp(p, Signature, 8) != 0 ||
      std::memcmp(p + 12, "IHDR", 4) != 0) {
    return false;
  }
  const auto word = [p](int at) {
    return (uint32_t{p[at]} << 24) | (uint32_t{p[at + 1]} << 16) | (uint32_t{p[at + 2]} << 8) |
           uint32_t{p[at + 3]};
  };
  width = word(16);
  height = word(20);
  return true;
}

// An attribute of the layout's first element (<Skin width=".." height="..">).
std::string RootAttribute(std::string_view xml, const std::string& name) {
  const size_t open = xml.find("<Skin");
  if (open == std::string_view::npos) return {};
  const std::string_view tag = xml.substr(open, xml.find('>', open) - open);
  const std::string key = " " + name + "=\"";
  const size_t at = tag.find(key);
  if (at == std::string_view::npos) return {};
  const size_t start = at + key.size();
  return std::string(tag.substr(start, tag.find('"', start) - start));
}

}  // namespace

void RunRender(const Command& command) {
  const RenderOptions& o = command.render;
  PluginLibrary library(PluginPath(command));
  AudioReader input(o.input);
  const int format =
      OutputFormat(input.Format(), o.format, o.subtype, input.Channels(), input.SampleRate());
  Effect effect(library, input.SampleRate());

  // The starting positions are changes at frame 0: the range first, as it
  // sets what the knob means.
  std::vector<ControlChange> changes;
  const auto start = [&](const char* control, double value) {
    changes.push_back({0, &FindAutomatableControl(effect.Controls(), control), value});
  };
  if (o.extended) start("Extended", 1.0);
  if (!o.frequency.empty()) start("Frequency", OptionValue(effect, "Frequency", "--frequency", o.frequency));
  if (!o.resonance.empty()) start("Resonance", OptionValue(effect, "Resonance", "--resonance", o.resonance));
  if (!o.automation.empty()) {
    const std::vector<ControlChange> automation =
        ReadAutomationFile(o.automation, effect.Controls(), input.SampleRate());
    changes.insert(changes.end(), automation.begin(), automation.end());
  }

  StagedFile staged(o.output);
  AudioWriter output(staged, format, input.Channels(), input.SampleRate());
  RenderResult result;
  {
    ProgressBar progress("rendering " + BaseName(o.input), input.Frames(), input.SampleRate());
    result = Render(effect, input, output, changes, o.block, progress);
  }
  output.Close();
  staged.Commit();
  if (result.changesPastEnd > 0) {
    std::fprintf(stderr, "orva-host: note: %zu automation change%s at or after the end of %s (%.3f s) had no effect\n",
                 result.changesPastEnd, result.changesPastEnd == 1 ? "" : "s", o.input.c_str(),
                 static_cast<double>(result.frames) / input.SampleRate());
  }
}

void RunInfo(const Command& command) {
  PluginLibrary library(PluginPath(command));
  Effect effect(library, 44100);
  const PluginInfoRecord info = effect.Describe();
  std::printf("plug-in      %s\n", library.Path().c_str());
  std::printf("name         %s\n", OrNone(info.Name));
  std::printf("author       %s\n", OrNone(info.Author));
  std::printf("description  %s\n", OrNone(info.Description));
  std::printf("version      %s\n", OrNone(info.Version));

  std::printf("\ncontrols\n  %-7s %3s  %-11s %-7s %s\n", "kind", "id", "name", "short", "default");
  for (const Control& c : effect.Controls()) {
    std::printf("  %-7s %3d  %-11s %-7s %g%s\n", KindName(c.kind), c.id, c.name.c_str(),
                c.shortName.c_str(), static_cast<double>(c.defaultValue),
                c.kind == ParameterKind::Text ? " (buffer size in bytes)" : "");
  }
  std::printf("\nstatus       %s\n", effect.StatusText().c_str());

  const SkinRecord skin = effect.Skin();
  if (skin.Xml != nullptr) {
    const std::string width = RootAttribute(skin.Xml, "width");
    const std::string height = RootAttribute(skin.Xml, "height");
    std::printf("skin layout  %zu bytes of XML", std::strlen(skin.Xml));
    if (!width.empty() && !height.empty()) std::printf(", %s x %s pixels", width.c_str(), height.c_str());
    std::printf("\n");
  } else {
    std::printf("skin layout  (none)\n");
  }
  uint32_t width = 0, height = 0;
  if (skin.Png != nullptr && PngSize(skin.Png, skin.PngSize, width, height)) {
    std::printf("skin image   %d bytes of PNG, %u x %u pixels\n", skin.PngSize, width, height);
  } else if (skin.Png != nullptr) {
    std::printf("skin image   %d bytes, not a PNG\n", skin.PngSize);
  } else {
    std::printf("skin image   (none)\n");
  }
}

void RunResponse(const Command& command) {
  const ResponseOptions& o = command.response;
  const std::string gnuplot = o.plot.empty() ? "" : FindGnuplot();
  PluginLibrary library(PluginPath(command));

  ResponseSetup setup;
  setup.sampleRate = o.rate;
  setup.extended = o.extended;
  std::vector<double> knobs;
  std::string name;
  {
    Effect rules(library, o.rate);  // the controls' rules, as registered
    if (!o.resonance.empty()) setup.resonance = OptionValue(rules, "Resonance", "--resonance", o.resonance);
    for (const std::string& text : o.frequencies.empty() ? DefaultResponseKnobs : o.frequencies) {
      knobs.push_back(OptionValue(rules, "Frequency", "--frequency", text));
    }
    const PluginInfoRecord info = rules.Describe();
    name = info.Name != nullptr ? info.Name : BaseName(library.Path());
    if (info.Version != nullptr) name += std::string(" ") + info.Version;
  }

  const std::vector<double> frequencies =
      ResponseFrequencies(o.rate, o.extended, o.points, o.extraFrequencies);
  std::vector<ResponseCurve> curves;
  for (const double knob : knobs) curves.push_back(MeasureResponse(library, setup, knob, frequencies));

  std::string positions;
  for (const double knob : knobs) {
    char number[32];
    std::snprintf(number, sizeof number, "%s%g", positions.empty() ? "" : ", ", knob);
    positions += number;
  }
  char title[512];
  std::snprintf(title, sizeof title,
                "%s: magnitude response at %d Hz, Resonance %g, %s range\nFrequency knob at %s",
                name.c_str(), o.rate, setup.resonance, o.extended ? "extended" : "normal",
                positions.c_str());

  // Both files are made in full before either takes its name.
  std::optional<StagedFile> png, csv;
  if (!o.plot.empty()) {
    png.emplace(o.plot);
    PlotResponse(gnuplot, *png, title, frequencies, curves);
  }
  if (!o.csv.empty()) {
    csv.emplace(o.csv);
    WriteResponseCsv(*csv, frequencies, curves);
  }
  if (png) png->Commit();
  if (csv) csv->Commit();
}

void RunGenerate(const Command& command) {
  const GenerateOptions& o = command.generate;
  const std::vector<float> loop = DemoLoop(o.rate, o.seconds);
  StagedFile staged(o.output);
  AudioWriter output(staged, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2, o.rate);
  output.WriteStereo(loop.data(), static_cast<int64_t>(loop.size() / 2));
  output.Close();
  staged.Commit();
}

}  // namespace OrvaHost
