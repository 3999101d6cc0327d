// SPDX-License-Identifier: MIT
// orva-skin-preview: draws the effect's panel through the panel core (the
// picture every editor shows, at 1x, 2x or 3x from the bakes), with the
// built plug-in's controls set the way the host sets them and its status
// text, and VirtualDJ's own looks (the lamp, a hovered button) on request.
// With --check it lists what is wrong with the plug-in's skin instead.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <exception>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "panel/atlas_pixels.h"
#include "panel/panel_layout.h"
#include "panel/panel_view.h"
#include "panel/skin_looks.h"
#include "tools/skin_preview/effect_session.h"
#include "tools/skin_preview/png_image.h"
#include "tools/skin_preview/skin_layout.h"

namespace {

using namespace SkinPreview;

constexpr int32_t SampleRate = 44100;
constexpr int MaxScale = Orva::Panel::MaxScale;

constexpr const char* Usage =
    "usage: orva-skin-preview [options] OUT.png\n"
    "       orva-skin-preview [--plugin PATH] --check\n"
    "\n"
    "Draws the effect's panel as the editors show it and writes it to OUT.png.\n"
    "\n"
    "  --plugin PATH     the plug-in's native library (default: the one this build made)\n"
    "  --frequency V     the Frequency knob, 0 to 1 (default 0.5, the open centre)\n"
    "  --resonance V     the Resonance knob, 0 to 1 (default 0)\n"
    "  --extended        the range switch on\n"
    "  --reset           the Reset button held down (the effect centres the Frequency\n"
    "                    knob and sets the Resonance to 0)\n"
    "  --active          the effect switched on (its lamp lit)\n"
    "  --hover ACTION    the pointer over the button with this action, e.g. \"effect_button 2\"\n"
    "  --scale N         draw at N times the size, from the skin drawn at that size\n"
    "                    (1, 2 or 3; default 1)\n"
    "  --check           list the skin's layout problems instead; exit 1 if there are any\n"
    "  --version         print the program's version and exit\n"
    "  --help            print this text and exit\n";

// A command line that cannot be carried out as given.
class UsageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The defaults for the knobs and the scale are repeated in the usage text. The output stays empty
// with --check, --help and --version.
struct Options {
  std::string plugin = ORVA_DEFAULT_PLUGIN_PATH;
  double frequency = 0.5;
  double resonance = 0.0;
  bool extended = false;
  bool reset = false;
  bool active = false;
  std::string hover;
  int scale = 1;
  bool check = false;
  std::string output;
  bool help = false;
  bool version = false;
};

double ParseKnob(std::string_view option, std::string_view text) {
  double value = 0.0;
  const char* const end = text.data() + text.size();
  const auto [stop, error] = std::from_chars(text.data(), end, value);
  // The whole text must be used up, so "0.5x" is refused because parsing stops at the x. The range
  // test is negated so that NaN, which from_chars accepts, is refused as well.
  if (text.empty() || error != std::errc() || stop != end || !(value >= 0.0 && value <= 1.0)) {
    throw UsageError(std::string(option) + " takes a number from 0 to 1, not \"" +
                     std::string(text) + "\"");
  }
  return value;
}

int ParseScale(std::string_view text) {
  int value = 0;
  const char* const end = text.data() + text.size();
  const auto [stop, error] = std::from_chars(text.data(), end, value);
  if (text.empty() || error != std::errc() || stop != end || value < 1 || value > MaxScale) {
    throw UsageError("--scale takes 1, 2 or 3 (the skin is drawn at those sizes), not \"" +
                     std::string(text) + "\"");
  }
  return value;
}

Options ParseArguments(std::span<char* const> arguments) {
  Options options;
  std::optional<std::string> output;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::string_view argument = arguments[i];
    // The value that follows an option.
    const auto value = [&]() -> std::string_view {
      if (i + 1 >= arguments.size()) {
        throw UsageError(std::string(argument) + " needs a value");
      }
      // Moves the loop's index on, so the value is not read again as an argument. It is taken as
      // it stands, even if it begins with a dash.
      return arguments[++i];
    };
    if (argument == "--help" || argument == "-h") {
      options.help = true;
    } else if (argument == "--version") {
      options.version = true;
    } else if (argument == "--plugin") {
      options.plugin = value();
    } else if (argument == "--frequency") {
      options.frequency = ParseKnob(argument, value());
    } else if (argument == "--resonance") {
      options.resonance = ParseKnob(argument, value());
    } else if (argument == "--extended") {
      options.extended = true;
    } else if (argument == "--reset") {
      options.reset = true;
    } else if (argument == "--active") {
      options.active = true;
    } else if (argument == "--hover") {
      options.hover = value();
      if (options.hover.empty()) throw UsageError("--hover needs a button's action");
    } else if (argument == "--scale") {
      options.scale = ParseScale(value());
    } else if (argument == "--check") {
      options.check = true;
    } else if (argument.starts_with("-") && argument.size() > 1) {
      // A lone "-" does not come here: it is treated as an ordinary output file name.
      throw UsageError("unknown option " + std::string(argument));
    } else if (output) {
      throw UsageError("one output file only, not both " + *output + " and " +
                       std::string(argument));
    } else {
      output = std::string(argument);
    }
  }
  // Returned before the checks on the output file, since --help or --version needs none. An
  // unknown option still fails, as the loop has gone through all the arguments by now.
  if (options.help || options.version) return options;
  if (options.check && output) {
    throw UsageError("--check writes no image, so it takes no output file");
  }
  if (!options.check && !output) throw UsageError("no output file given");
  if (output) options.output = *output;
  return options;
}

