// SPDX-License-Identifier: MIT
// A host callback object that records what the effect tells the host.
#pragma once

#include <atomic>
#include <string>
#include <vector>

#include "plugin/host_interface.h"

struct Registration {
  void* variable;
  ParameterKind kind;
  int32_t id;
  std::string name, shortName;
  float defaultValue;
};

class RecordingHost final : public HostCallbacks {
 public:
  HostStatus RunCommand(const char* command) override {
    commands.emplace_back(command);
    if (commands.back() == "effect_redraw") ++redraws;
    return S_OK;
  }
  HostStatus UnusedSlot1() override { return S_OK; }
  HostStatus UnusedSlot2() override { return S_OK; }
  HostStatus RegisterParameter(void* variable, ParameterKind kind, int32_t id, const char* name,
                               const char* shortName, float defaultValue) override {
    registrations.push_back({variable, kind, id, name, shortName, defaultValue});
    if (onRegister) onRegister(variable);
    return S_OK;
  }

  std::vector<Registration> registrations;
  std::vector<std::string> commands;
  int redraws = 0;
  void (*onRegister)(void* variable) = nullptr;  // a host that writes a stored value back
};
