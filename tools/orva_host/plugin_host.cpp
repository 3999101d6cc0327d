// SPDX-License-Identifier: MIT
#include "tools/orva_host/plugin_host.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

#include "errors.h"

namespace OrvaHost {

namespace {

// Picks the default plug-in file and passes orva-host's operations on to the session that holds
// the loaded effect. Control changes go through the variable each control registered: the value is
// stored first and ParameterChanged called after it, so the effect finds the new value when told.
// Status text is read back through such a variable, while descriptions, skin and audio go straight
// to the effect object.
bool IsFile(const std::string& path) {
  struct stat info {};
  return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

// readlink adds no terminating zero, so the string is built from the returned length; if the link
// cannot be read, the current directory stands in.
std::string ExecutableDirectory() {
  char buffer[4096];
  const ssize_t length = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
  if (length <= 0) return ".";
  std::string path(buffer, static_cast<size_t>(length));
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
}

}  // namespace

std::string DefaultPluginPath() {
  std::string built = ORVA_DEFAULT_PLUGIN;
  if (IsFile(built)) return built;
  std::string beside = ExecutableDirectory() + "/liborva-filter.so";
  if (IsFile(beside)) return beside;
  return built;  // the message about the missing file names the build's path
}

const Control* Effect::Find(std::string_view name) const { return session_.Find(name); }

void Effect::Set(const Control& control, double value) {
  if (control.variable == nullptr) {
    throw ToolError("the plug-in registered " + control.name + " without a variable");
  }
  switch (control.kind) {
    case ParameterKind::Slider: {
      const auto v = static_cast<float>(value);
      std::memcpy(control.variable, &v, sizeof v);
      session_.Effect().ParameterChanged(control.id);
      break;
    }
    case ParameterKind::Switch: {
      // Any value but zero switches on, so 0.5 is stored as 1.
      const int32_t v = value != 0.0 ? 1 : 0;
      std::memcpy(control.variable, &v, sizeof v);
      session_.Effect().ParameterChanged(control.id);
      break;
    }
    case ParameterKind::Button: {
      for (const int32_t v : {int32_t{1}, int32_t{0}}) {
        std::memcpy(control.variable, &v, sizeof v);
        session_.Effect().ParameterChanged(control.id);
      }
      break;
    }
    case ParameterKind::Text:
      throw ToolError(control.name + " is a text control: it cannot be set");
  }
}

std::string Effect::StatusText() const {
  for (const Control& c : session_.Controls()) {
    // A text control without a variable is passed over, and the search goes on to the next one.
    if (c.kind == ParameterKind::Text && c.variable != nullptr)
      return ToolHost::HostSession::Text(c);
  }
  return {};
}

PluginInfoRecord Effect::Describe() {
  // Room after the four fields the effect writes, as the host's record has.
  struct {
    PluginInfoRecord record;
    void* more[4];
  } info{};
  // On failure the caller gets a zeroed record, not whatever the effect had partly filled in.
  if (session_.Effect().Describe(&info.record) != S_OK) return {};
  return info.record;
}

SkinRecord Effect::Skin() {
  SkinRecord skin{};
  if (session_.Effect().GetSkin(&skin) != S_OK) return {};
  return skin;
}

void Effect::Process(float* interleavedStereo, int32_t frames) {
  session_.Effect().ProcessBlock(interleavedStereo, frames);
}

}  // namespace OrvaHost
