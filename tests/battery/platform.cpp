// SPDX-License-Identifier: MIT
#include "platform.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>
#endif

#if defined(_WIN32)
// The module the real-time watch (tests/validation/realtime_watch.cpp)
// patches: the one plug-in binary this battery loads.
namespace Host {
void* Module();
}
#endif

namespace BatteryPlatform {
namespace {

const char* volatile g_call = "no plug-in call";
char g_loadError[512] = "";
void* g_module = nullptr;

size_t PageSize() {
#if defined(_WIN32)
  SYSTEM_INFO info;
  GetSystemInfo(&info);
  return info.dwPageSize;
#else
  return static_cast<size_t>(sysconf(_SC_PAGESIZE));
#endif
}

// One line to standard output with the lowest-level call there is.
void Report(const char* text, size_t length) {
#if defined(_WIN32)
  std::fwrite(text, 1, length, stdout);
  std::fflush(stdout);
#else
  (void)!write(STDOUT_FILENO, text, length);
#endif
}

#if defined(_WIN32)
LONG WINAPI OnException(EXCEPTION_POINTERS* pointers) {
  char text[256];
  const int n = std::snprintf(
      text, sizeof text,
      "FAIL: exception 0x%08lx in %s (a read or write outside the buffers, or a crash)\n",
      static_cast<unsigned long>(pointers->ExceptionRecord->ExceptionCode), g_call);
  if (n > 0) {
    Report(text, static_cast<size_t>(n));
  }
  TerminateProcess(GetCurrentProcess(), 1);
  return EXCEPTION_EXECUTE_HANDLER;
}
#else
void OnSignal(int signal) {
  char text[256];
  const int n = std::snprintf(
      text, sizeof text,
      "FAIL: signal %d in %s (a read or write outside the buffers, or a crash)\n", signal, g_call);
  if (n > 0) {
    Report(text, static_cast<size_t>(n));
  }
  _exit(1);
}
#endif

}  // namespace

void* LoadBinary(const char* path) {
#if defined(_WIN32)
  SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX | SEM_NOOPENFILEERRORBOX);
  HMODULE module = LoadLibraryA(path);
  if (module == nullptr) {
    std::snprintf(g_loadError, sizeof g_loadError, "LoadLibrary(%s) failed, error %lu", path,
                  static_cast<unsigned long>(GetLastError()));
  }
  g_module = reinterpret_cast<void*>(module);
  return g_module;
#else
  void* handle = dlopen(path, RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    std::snprintf(g_loadError, sizeof g_loadError, "%s", dlerror());
  }
  g_module = handle;
  return handle;
#endif
}

const char* LoadError() { return g_loadError; }

void* FindSymbol(void* binary, const char* name) {
#if defined(_WIN32)
  return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(binary), name));
#else
  return dlsym(binary, name);
#endif
}

void UnloadBinary(void* binary) {
  if (binary == nullptr) {
    return;
  }
#if defined(_WIN32)
  FreeLibrary(static_cast<HMODULE>(binary));
#else
  dlclose(binary);
#endif
  if (binary == g_module) {
    g_module = nullptr;
  }
}

GuardedBuffer::GuardedBuffer(size_t frames) : frames_(frames) {
  const size_t page = PageSize();
  const size_t bytes = frames * sizeof(float);
  const size_t dataPages = (bytes + page - 1) / page;
  size_ = (dataPages + 2) * page;  // a no-access page on each side
#if defined(_WIN32)
  base_ =
      static_cast<char*>(VirtualAlloc(nullptr, size_, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE));
  DWORD old = 0;
  const bool fenced =
      base_ != nullptr && VirtualProtect(base_, page, PAGE_NOACCESS, &old) != 0 &&
      VirtualProtect(base_ + (dataPages + 1) * page, page, PAGE_NOACCESS, &old) != 0;
#else
  void* memory = mmap(nullptr, size_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  base_ = memory == MAP_FAILED ? nullptr : static_cast<char*>(memory);
  const bool fenced = base_ != nullptr && mprotect(base_, page, PROT_NONE) == 0 &&
                      mprotect(base_ + (dataPages + 1) * page, page, PROT_NONE) == 0;
#endif
  if (!fenced) {
    std::fprintf(stderr, "battery: cannot set up guard pages\n");
    std::exit(2);
  }
  data_ = reinterpret_cast<float*>(base_ + (dataPages + 1) * page - bytes);
}

GuardedBuffer::~GuardedBuffer() {
#if defined(_WIN32)
  VirtualFree(base_, 0, MEM_RELEASE);
#else
  munmap(base_, size_);
#endif
}

void InstallCrashReport() {
#if defined(_WIN32)
  SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX | SEM_NOOPENFILEERRORBOX);
  SetUnhandledExceptionFilter(&OnException);
#else
  for (int fault : {SIGSEGV, SIGBUS, SIGFPE, SIGILL}) {
    ::signal(fault, OnSignal);
  }
#endif
}

void SetCurrentCall(const char* name) { g_call = name; }
const char* CurrentCall() { return g_call; }

uint32_t MxcsrControl() {
#if defined(__x86_64__) || defined(__i386__)
  uint32_t mxcsr = 0;
  __asm__ __volatile__("stmxcsr %0" : "=m"(mxcsr));
  return mxcsr & 0xffc0u;
#else
  return 0;
#endif
}

uint16_t X87ControlWord() {
#if defined(__x86_64__) || defined(__i386__)
  uint16_t word = 0;
  __asm__ __volatile__("fnstcw %0" : "=m"(word));
  return word;
#else
  return 0;
#endif
}

}  // namespace BatteryPlatform

#if defined(_WIN32)
void* Host::Module() { return BatteryPlatform::g_module; }
#endif
