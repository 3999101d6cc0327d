// SPDX-License-Identifier: MIT
// What the battery needs from the operating system, natively (POSIX) and in
// the Windows builds run under Wine (Win32): loading the plug-in binary,
// buffers fenced by no-access pages, a crash report that names the plug-in
// call in progress, and the floating-point control registers.
#pragma once

#include <cstddef>
#include <cstdint>

namespace BatteryPlatform {

// The binary, loaded with its symbols resolved now (dlopen RTLD_NOW |
// RTLD_LOCAL, or LoadLibraryA). nullptr on failure, with the system's
// message in LoadError(). Under Windows the loaded module is also what the
// real-time watch patches (its import table).
void* LoadBinary(const char* path);
const char* LoadError();
void* FindSymbol(void* binary, const char* name);
void UnloadBinary(void* binary);

// `frames` floats that end exactly at a no-access page (and start one page
// or less after another), so one float read or written past the end faults.
// With 0 frames data() points at the no-access page itself.
class GuardedBuffer {
 public:
  explicit GuardedBuffer(size_t frames);
  ~GuardedBuffer();
  GuardedBuffer(const GuardedBuffer&) = delete;
  GuardedBuffer& operator=(const GuardedBuffer&) = delete;
  float* data() const { return data_; }
  size_t frames() const { return frames_; }

 private:
  size_t frames_;
  size_t size_ = 0;
  char* base_ = nullptr;
  float* data_ = nullptr;
};

// Turns a crash (a touch of a guard page among them) into one line on
// standard output, "FAIL: signal N in CALL (...)" natively or "FAIL:
// exception 0x... in CALL (...)" on Windows, and exit status 1. CALL is the
// one SetCurrentCall named last ("no plug-in call" between calls).
void InstallCrashReport();
void SetCurrentCall(const char* name);
const char* CurrentCall();

// The SSE control and status register with its sticky exception flags
// masked off (only the control bits: DAZ, the masks, rounding, FZ), and the
// x87 control word.
uint32_t MxcsrControl();
uint16_t X87ControlWord();

}  // namespace BatteryPlatform
