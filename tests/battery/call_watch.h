// SPDX-License-Identifier: MIT
// What the PluginCall scopes (driver.h) saw: how many plug-in calls were
// made, and the first one that left the floating-point control state
// (MXCSR's control bits, the x87 control word) other than it found it.
#pragma once

#include <cstdint>

namespace Battery {

struct FloatingPointChange {
  const char* call = nullptr;
  uint32_t mxcsrBefore = 0, mxcsrAfter = 0;
  uint16_t x87Before = 0, x87After = 0;
};

uint64_t PluginCalls();
// The number of calls that changed the state, and the first of them.
uint64_t FloatingPointChanges(FloatingPointChange* first);
// Of them, the calls that changed MXCSR's control bits, and those that
// changed the x87 control word.
uint64_t MxcsrChanges();
uint64_t X87Changes();

}  // namespace Battery