std::string ErrnoText(const std::string& what) { return what + ": " + std::strerror(errno); }

// Writes `bytes` to `path` through a temporary file beside it, renamed over
// `path` only once it is complete: a reader never sees half an image, and a
// failure leaves no file behind.
void WriteFileAtomically(const std::string& path, const std::vector<unsigned char>& bytes) {
  // The template shares the target's directory and so its file system, which rename needs to
  // replace the target in one step. mkstemp fills in the X characters in place, so name then holds
  // the real file name.
  std::string name = path + ".tmp-XXXXXX";
  int fd = mkstemp(name.data());
  if (fd < 0) throw std::runtime_error(ErrnoText("cannot create a file beside " + path));
  const auto fail = [&](const std::string& what) {
    // The message is built first, because close and unlink may overwrite errno.
    const std::string message = ErrnoText(what);
    if (fd >= 0) close(fd);
    unlink(name.c_str());
    throw std::runtime_error(message);
  };
  std::size_t written = 0;
  // write may take fewer bytes than asked: if it takes 4096 of 10000, the next round offers the
  // other 5904. A call interrupted by a signal before writing anything is simply repeated.
  while (written < bytes.size()) {
    const ssize_t n = write(fd, bytes.data() + written, bytes.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) fail("cannot write " + name);
    written += static_cast<std::size_t>(n);
  }
  // mkstemp makes the file private; the image gets the usual permissions.
  const mode_t mask = umask(0);
  // The mask can only be read by setting it, so it is put back at once. With a mask of 022 the
  // file gets 0666 & ~022, which is 0644.
  umask(mask);
  if (fchmod(fd, 0666 & ~mask) != 0) fail("cannot set the permissions of " + name);
  // Flushed before the rename, so that the final name is not given to data that has yet to reach
  // the disk.
  if (fsync(fd) != 0) fail("cannot write " + name);
  const int closed = close(fd);
  // Cleared before the result is checked, so that fail does not close the descriptor a second
  // time.
  fd = -1;
  if (closed != 0) fail("cannot write " + name);
  if (rename(name.c_str(), path.c_str()) != 0) fail("cannot write " + path);
}

// The core draws from the bakes it was built with; they must be the skin the
// plug-in hands out, or the picture would not be the plug-in's.
void RequireTheCoresSkin(cairo_surface_t* atlas) {
  const Orva::Panel::Atlas& baked = Orva::Panel::SkinAtlas(1);
  cairo_surface_flush(atlas);
  bool same = cairo_image_surface_get_width(atlas) == baked.width &&
              cairo_image_surface_get_height(atlas) == baked.height;
  const unsigned char* data = cairo_image_surface_get_data(atlas);
  const int stride = cairo_image_surface_get_stride(atlas);
  for (int y = 0; same && y < baked.height; ++y) {
    for (int x = 0; same && x < baked.width; ++x) {
      uint32_t argb = 0;
      std::memcpy(&argb, data + static_cast<std::ptrdiff_t>(y) * stride + x * 4, sizeof argb);
      const unsigned char* rgb = baked.rgb + static_cast<std::size_t>(y) * baked.stride + x * 3;
      same = argb == (0xFF000000u | uint32_t{rgb[0]} << 16 | uint32_t{rgb[1]} << 8 | rgb[2]);
    }
  }
  if (!same) {
    throw std::runtime_error(
        "the plug-in's skin image is not the one the panel was built with; build both from "
        "the same resources/skin.png");
  }
}

