// SPDX-License-Identifier: MIT
#include "commands.h"

#include <cmath>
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
#include "tags.h"

namespace OrvaHost {

namespace {

// Outside these a file's rate is surely a damaged header.
constexpr int LowestUsualRate = 1000;
// Both limits count as usual: RunRender compares with < and >, so a rate of exactly 1000 or 768000
// passes without a word.
constexpr int HighestUsualRate = 768000;

std::string PluginPath(const Command& command) {
  return command.plugin.empty() ? DefaultPluginPath() : command.plugin;
}

// A control value given on the command line: the control's own rules, and a
// usage error that names the option.
double OptionValue(const Effect& effect, const char* control, const char* option,
                   const std::string& text, const char* command) {
  // Parsing and range rules come from the control the plug-in registered, so this can run only
  // once an Effect exists. A UsageError goes on untouched, keeping its own message and command;
  // its handler has to stand before the one for ToolError, which adds the option's name.
  try {
    return ParseControlValue(FindAutomatableControl(effect.Controls(), control), text);
  } catch (const UsageError&) {
    throw;
  } catch (const ToolError& error) {
    // The text becomes, say, "--frequency: " followed by the control's own message, so the user
    // sees which option to correct.
    throw UsageError(std::string(option) + ": " + error.what(), command);
  }
}

std::string BaseName(const std::string& path) {
  // A path without a slash is its own base name; one that ends in a slash gives an empty string.
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// "FLAC (Free Lossless Audio Codec)": the container's name alone.
std::string FormatName(int format) {
  // The description is cut at its first ", ". Without one, find returns npos and substr keeps the
  // whole text.
  const std::string both = DescribeFormat(format);
  return both.substr(0, both.find(", "));
}

// The plug-in may leave these strings null, and passing null to printf's %s is undefined
// behaviour.
const char* OrNone(const char* text) { return text != nullptr ? text : "(none)"; }

// The width and height in a PNG's header, which comes first in the file.
bool PngSize(const void* data, int32_t bytes, uint32_t& width, uint32_t& height) {
  static const unsigned char Signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  const auto* p = static_cast<const unsigned char*>(data);
  // 24 bytes reach just to the end of the height: 8 of signature, 4 of chunk length, 4 of "IHDR",
  // then 4 each for width and height. The size test comes before both memcmp calls so that neither
  // reads past the data. On failure width and height are left as they were.
  if (p == nullptr || bytes < 24 || std::memcmp(p, Signature, 8) != 0 ||
      std::memcmp(p + 12, "IHDR", 4) != 0) {
    return false;
  }
  // PNG numbers are big-endian: bytes 00 00 01 2C make 300. Each byte is widened to uint32_t
  // first, because a plain unsigned char would be promoted to int and a high byte shifted by 24
  // could run into the sign bit.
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
  // The search stays within the first tag, so that a child element's width is not taken for the
  // layout's. If there is no '>', the count comes out huge and substr stops at the end of the
  // text.
  const std::string_view tag = xml.substr(open, xml.find('>', open) - open);
  // The leading space makes the name match whole: "width" does not match inside "minwidth".
  const std::string key = " " + name + "=\"";
  const size_t at = tag.find(key);
  if (at == std::string_view::npos) return {};
  const size_t start = at + key.size();
  // The value runs up to the next quote; without a closing quote it is the rest of the tag.
  return std::string(tag.substr(start, tag.find('"', start) - start));
}

}  // namespace

namespace {

// "12.000 s (529200 frames)".
std::string Length(int64_t frames, int sampleRate) {
  char text[96];
  // Both operands are made double so the division keeps its fraction: 529200 frames at 44100 Hz
  // give 12.000 s. The cast to long long matches %lld whatever type int64_t is on the platform.
  std::snprintf(text, sizeof text, "%.3f s (%lld frames)",
                static_cast<double>(frames) / static_cast<double>(sampleRate),
                static_cast<long long>(frames));
  return text;
}

// "-0.42 dBFS", "+1.43 dBFS", "-inf dBFS (silence)".
std::string Dbfs(double peak) {
  // Written as a negated comparison so that a NaN lands here along with zero; neither reaches
  // log10.
  if (!(peak > 0.0)) return "-inf dBFS (silence)";
  char text[32];
  std::snprintf(text, sizeof text, "%+.2f dBFS", 20.0 * std::log10(peak));
  return text;
}

// The --headroom, in tenths of a dB rounded up, that brings `peak` (after
// `given` dB of headroom) under full scale.
std::string NeededHeadroom(double peak, double given) {
  // The peak was measured after the given headroom, so its excess over full scale is added to what
  // was already given. With 3 dB given and a peak of 1.179 (+1.43 dB), 4.43 dB is needed. The peak
  // must be above zero; the callers ask only when samples went over full scale.
  const double needed = given + 20.0 * std::log10(peak);
  char text[32];
  // The extra 0.01 dB keeps the result from landing exactly on full scale: 4.43 becomes 4.44 and
  // rounds up to 4.5, while an exact 1.4 becomes 1.41 and gives 1.5.
  std::snprintf(text, sizeof text, "%.1f", std::ceil((needed + 0.01) * 10.0) / 10.0);
  return text;
}

std::string Plural(size_t count, const char* one, const char* many) {
  // Zero takes the plural form, as in "0 samples".
  return std::to_string(count) + " " + (count == 1 ? one : many);
}

std::string Joined(const std::vector<std::string>& items) {
  std::string text;
  for (const std::string& item : items) text += (text.empty() ? "" : ", ") + item;
  return text;
}

// "4", "4 and 7", "4, 7 and 9"; past eight, "4, 7, ... and 12 more".
std::string LineNumbers(const std::vector<int>& lines) {
  constexpr size_t Shown = 8;
  std::string text;
  const size_t shown = lines.size() > Shown ? Shown : lines.size();
  for (size_t i = 0; i < shown; ++i) {
    // When the list is cut at eight, no number gets the " and ", since the closing " and N more"
    // brings it. Nine lines read as eight numbers joined by commas, then " and 1 more".
    const bool last = i + 1 == shown && lines.size() <= Shown;
    text += (i == 0 ? "" : last ? " and " : ", ") + std::to_string(lines[i]);
  }
  if (lines.size() > Shown) {
    char more[48];  // one format string, which the compiler keeps whole
    std::snprintf(more, sizeof more, " and %zu more", lines.size() - Shown);
    text += more;
  }
  return text;
}

// A cut-short input: a warning, or with --strict the error. `why` is what
// libsndfile said where it could not read on, if it said anything.
void CutShort(const AudioReader& input, int64_t held, bool strict, const std::string& why = {}) {
  std::string what = input.Path() + " is cut short: ";
  // A broken last frame is reported in bytes, because in that case no header gives a length to
  // compare with. Otherwise the promised and held lengths are set side by side.
  if (const std::optional<BrokenFrame>& broken = input.BrokenOff()) {
    what += "its last MPEG frame breaks off after " + std::to_string(broken->there) + " of its " +
            std::to_string(broken->bytes) + " bytes, and no header gives its length; it holds ";
  } else {
    what += "its header promises " + Length(input.PromisedFrames(), input.SampleRate()) +
            " but it holds ";
  }
  what += Length(held, input.SampleRate()) + (why.empty() ? "" : " (libsndfile: " + why + ")");
  // Strict throws in place of the warning. RunRender calls this before staged.Commit(), so the
  // output is not committed then.
  if (strict) throw ToolError(what + "; --strict refuses it");
  std::fprintf(stderr, "orva-host: warning: %s; rendered what there is (--strict refuses it)\n",
               what.c_str());
}

}  // namespace

// Renders one input through the plug-in into a staged file, then reports. The work is ordered so
// that bad options, paths and automation end the run before the rendering, and the output is
// committed only after rendering, closing and tagging have succeeded. Messages about levels, tags
// and automation lines come after the commit, as they do not undo the render.
void RunRender(const Command& command) {
  const RenderOptions& o = command.render;
  // The output is looked at first, before anything is read or written: it
  // may not be a file this render reads.
  const OutputTarget target = ResolveOutput(o.output, o.force);
  // Kept in a variable so that the path compared with the output is the very one loaded below.
  const std::string pluginPath = PluginPath(command);
  RefuseSameFile(target, o.input, "the input");
  RefuseSameFile(target, o.automation, "the automation file");
  RefuseSameFile(target, pluginPath, "the plug-in");

  PluginLibrary library(pluginPath);
  AudioReader input(o.input);
  const int format = OutputFormat(input.Format(), o.output, o.format, o.subtype, input.Channels(),
                                  input.SampleRate());
  if (input.SampleRate() < LowestUsualRate || input.SampleRate() > HighestUsualRate) {
    const std::string what = o.input + "'s sample rate is " + std::to_string(input.SampleRate()) +
                             " Hz, outside the 1 kHz to 768 kHz of audio";
    if (o.strict) throw ToolError(what + "; --strict refuses it");
    std::fprintf(stderr,
                 "orva-host: warning: %s; rendered at that rate all the same (--strict refuses "
                 "it)\n",
                 what.c_str());
  }
  if (!HasKnownExtension(o.output)) {
    std::fprintf(stderr,
                 "orva-host: note: %s has no extension orva-host knows, so it is written as %s "
                 "(%s); an extension such as .wav or .flac chooses the container\n",
                 o.output.c_str(), FormatName(format).c_str(),
                 o.format.empty() ? ("the container of " + o.input).c_str() : "--format");
  }
  // A WAV or AIFF that is cut short shows in its header, before rendering.
  const bool shortInHeader = input.PromisedFrames() > input.Frames() &&
                             (input.Format() & SF_FORMAT_TYPEMASK) != SF_FORMAT_MPEG;
  // With --strict this ends the run before the effect is set up. MPEG input is left to the check
  // after rendering even if its header promises more than it holds. The flag also keeps that later
  // check from reporting the same file twice.
  if (shortInHeader) CutShort(input, input.Frames(), o.strict);
  // Read once and used twice: for the tempo of bars and beats, and for the copy into the output.
  const TrackTags tags = ReadTags(o.input, input.Format());
  Effect effect(library, input.SampleRate());

  // The starting positions are changes at frame 0: the range first, as it
  // sets what the knob means.
  std::vector<ControlChange> changes;
  // A change holds the control's address, not a copy, so what FindAutomatableControl returns has
  // to stay valid until Render has gone through the changes.
  const auto start = [&](const char* control, double value) {
    changes.push_back({0, &FindAutomatableControl(effect.Controls(), control), value});
  };
  if (o.extended) start("Extended", 1.0);
  // An empty text means the option was not given; no change is added then, and the control is left
  // as the effect starts it.
  if (!o.frequency.empty())
    start("Frequency", OptionValue(effect, "Frequency", "--frequency", o.frequency, "render"));
  if (!o.resonance.empty())
    start("Resonance", OptionValue(effect, "Resonance", "--resonance", o.resonance, "render"));
  Automation automation;
  std::string tempo;  // how bars and beats were counted, for the summary
  if (!o.automation.empty()) {
    AutomationSetup setup;
    setup.sampleRate = input.SampleRate();
    setup.beatsPerBar = o.beatsPerBar;
    setup.blockFrames = o.block;
    if (o.rampStepMs > 0.0) {
      // Milliseconds become whole frames, at least one: 10 ms at 44100 Hz is 441 frames, while
      // 0.01 ms would round to 0, a step that never moves on. When no step is given, the setup's
      // own default stands.
      setup.rampStepFrames = std::max<int64_t>(
          1, std::llround(o.rampStepMs * static_cast<double>(input.SampleRate()) / 1000.0));
    }
    // This copy holds only the starting positions, since the automation's changes are appended to
    // the list after the file has been read.
    setup.start = changes;
    setup.bpmGiven = o.bpm > 0.0;
    setup.strict = o.strict;
    const TrackTempo track = TempoOf(tags);
    // The tempo on the command line wins over the track's tag. With neither, setup.bpm is left
    // alone and bpmSource holds the reason instead, telling a missing tag from one whose text is
    // not a tempo.
    if (o.bpm > 0.0) {
      setup.bpm = o.bpm;
      setup.bpmSource = "--bpm";
    } else if (track.bpm > 0.0) {
      setup.bpm = track.bpm;
      setup.bpmSource = "the BPM tag of " + o.input;
    } else {
      setup.bpmSource = track.text.empty() ? o.input + " has no BPM tag"
                                           : "the BPM tag of " + o.input + ", '" + track.text +
                                                 "', is not a tempo";
    }
    automation = ReadAutomationFile(o.automation, effect.Controls(), setup);
    for (const std::string& note : automation.notes)
      std::fprintf(stderr, "orva-host: note: %s\n", note.c_str());
    // The tempo enters the summary only if the automation counted in bars; for times in other
    // units it had no part in the result.
    if (automation.usesBars) {
      char text[160];
      std::snprintf(text, sizeof text, "bars at %g BPM (%s), %d beats to the bar", setup.bpm,
                    o.bpm > 0.0 ? "--bpm" : "the track's BPM tag", o.beatsPerBar);
      tempo = text;
    }
    // Appended, so the starting positions stay ahead of the automation's own changes in the list,
    // including those at frame 0.
    changes.insert(changes.end(), automation.changes.begin(), automation.changes.end());
  }

  StagedFile staged(target);
  // Decibels to an amplitude factor: 6 dB of headroom gives 10^(-6/20), about 0.501. Zero leaves
  // the samples at a gain of 1.
  const double gain = o.headroomDb > 0.0 ? std::pow(10.0, -o.headroomDb / 20.0) : 1.0;
  AudioWriter output(staged, format, input.Channels(), input.SampleRate(), gain, o.tpdfDither,
                     o.ditherSeed);
  RenderResult result;
  {
    // The inner block ends the progress bar's life before the file is closed and before later
    // messages go out.
    ProgressBar progress("rendering " + BaseName(o.input), input.Frames(), input.SampleRate(),
                         !o.quiet);
    result = Render(effect, input, output, changes, o.block, progress);
  }
  // The writer has to be finished with the temporary file before WriteTags opens it by path.
  output.Close();
  // A FLAC or MP3 that is cut short shows only now: fewer frames than its
  // header promised, or a decoder that lost its way before the end.
  if (!input.ReadFailure().empty() && result.frames >= input.PromisedFrames()) {
    // At least as many frames came out as were promised, so the failure cannot be put down to a
    // cut-short input. It is an error even without --strict.
    throw ToolError("cannot read " + o.input + ": " + input.ReadFailure());
  }
  // Either sign is enough: 500000 frames where 529200 were promised, or a broken last MPEG frame,
  // which counts even when the frame totals agree.
  if (!shortInHeader && (result.frames < input.PromisedFrames() || input.BrokenOff())) {
    CutShort(input, result.frames, o.strict, input.ReadFailure());
  }
  // Tags go into the temporary file, before the commit, so the output takes its name with its tags
  // already in place.
  const TagOutcome tagged = WriteTags(staged.TemporaryPath(), format, tags);
  staged.Commit();

  const OutputLevels& levels = output.Levels();
  const bool fixedPoint = IsFixedPoint(format);
  const std::string peak = Dbfs(levels.peak);
  const char* name = o.output.c_str();
  // Reported apart from clipping, since headroom would not help: scaling a NaN or an infinity
  // leaves it what it is.
  if (levels.notFinite > 0) {
    std::fprintf(
        stderr,
        "orva-host: warning: %s the filter gave were not numbers (NaN or infinite, from such "
        "samples in %s) and were written as silence\n",
        Plural(static_cast<size_t>(levels.notFinite), "sample", "samples").c_str(),
        o.input.c_str());
  }
  // Fixed-point samples cannot go past full scale, so the excess is lost and this is a warning.
  // Other formats get the milder note below, as their samples keep the excess.
  if (levels.overFullScale > 0 && fixedPoint) {
    std::fprintf(stderr,
                 "orva-host: warning: %s of %s %s clipped at full scale (peak %s); --headroom %s "
                 "renders it without clipping\n",
                 Plural(static_cast<size_t>(levels.overFullScale), "sample", "samples").c_str(),
                 name, levels.overFullScale == 1 ? "was" : "were", peak.c_str(),
                 NeededHeadroom(levels.peak, o.headroomDb).c_str());
  } else if (levels.overFullScale > 0) {
    // Reached only for formats that are not fixed point; those that are neither float nor double
    // are called lossy in the message.
    const int subtype = format & SF_FORMAT_SUBMASK;
    const bool floating = subtype == SF_FORMAT_FLOAT || subtype == SF_FORMAT_DOUBLE;
    std::fprintf(
        stderr,
        "orva-host: note: %s peaks at %s: %s above full scale, kept as they are in its %s "
        "samples, clip where it is played or converted to fixed point (--headroom %s keeps "
        "them below)\n",
        name, peak.c_str(),
        Plural(static_cast<size_t>(levels.overFullScale), "sample", "samples").c_str(),
        floating ? "floating-point" : "lossy", NeededHeadroom(levels.peak, o.headroomDb).c_str());
  }
  if (!tagged.dropped.empty()) {
    // Two cases with different wording: the container holds tags but not these, or it holds none
    // at all.
    if (tagged.formatHoldsTags) {
      std::fprintf(stderr,
                   "orva-host: note: %s cannot hold these tags of %s, so they were dropped: %s\n",
                   name, o.input.c_str(), Joined(tagged.dropped).c_str());
    } else {
      std::fprintf(
          stderr, "orva-host: note: %s (%s) holds no tags, so those of %s were dropped: %s\n", name,
          FormatName(format).c_str(), o.input.c_str(), Joined(tagged.dropped).c_str());
    }
  }
  char end[32];
  std::snprintf(end, sizeof end, "%.3f s", static_cast<double>(result.frames) / input.SampleRate());
  if (!result.linesPastEnd.empty()) {
    const std::vector<int>& lines = result.linesPastEnd;
    const std::string which = lines.size() == 1
                                  ? "line " + LineNumbers(lines) + " of " + o.automation + " is"
                                  : std::to_string(lines.size()) + " lines of " + o.automation +
                                        " (" + LineNumbers(lines) + ") are";
    std::fprintf(stderr, "orva-host: note: %s at or after the end of %s (%s) and had no effect\n",
                 which.c_str(), o.input.c_str(), end);
  }
  if (!result.rampsCutOff.empty()) {
    // One flag drives each singular or plural word in the message, so they have to change
    // together.
    const bool one = result.rampsCutOff.size() == 1;
    std::fprintf(
        stderr,
        "orva-host: note: the %s on %s %s of %s %s after the end of %s (%s), short of %s value\n",
        one ? "ramp" : "ramps", one ? "line" : "lines", LineNumbers(result.rampsCutOff).c_str(),
        o.automation.c_str(), one ? "ends" : "end", o.input.c_str(), end, one ? "its" : "their");
  }

  // Quiet drops only the summary here; the warnings and notes above have already gone to standard
  // error.
  if (o.quiet) return;
  std::string summary = o.output + ": " + Length(result.frames, input.SampleRate()) + ", peak " +
                        peak + " (sample peak)";
  if (o.headroomDb > 0.0) {
    char text[48];
    std::snprintf(text, sizeof text, " after %g dB of headroom", o.headroomDb);
    summary += text;
  }
  // The clipped count is given for fixed-point output even when it is zero, so that a clean render
  // says so. For other formats nothing was clipped in the file, and the count is left out.
  if (fixedPoint)
    summary +=
        ", " + Plural(static_cast<size_t>(levels.overFullScale), "sample", "samples") + " clipped";
  if (!tempo.empty()) summary += ", " + tempo;
  if (tagged.textCopied > 0 || tagged.picturesCopied > 0) {
    summary += ", " + Plural(tagged.textCopied, "tag", "tags") + " and " +
               Plural(tagged.picturesCopied, "picture", "pictures") + " copied";
  }
  std::printf("%s\n", summary.c_str());
}

void RunInfo(const Command& command) {
  PluginLibrary library(PluginPath(command));
  // No audio is processed here; the rate just has to be given to create the effect, whose
  // controls, status and skin are then read.
  Effect effect(library, 44100);
  const PluginInfoRecord info = effect.Describe();
  std::printf("plug-in      %s\n", library.Path().c_str());
  std::printf("name         %s\n", OrNone(info.Name));
  std::printf("author       %s\n", OrNone(info.Author));
  std::printf("description  %s\n", OrNone(info.Description));
  std::printf("version      %s\n", OrNone(info.Version));

  // The widths match those of the rows printed in the loop below; change them in both places or
  // the columns drift apart.
  std::printf("\ncontrols\n  %-7s %3s  %-11s %-7s %s\n", "kind", "id", "name", "short", "default");
  for (const Control& c : effect.Controls()) {
    // For a text control the default is a buffer size, not a knob position, hence the added words.
    std::printf("  %-7s %3d  %-11s %-7s %g%s\n", KindName(c.kind), c.id, c.name.c_str(),
                c.shortName.c_str(), static_cast<double>(c.defaultValue),
                c.kind == ParameterKind::Text ? " (buffer size in bytes)" : "");
  }
  std::printf("\nstatus       %s\n", effect.StatusText().c_str());

  const SkinRecord skin = effect.Skin();
  // The null check guards both RootAttribute, which builds a string_view from the pointer, and
  // strlen. The pixel size is printed only if both attributes were found.
  if (skin.Xml != nullptr) {
    const std::string width = RootAttribute(skin.Xml, "width");
    const std::string height = RootAttribute(skin.Xml, "height");
    std::printf("skin layout  %zu bytes of XML", std::strlen(skin.Xml));
    if (!width.empty() && !height.empty())
      std::printf(", %s x %s pixels", width.c_str(), height.c_str());
    std::printf("\n");
  } else {
    std::printf("skin layout  (none)\n");
  }
  // PngSize fills these only when it returns true, and they are printed only in that branch. An
  // image that is there but fails the header check is still listed, with its byte count.
  uint32_t width = 0, height = 0;
  if (skin.Png != nullptr && PngSize(skin.Png, skin.PngSize, width, height)) {
    std::printf("skin image   %d bytes of PNG, %u x %u pixels\n", skin.PngSize, width, height);
  } else if (skin.Png != nullptr) {
    std::printf("skin image   %d bytes, not a PNG\n", skin.PngSize);
  } else {
    std::printf("skin image   (none)\n");
  }
}

// Measures one curve for each knob position and gives them out as a plot, as CSV or both. Output
// names and gnuplot are settled first, so that a mistake there ends the run before the measuring.
void RunResponse(const Command& command) {
  const ResponseOptions& o = command.response;
  // "-" stands for standard output and must not reach ResolveOutput, which would take it for a
  // file name.
  const bool csvToStandardOutput = o.csv == "-";
  std::optional<OutputTarget> plotTarget, csvTarget;
  if (!o.plot.empty()) plotTarget = ResolveOutput(o.plot, o.force);
  if (!o.csv.empty() && !csvToStandardOutput) csvTarget = ResolveOutput(o.csv, o.force);
  // Without this check, the two commits at the end would give one name to both files and the
  // second would replace the first.
  if (plotTarget && csvTarget && SameOutput(*plotTarget, *csvTarget)) {
    throw UsageError("--plot and --csv name the same file, " + o.plot, "response");
  }
  const std::string gnuplot = o.plot.empty() ? "" : FindGnuplot();
  PluginLibrary library(PluginPath(command));

  ResponseSetup setup;
  setup.sampleRate = o.rate;
  setup.extended = o.extended;
  std::vector<double> knobs;
  std::string name;
  {
    // This effect serves only to check values and name the plug-in; it is gone before the
    // measuring starts, as MeasureResponse is handed the library itself.
    Effect rules(library, o.rate);  // the controls' rules, as registered
    if (!o.resonance.empty())
      setup.resonance = OptionValue(rules, "Resonance", "--resonance", o.resonance, "response");
    // Both arms are const vectors, so the loop runs over the chosen one without copying it. The
    // default knobs go through the same parsing as typed ones.
    for (const std::string& text : o.frequencies.empty() ? DefaultResponseKnobs : o.frequencies) {
      knobs.push_back(OptionValue(rules, "Frequency", "--frequency", text, "response"));
    }
    const PluginInfoRecord info = rules.Describe();
    // Copied into a std::string because the record's pointers come from an effect that ends with
    // this block. A plug-in without a name is shown by its file name.
    name = info.Name != nullptr ? info.Name : BaseName(library.Path());
    if (info.Version != nullptr) name += std::string(" ") + info.Version;
  }

  const std::vector<double> frequencies =
      ResponseFrequencies(o.rate, o.extended, o.points, o.extraFrequencies);
  std::vector<ResponseCurve> curves;
  curves.reserve(knobs.size());
  for (const double knob : knobs)
    curves.push_back(MeasureResponse(library, setup, knob, frequencies));
  for (const ResponseCurve& c : curves) {
    // Only curves cut off before they died away are reported; they are still plotted and written.
    if (c.settled) continue;
    std::fprintf(stderr,
                 "orva-host: note: the response at knob %g had not died away after %.1f s; what it "
                 "left out can still add up to %.2g to the magnitude (%.0f dB)\n",
                 c.knob, static_cast<double>(c.frames) / o.rate, c.tailBound,
                 20.0 * std::log10(std::max(c.tailBound, 1e-300)));
  }

  std::string positions;
  for (const double knob : knobs) {
    char number[32];
    std::snprintf(number, sizeof number, "%s%g", positions.empty() ? "" : ", ", knob);
    positions += number;
  }
  char title[512];
  // snprintf cuts a long title to fit the buffer, so many knob positions shorten the caption and
  // do no more.
  std::snprintf(title, sizeof title,
                "%s: magnitude response at %d Hz, Resonance %g, %s range\nFrequency knob at %s",
                name.c_str(), o.rate, setup.resonance, o.extended ? "extended" : "normal",
                positions.c_str());

  // Both files are made in full before either takes its name.
  std::optional<StagedFile> png, csv;
  if (plotTarget) {
    png.emplace(*plotTarget);
    PlotResponse(gnuplot, *png, title, frequencies, curves);
  }
  // The text is made once and serves either the file or standard output; it stays empty when no
  // CSV was asked for.
  const std::string figures = o.csv.empty() ? "" : ResponseCsv(frequencies, curves);
  if (csvTarget) {
    csv.emplace(*csvTarget);
    csv->Write(figures);
  }
  if (png) png->Commit();
  if (csv) csv->Commit();
  // Printed last, so a failure while making or committing the plot leaves no figures on standard
  // output.
  if (csvToStandardOutput) std::fputs(figures.c_str(), stdout);
}

// Writes the demo loop as a 16-bit stereo WAV. The samples are made before the staged file, and
// the commit follows Close, so the name goes to a finished file.
void RunGenerate(const Command& command) {
  const GenerateOptions& o = command.generate;
  const OutputTarget target = ResolveOutput(o.output, o.force);
  const std::vector<float> loop = DemoLoop(o.rate, o.seconds);
  StagedFile staged(target);
  AudioWriter output(staged, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2, o.rate);
  // The loop is interleaved stereo, two floats to a frame: 1058400 floats are 529200 frames.
  output.WriteStereo(loop.data(), static_cast<int64_t>(loop.size() / 2));
  output.Close();
  staged.Commit();
}

void RunVersion(const Command& command) {
  std::printf("orva-host %s\n", ORVA_VERSION);
  // The program's own version is flushed before the plug-in is loaded, so it still appears, and
  // ahead of the error message, when loading fails.
  std::fflush(stdout);
  PluginLibrary library(PluginPath(command));
  Effect effect(library, 44100);
  const PluginInfoRecord info = effect.Describe();
  std::printf("plug-in %s %s (%s)\n", OrNone(info.Name), OrNone(info.Version),
              library.Path().c_str());
}

}  // namespace OrvaHost
