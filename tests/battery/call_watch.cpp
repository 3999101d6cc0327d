// SPDX-License-Identifier: MIT
// The scope around every plug-in call: the real-time watch's note of the
// call (tests/validation/realtime_watch.h), the call's name for a crash
// report, and the floating-point control state before and after.
#include "call_watch.h"

#include <atomic>

#include "driver.h"
#include "platform.h"
#include "realtime_watch.h"

namespace Battery {
namespace {

// Calls come from several threads at once in the VirtualDJ build's thread
// checks; the first change is written by the one call that counts it first
// and read once those threads are done.
std::atomic<uint64_t> g_calls{0};
std::atomic<uint64_t> g_changes{0};
std::atomic<uint64_t> g_mxcsrChanges{0};
std::atomic<uint64_t> g_x87Changes{0};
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
  g_calls.fetch_add(1, std::memory_order_relaxed);
}

PluginCall::~PluginCall() {
  RealtimeWatch::Leave();
  const uint32_t mxcsr = BatteryPlatform::MxcsrControl();
  const uint16_t x87 = BatteryPlatform::X87ControlWord();
  if (mxcsr != mxcsr_ || x87 != x87_) {
    if (g_changes.fetch_add(1) == 0) {
      g_first = {name_, mxcsr_, mxcsr, x87_, x87};
    }
    (mxcsr != mxcsr_ ? g_mxcsrChanges : g_x87Changes).fetch_add(1);
    if (mxcsr != mxcsr_ && x87 != x87_) {
      g_x87Changes.fetch_add(1);
    }
    // Put back what the plug-in left, so that the rest of the battery
    // measures the plug-in and not this call's residue.
    RestoreMxcsr(mxcsr_);
    RestoreX87(x87_);
  }
  BatteryPlatform::SetCurrentCall(outer_);
}

uint64_t PluginCalls() { return g_calls.load(); }

uint64_t FloatingPointChanges(FloatingPointChange* first) {
  if (first != nullptr) {
    *first = g_first;
  }
  return g_changes.load();
}

uint64_t MxcsrChanges() { return g_mxcsrChanges.load(); }
uint64_t X87Changes() { return g_x87Changes.load(); }

}  // namespace Battery