// Holds the Reset button down, as the pointer does: the pressed box shows.
void PressReset(Orva::Panel::PanelView& view) {
  for (const Orva::Panel::ButtonLayout& button : Orva::Panel::Layout.buttons) {
    Orva::ParameterId id{};
    if (Orva::Panel::BoundParameter(button.action, id) && id == Orva::ParameterId::Reset) {
      Orva::Panel::Edits edits;
      view.PointerDown((button.pos.x + button.size.width / 2) * view.Scale(),
                       (button.pos.y + button.size.height / 2) * view.Scale(),
                       Orva::Panel::NoModifiers, edits);
    }
  }
}

int Run(const Options& options) {
  EffectSession effect(options.plugin, SampleRate);
  // The host's order: each variable written, then ParameterChanged(id). A
  // press of Reset comes last, as it overrides both knobs.
  effect.SetSlider(ControlId::Frequency, static_cast<float>(options.frequency));
  effect.SetSlider(ControlId::Resonance, static_cast<float>(options.resonance));
  effect.SetSwitch(ControlId::Extended, options.extended ? 1 : 0);
  if (options.reset) effect.SetSwitch(ControlId::Reset, 1);

  const SkinRecord skin = effect.Skin();
  const SkinLayout layout = ParseSkinLayout(skin.Xml);
  const Surface atlas = DecodePng(
      {static_cast<const unsigned char*>(skin.Png), static_cast<std::size_t>(skin.PngSize)});
  const int atlasWidth = cairo_image_surface_get_width(atlas.get());
  const int atlasHeight = cairo_image_surface_get_height(atlas.get());
  const std::vector<std::string> problems = LayoutProblems(layout, atlasWidth, atlasHeight);

  if (options.check) {
    for (const std::string& problem : problems) std::printf("%s\n", problem.c_str());
    if (problems.empty()) {
      std::printf("the skin's layout fits its %dx%d atlas\n", atlasWidth, atlasHeight);
    }
    return problems.empty() ? 0 : 1;
  }

  if (!options.hover.empty() && layout.FindButton(options.hover) == nullptr) {
    std::string actions;
    for (const ButtonLayout& button : layout.buttons) actions += "\n  " + button.action;
    throw UsageError("the skin has no button \"" + options.hover +
                     "\"; its buttons are:" + actions);
  }
  // A broken skin still draws (what lies outside the atlas stays empty), so
  // the preview can show what is wrong; the problems are named on the side.
  for (const std::string& problem : problems) {
    std::fprintf(stderr, "orva-skin-preview: warning: %s\n", problem.c_str());
  }

  RequireTheCoresSkin(atlas.get());

  Orva::Panel::PanelView view(options.scale);
  Orva::Panel::ShowSkinLooks(view, {options.active, options.hover});
  if (options.reset) PressReset(view);
  // The knobs show the variables as the effect left them, not the request.
  const std::string status = effect.Text(ControlId::Status);
  Orva::Panel::PanelState state;
  state.frequency = effect.Slider(ControlId::Frequency);
  state.resonance = effect.Slider(ControlId::Resonance);
  state.extended = effect.Switch(ControlId::Extended) != 0;
  state.status = status;
  view.Show(state);
  const Surface panel = ImageOf(view.Pixels(), view.Width(), view.Height());
  WriteFileAtomically(options.output, EncodePng(panel.get()));
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  int exitCode = 1;
  try {
    const std::span<char* const> arguments(argv, static_cast<std::size_t>(argc < 1 ? 0 : argc));
    const Options options = ParseArguments(arguments.empty() ? arguments : arguments.subspan(1));
    if (options.help) {
      std::fputs(Usage, stdout);
      exitCode = 0;
    } else if (options.version) {
      std::fputs("orva-skin-preview " ORVA_VERSION "\n", stdout);
      exitCode = 0;
    } else {
      exitCode = Run(options);
    }
  } catch (const UsageError& error) {
    std::fprintf(stderr, "orva-skin-preview: %s\n(orva-skin-preview --help lists the options)\n",
                 error.what());
    exitCode = 2;
  } catch (const std::exception& error) {
    std::fprintf(stderr, "orva-skin-preview: %s\n", error.what());
    exitCode = 1;
  }
  return exitCode;
}
