// SPDX-License-Identifier: MIT
// The platform layer of platform.h, for POSIX and Win32.
#include "platform.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#include <pthread.h>
#include <signal.h>
#include <sys/mman.h>
#include <time.h>
#include <unistd.h>
#endif

#if defined(_WIN32)
// The module the real-time watch (tests/validation/realtime_watch.cpp)
// patches: the one plug-in binary this battery loads.
namespace Host {
// Wraps the operating system for the battery and turns a fatal event into one printed line and an
// exit status. GuardedFloats blocks publish their fence addresses in the global table g_guards;
// the fault handlers look a bad address up there and add the check name from g_describe and the
// call name from the thread-local t_currentCall. InstallFaultHandlers sets g_describe and then
// starts the watchdog thread, which polls the deadline ArmWatchdog stores. LoadBinary and
// UnloadBinary keep g_module current, which Host::Module hands out on Windows.
void* Module();
}
#endif

namespace BatteryPlatform {
namespace {

// The guard pages currently in place, for the fault handler. A fixed table
// of atomics: the handler may run on any thread and must not allocate.
struct GuardEntry {
  std::atomic<uintptr_t> lowGuard{0};   // start of the page before the block
  std::atomic<uintptr_t> highGuard{0};  // start of the page after the block
  std::atomic<uintptr_t> blockStart{0};
  std::atomic<uintptr_t> blockEnd{0};
  std::atomic<uintptr_t> pageSize{0};
  // Reserves the slot by compare-and-exchange, so two threads building blocks at once cannot fill
  // the same entry.
  std::atomic<bool> claimed{false};  // taken by a GuardedFloats
  std::atomic<bool> used{false};     // filled in and visible to the handler
};
// A block built while all 64 slots are claimed keeps its fences but has no entry, so a touch of
// them is reported as a plain crash.
constexpr int GuardSlots = 64;
GuardEntry g_guards[GuardSlots];

const char* (*g_describe)() = nullptr;
// The plug-in call in progress on this thread.
thread_local const char* t_currentCall = "no plug-in call";
char g_loadError[512] = "";
void* g_module = nullptr;
std::atomic<double> g_deadline{0.0};
std::atomic<double> g_watchdogSeconds{0.0};

size_t PageSize() {
#if defined(_WIN32)
  SYSTEM_INFO info;
  GetSystemInfo(&info);
  return info.dwPageSize;
#else
  return static_cast<size_t>(sysconf(_SC_PAGESIZE));
#endif
}

const char* CheckName() {
  const char* name = g_describe != nullptr ? g_describe() : nullptr;
  return name != nullptr ? name : "(between checks)";
}

const char* CallName() { return t_currentCall != nullptr ? t_currentCall : "no plug-in call"; }

// Writes a failure to standard output, where the check results go, with the
// lowest-level call available (the POSIX one is async-signal-safe).
void Report(const char* text) {
#if defined(_WIN32)
  std::fputs(text, stdout);
  // TerminateProcess does not flush stdio, so the line has to leave the buffer here.
  std::fflush(stdout);
#else
  const ssize_t ignored = write(1, text, std::strlen(text));
  (void)ignored;
#endif
}

// Describes a faulting address if it lies on one of our guard pages.
bool DescribeGuardHit(uintptr_t address, char* text, size_t size) {
  for (const GuardEntry& g : g_guards) {
    // The acquire load pairs with the release store in the GuardedFloats constructor: once used
    // reads true, the addresses and the page size stored before it are visible.
    if (!g.used.load(std::memory_order_acquire)) {
      continue;
    }
    const uintptr_t page = g.pageSize.load();
    const uintptr_t start = g.blockStart.load();
    const uintptr_t end = g.blockEnd.load();
    const uintptr_t low = g.lowGuard.load();
    const uintptr_t high = g.highGuard.load();
    if (address >= low && address < low + page) {
      // The distance counts from the block, not from the fence, so any slack between the two is
      // included.
      std::snprintf(text, size,
                    "FAIL [guard] %s: %s touched memory %lu bytes before the block of %lu floats\n",
                    CheckName(), CallName(), static_cast<unsigned long>(start - address),
                    static_cast<unsigned long>((end - start) / sizeof(float)));
      return true;
    }
    if (address >= high && address < high + page) {
      // Counted from the first byte after the block: with the block flush against its end,
      // touching data()[count] gives 0.
      std::snprintf(text, size,
                    "FAIL [guard] %s: %s touched memory %lu bytes past the block of %lu floats\n",
                    CheckName(), CallName(), static_cast<unsigned long>(address - end),
                    static_cast<unsigned long>((end - start) / sizeof(float)));
      return true;
    }
  }
  return false;
}

// Polls about every 100 ms, so a hang is reported slightly after its deadline. The message names
// the check but no plug-in call, because t_currentCall here is the watchdog thread's own copy.
// Exit status 3 tells a timeout from a crash, which exits with 1.
void WatchdogLoop(void*) {
  for (;;) {
    SleepMilliseconds(100);
    const double deadline = g_deadline.load();
    if (deadline > 0.0 && NowSeconds() > deadline) {
      char text[256];
      std::snprintf(text, sizeof text,
                    "FAIL [watchdog] %s: still running after %.0f s (a hang, or far too slow)\n",
                    CheckName(), g_watchdogSeconds.load());
      Report(text);
#if defined(_WIN32)
      TerminateProcess(GetCurrentProcess(), 3);
#else
      _exit(3);
#endif
    }
  }
}

#if defined(_WIN32)

// Looks only for guard hits. Other exceptions pass on, so a handler in the code that raised them
// still gets its turn, and CrashFilter sees what nobody handles.
LONG CALLBACK GuardHandler(EXCEPTION_POINTERS* pointers) {
  const EXCEPTION_RECORD* record = pointers->ExceptionRecord;
  if (record->ExceptionCode == EXCEPTION_ACCESS_VIOLATION && record->NumberParameters >= 2) {
    char text[320];
    if (DescribeGuardHit(static_cast<uintptr_t>(record->ExceptionInformation[1]), text,
                         sizeof text)) {
      Report(text);
      TerminateProcess(GetCurrentProcess(), 1);
    }
  }
  return EXCEPTION_CONTINUE_SEARCH;
}

LONG WINAPI CrashFilter(EXCEPTION_POINTERS* pointers) {
  char text[320];
  std::snprintf(text, sizeof text, "FAIL [crash] %s: exception 0x%08lx at %p during %s\n",
                CheckName(), static_cast<unsigned long>(pointers->ExceptionRecord->ExceptionCode),
                pointers->ExceptionRecord->ExceptionAddress, CallName());
  Report(text);
  TerminateProcess(GetCurrentProcess(), 1);
  return EXCEPTION_EXECUTE_HANDLER;
}

#else

void CrashHandler(int signal, siginfo_t* info, void*) {
  char text[320];
  const uintptr_t address = reinterpret_cast<uintptr_t>(info->si_addr);
  // The table is searched only for the two memory signals. When the search succeeds text is
  // already filled; otherwise the general crash line is written.
  if (!((signal == SIGSEGV || signal == SIGBUS) && DescribeGuardHit(address, text, sizeof text))) {
    std::snprintf(text, sizeof text, "FAIL [crash] %s: signal %d at address %p during %s\n",
                  CheckName(), signal, info->si_addr, CallName());
  }
  Report(text);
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

// Means something only after LoadBinary returned nullptr: a later successful load does not clear
// the text.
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
  // Host::Module must not go on handing out a module that has been unloaded.
  if (binary == g_module) {
    g_module = nullptr;
  }
}

double NowSeconds() {
#if defined(_WIN32)
  LARGE_INTEGER frequency, counter;
  QueryPerformanceFrequency(&frequency);
  QueryPerformanceCounter(&counter);
  return static_cast<double>(counter.QuadPart) / static_cast<double>(frequency.QuadPart);
#else
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
#endif
}

double ThreadCpuSeconds() {
#if defined(_WIN32)
  FILETIME creation, exit, kernel, user;
  GetThreadTimes(GetCurrentThread(), &creation, &exit, &kernel, &user);
  const auto ticks = [](const FILETIME& f) {
    return static_cast<double>((static_cast<uint64_t>(f.dwHighDateTime) << 32) | f.dwLowDateTime);
  };
  // FILETIME counts units of 100 ns, so 10,000,000 ticks of kernel and user time together make 1
  // second.
  return 1e-7 * (ticks(kernel) + ticks(user));
#else
  timespec t;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
#endif
}

void SleepMilliseconds(int milliseconds) {
#if defined(_WIN32)
  Sleep(static_cast<DWORD>(milliseconds));
#else
  // 1500 ms splits into 1 s and 500,000,000 ns, as tv_nsec has to stay below one second. The
  // argument must not be negative.
  timespec t{milliseconds / 1000, static_cast<long>(milliseconds % 1000) * 1000000L};
  // A signal can cut the sleep short; nanosleep then writes the time left into t and the loop
  // sleeps for the rest.
  while (nanosleep(&t, &t) != 0) {
  }
#endif
}

unsigned HardwareThreads() {
#if defined(_WIN32)
  SYSTEM_INFO info;
  GetSystemInfo(&info);
  return info.dwNumberOfProcessors > 0 ? static_cast<unsigned>(info.dwNumberOfProcessors) : 1u;
#else
  const long n = sysconf(_SC_NPROCESSORS_ONLN);
  return n > 0 ? static_cast<unsigned>(n) : 1u;
#endif
}

// Starts the thread at once and aborts if that fails, so a constructed Thread has a thread to
// join. The trampoline is given this, so the object has to stay at its address; copying is
// deleted.
Thread::Thread(Function function, void* argument) : function_(function), argument_(argument) {
#if defined(_WIN32)
  handle_ = CreateThread(nullptr, 0, &Trampoline, this, 0, nullptr);
  if (handle_ == nullptr) {
    std::fprintf(stderr, "cannot start a thread\n");
    std::abort();
  }
#else
  pthread_t thread;
  if (pthread_create(&thread, nullptr, &Trampoline, this) != 0) {
    std::fprintf(stderr, "cannot start a thread\n");
    std::abort();
  }
  pthread_ = thread;
#endif
}

#if defined(_WIN32)
unsigned long __stdcall Thread::Trampoline(void* self) {
  auto* t = static_cast<Thread*>(self);
  t->function_(t->argument_);
  return 0;
}
#else
void* Thread::Trampoline(void* self) {
  auto* t = static_cast<Thread*>(self);
  t->function_(t->argument_);
  return nullptr;
}
#endif

void Thread::Join() {
  // The destructor joins too, and waiting on a closed handle or a joined pthread is invalid.
  if (joined_) {
    return;
  }
  joined_ = true;
#if defined(_WIN32)
  WaitForSingleObject(handle_, INFINITE);
  CloseHandle(handle_);
#else
  pthread_join(static_cast<pthread_t>(pthread_), nullptr);
#endif
}

Thread::~Thread() { Join(); }

GuardedFloats::GuardedFloats(size_t count, Flush flush, size_t offset) : count_(count) {
  const size_t page = PageSize();
  const size_t bytes = count * sizeof(float);
  // An offset would push the end of the block off the fence, so it is ignored here.
  if (flush == Flush::AgainstEnd) {
    offset = 0;
  }
  // Rounds up to whole pages. With 4096-byte pages, 1000 floats take 4000 bytes and one usable
  // page, so total_ is 12288; flush against the end, the block starts 4192 bytes after base_. With
  // count 0 and no offset there is no usable page and start falls on the second fence.
  const size_t usable = (bytes + offset + page - 1) / page * page;
  total_ = usable + 2 * page;
#if defined(_WIN32)
  base_ =
      static_cast<char*>(VirtualAlloc(nullptr, total_, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE));
  DWORD old = 0;
  const bool fenced = base_ != nullptr && VirtualProtect(base_, page, PAGE_NOACCESS, &old) != 0 &&
                      VirtualProtect(base_ + page + usable, page, PAGE_NOACCESS, &old) != 0;
#else
  void* memory = mmap(nullptr, total_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  base_ = memory == MAP_FAILED ? nullptr : static_cast<char*>(memory);
  const bool fenced = base_ != nullptr && mprotect(base_, page, PROT_NONE) == 0 &&
                      mprotect(base_ + page + usable, page, PROT_NONE) == 0;
#endif
  if (!fenced) {
    std::fprintf(stderr, "cannot set up guard pages\n");
    std::abort();
  }
  char* start =
      flush == Flush::AgainstStart ? base_ + page + offset : base_ + page + usable - bytes;
  data_ = reinterpret_cast<float*>(start);
  for (int i = 0; i < GuardSlots; ++i) {
    bool expected = false;
    GuardEntry& g = g_guards[i];
    if (g.claimed.compare_exchange_strong(expected, true)) {
      g.pageSize.store(page);
      g.lowGuard.store(reinterpret_cast<uintptr_t>(base_));
      g.highGuard.store(reinterpret_cast<uintptr_t>(base_ + page + usable));
      g.blockStart.store(reinterpret_cast<uintptr_t>(start));
      g.blockEnd.store(reinterpret_cast<uintptr_t>(start + bytes));
      // Stored last, so the handler cannot see an entry with half its addresses filled in.
      g.used.store(true, std::memory_order_release);
      slot_ = i;
      break;
    }
  }
}

GuardedFloats::~GuardedFloats() {
  if (slot_ >= 0) {
    // Hidden first, freed second: in the other order a new block could claim the slot and then
    // have its used flag cleared here. Both come before the unmapping, so a later mapping at this
    // address is not taken for an old fence.
    g_guards[slot_].used.store(false, std::memory_order_release);
    g_guards[slot_].claimed.store(false, std::memory_order_release);
  }
#if defined(_WIN32)
  VirtualFree(base_, 0, MEM_RELEASE);
#else
  munmap(base_, total_);
#endif
}

void InstallFaultHandlers(const char* (*describe)()) {
  g_describe = describe;
#if defined(_WIN32)
  // Runs ahead of frame-based handlers, so the plug-in's own exception handling cannot swallow a
  // guard hit.
  AddVectoredExceptionHandler(1, &GuardHandler);
  SetUnhandledExceptionFilter(&CrashFilter);
  // No error dialogs: a crash must end the process with a message.
  SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX | SEM_NOOPENFILEERRORBOX);
#else
  // Its own stack, so that a stack overflow can still be reported.
  static char alternateStack[1 << 16];
  stack_t stack{};
  stack.ss_sp = alternateStack;
  stack.ss_size = sizeof alternateStack;
  sigaltstack(&stack, nullptr);
  struct sigaction action {};
  action.sa_sigaction = &CrashHandler;
  action.sa_flags = SA_SIGINFO | SA_ONSTACK;
  sigemptyset(&action.sa_mask);
  for (int signal : {SIGSEGV, SIGBUS, SIGFPE, SIGILL}) {
    sigaction(signal, &action, nullptr);
  }
#endif
  // Allocated and not deleted, since ~Thread would join a loop that does not return. Being static,
  // it is created once even if this function is called again.
  static Thread* watchdog = new Thread(&WatchdogLoop, nullptr);  // runs until the process ends
  (void)watchdog;
}

void ArmWatchdog(double seconds) {
  // Stored before the deadline, so a watchdog that sees the new deadline prints the seconds that
  // belong to it.
  g_watchdogSeconds.store(seconds);
  g_deadline.store(seconds > 0.0 ? NowSeconds() + seconds : 0.0);
}

// Keeps the pointer, not a copy, so the string has to stay valid while it is current. CallName
// turns nullptr into the default text.
void SetCurrentCall(const char* name) { t_currentCall = name; }
const char* CurrentCall() { return CallName(); }

uint32_t MxcsrControl() {
#if defined(__x86_64__) || defined(__i386__)
  uint32_t mxcsr = 0;
  __asm__ __volatile__("stmxcsr %0" : "=m"(mxcsr));
  // Clears the six sticky flag bits 0 to 5, so 0x1fa0 after an inexact result reads 0x1f80, the
  // same as before it.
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
