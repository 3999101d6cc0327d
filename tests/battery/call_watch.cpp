// SPDX-License-Identifier: MIT
// The scope around every plug-in call: the real-time watch's note of the
// call (tests/validation/realtime_watch.h), the call's name for a crash
// report, and the floating-point control state before and after.
#include "call_watch.h"

#include "driver.h"
#include "platform.h"
#include "realtime_watch.h"

namespace Battery {
namespace {

uint64_t g_calls = 0;
uint64_t g_changes = 0;
FloatingPointChange g_first;

void RestoreMxcsr(uint32_t control) {
#if defined(__x86_64__) || defined(__i386__)
  uint32_t mxcsr = 0;
  __asm__ __volatile__("stmxcsr %0" : "=m"(mxcsr));
  mxcsr = (mxcsr & 0x3fu) | control;
  __asm__ __volatile__("ldmxcsr %0" : : "m"(mxcsr));
#else
  (void)control;
#endif
}

void RestoreX87(uint16_t word) {
#if defined(__x86_64__) || defined(__i386__)
  __asm__ __volatile__("fldcw %0" : : "m"(word));
#else
  (void)word;
#endif
}

}  // namespace

PluginCall::PluginCall(const char* name, bool audioThread)
    : name_(name),
      outer_(BatteryPlatform::CurrentCall()),
      mxcsr_(BatteryPlatform::MxcsrControl()),
      x87_(BatteryPlatform::X87ControlWord()) {
  BatteryPlatform::SetCurrentCall(name);
  RealtimeWatch::Enter(audioThread);
  ++g_calls;
}

PluginCall::~PluginCall() {
  RealtimeWatch::Leave();
  const uint32_t mxcsr = BatteryPlatform::MxcsrControl();
  const uint16_t x87 = BatteryPlatform::X87ControlWord();
  if (mxcsr != mxcsr_ || x87 != x87_) {
    if (g_changes++ == 0) {
      g_first = {name_, mxcsr_, mxcsr, x87_, x87};
    }
    // Put back what the plug-in left, so that the rest of the battery
    // measures the plug-in and not this call's residue.
    RestoreMxcsr(mxcsr_);
    RestoreX87(x87_);
  }
  BatteryPlatform::SetCurrentCall(outer_);
}

uint64_t PluginCalls() { return g_calls; }

uint64_t FloatingPointChanges(FloatingPointChange* first) {
  if (first != nullptr) {
    *first = g_first;
  }
  return g_changes;
}

}  // namespace Battery
