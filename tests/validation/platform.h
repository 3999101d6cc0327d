// SPDX-License-Identifier: MIT
// What the battery needs from the operating system, natively (POSIX) and
// under Wine (Win32): threads, clocks, memory fenced by no-access pages, and
// the handlers that turn a crash, a touch of a guard page or a hang into a
// clear failure message instead of a silent death.
//
// MinGW-w64's win32 thread model has no std::thread, so threads are the
// system's own on both sides.
#pragma once

#include <cstddef>
#include <cstdint>

namespace Platform {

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

// Installs the handlers for crashes and guard pages, and starts the watchdog
// thread. `describe` gives the current check's name for the messages.
void InstallFaultHandlers(const char* (*describe)());
// The watchdog aborts the process when the deadline passes; 0 disarms it.
void ArmWatchdog(double seconds);
// The plug-in call the calling thread is in (for crash messages).
void SetCurrentCall(const char* name);

}  // namespace Platform
