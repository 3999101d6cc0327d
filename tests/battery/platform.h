// SPDX-License-Identifier: MIT
// What the batteries need from the operating system, natively (POSIX) and in
// the Windows builds run under Wine (Win32): loading the plug-in binary,
// memory fenced by no-access pages, threads and clocks, the floating-point
// control registers, and one handler that turns a crash, a touch of a guard
// page or a hang into one clear failure line instead of a silent death.
//
// MinGW-w64's win32 thread model has no std::thread, so threads are the
// system's own on both sides.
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

double NowSeconds();        // monotonic wall clock
double ThreadCpuSeconds();  // CPU time of the calling thread
void SleepMilliseconds(int milliseconds);
unsigned HardwareThreads();

class Thread {
 public:
  using Function = void (*)(void*);
  Thread(Function function, void* argument);
  ~Thread();  // joins
  Thread(const Thread&) = delete;
  Thread& operator=(const Thread&) = delete;
  void Join();

 private:
  Function function_;
  void* argument_;
  void* handle_ = nullptr;
  bool joined_ = false;
#if !defined(_WIN32)
  unsigned long pthread_ = 0;
#endif
  static
#if defined(_WIN32)
      unsigned long __stdcall
#else
      void*
#endif
      Trampoline(void* self);
};

// `count` floats whose first or last one lies flush against a no-access page,
// with a no-access page on the other side too, so a single sample read or
// written outside [data(), data() + count) faults and is reported as a guard
// violation. With count 0 data() points at the start of a no-access page:
// any access at all faults.
//
// `offset` bytes (a multiple of 4) move a block that is flush against its
// start that far into the page, so the host hands a block at an address that
// is only float-aligned (4 mod 8, or 12 mod 16), as a host may.
class GuardedFloats {
 public:
  enum class Flush { AgainstEnd, AgainstStart };
  GuardedFloats(size_t count, Flush flush, size_t offset = 0);
  ~GuardedFloats();
  GuardedFloats(const GuardedFloats&) = delete;
  GuardedFloats& operator=(const GuardedFloats&) = delete;
  float* data() const { return data_; }
  size_t size() const { return count_; }

 private:
  char* base_ = nullptr;
  size_t total_ = 0;
  float* data_ = nullptr;
  size_t count_ = 0;
  int slot_ = -1;
};

// `frames` floats that end exactly at a no-access page, as the formats'
// drivers hand a run.
class GuardedBuffer : public GuardedFloats {
 public:
  explicit GuardedBuffer(size_t frames) : GuardedFloats(frames, Flush::AgainstEnd) {}
  size_t frames() const { return size(); }
};

// Installs the handler for crashes and guard pages: one line on standard
// output and exit status 1, "FAIL [guard] CHECK: CALL touched memory N bytes
// past the block of M floats" or "FAIL [crash] CHECK: signal N (exception
// 0x...) at ADDRESS during CALL". CHECK is what `describe` answers (the check
// or row running), CALL the plug-in call SetCurrentCall named last ("no
// plug-in call" between calls). Also starts the watchdog thread.
void InstallFaultHandlers(const char* (*describe)());
// The watchdog ends the process with "FAIL [watchdog] CHECK: ..." when the
// deadline passes; 0 disarms it.
void ArmWatchdog(double seconds);
// The plug-in call the calling thread is in.
void SetCurrentCall(const char* name);
const char* CurrentCall();

// The SSE control and status register with its sticky exception flags
// masked off (only the control bits: DAZ, the masks, rounding, FZ), and the
// x87 control word.
uint32_t MxcsrControl();
uint16_t X87ControlWord();

}  // namespace BatteryPlatform
