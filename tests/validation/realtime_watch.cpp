// SPDX-License-Identifier: MIT
#include "realtime_watch.h"

#include <atomic>
#include <cstddef>

#if defined(_WIN32)
#include <windows.h>

#include <cctype>
#include <cstring>

#include "host.h"
#elif defined(ORVA_REALTIME_WATCH)
#include <dlfcn.h>
#include <errno.h>
#include <pthread.h>

#include <cstdlib>
#include <new>
#endif

namespace RealtimeWatch {
namespace {

// Every function either side watches; the index is the one passed to Note.
enum Function : int {
  // The order must match Names below, entry by entry, since an index is turned into text there.
  // The first eight, up to MutexLock, are those the native build notes; the Windows hooks use
  // malloc to free and everything from AlignedMallocCrt on.
  Malloc,
  Calloc,
  Realloc,
  Free,
  AlignedAlloc,
  OperatorNew,
  OperatorDelete,
  MutexLock,
  AlignedMallocCrt,
  AlignedReallocCrt,
  AlignedFreeCrt,
  StrdupCrt,
  CrtLock,
  HeapAllocFunction,
  HeapReAllocFunction,
  HeapFreeFunction,
  LocalAllocFunction,
  GlobalAllocFunction,
  VirtualAllocFunction,
  EnterCriticalSectionFunction,
  AcquireSrwExclusive,
  AcquireSrwShared,
  WaitForSingleObjectFunction,
  WaitForSingleObjectExFunction,
  WaitForMultipleObjectsFunction,
  SleepFunction,
  SleepExFunction,
  // Stays last: it sizes both the name table and the counters, and bounds the index check in Note.
  FunctionCount
};

// Too many strings would not compile, but a missing or swapped one would. A missing one leaves a
// null pointer at the end, so add a name together with its enumerator.
const char* const Names[FunctionCount] = {
    "malloc",
    "calloc",
    "realloc",
    "free",
    "posix_memalign/aligned_alloc/memalign",
    "operator new",
    "operator delete",
    "pthread_mutex_lock",
    "_aligned_malloc",
    "_aligned_realloc",
    "_aligned_free",
    "_strdup",
    "_lock",
    "HeapAlloc",
    "HeapReAlloc",
    "HeapFree",
    "LocalAlloc",
    "GlobalAlloc",
    "VirtualAlloc",
    "EnterCriticalSection",
    "AcquireSRWLockExclusive",
    "AcquireSRWLockShared",
    "WaitForSingleObject",
    "WaitForSingleObjectEx",
    "WaitForMultipleObjects",
    "Sleep",
    "SleepEx",
};

// Calls made while the thread's outermost plug-in call was the audio one, counted per function.
std::atomic<uint64_t> g_forbidden[FunctionCount];
// Counted in every watched plug-in call, audio or not, so that Outstanding() can compare what was
// taken with what was given back.
std::atomic<uint64_t> g_allocations{0};
std::atomic<uint64_t> g_releases{0};

// The plug-in call in progress on this thread: depth of nesting and whether
// the outermost one is ProcessBlock.
thread_local int t_depth = 0;
thread_local bool t_audio = false;

}  // namespace

// Called from inside the allocator and lock hooks, so it must not allocate or lock itself: that
// would come back here without end. A thread with no plug-in call in progress is ignored, which
// keeps the host's own allocations out of the counts. Lock and Neutral calls can count as
// forbidden but do not change the balance of blocks.
void Note(int function, Kind kind) {
  if (t_depth == 0 || function < 0 || function >= FunctionCount) {
    return;
  }
  if (t_audio) {
    // Relaxed order is enough, since the counters are plain totals and no other data is published
    // through them.
    g_forbidden[function].fetch_add(1, std::memory_order_relaxed);
  }
  if (kind == Kind::Allocation) {
    g_allocations.fetch_add(1, std::memory_order_relaxed);
  } else if (kind == Kind::Release) {
    g_releases.fetch_add(1, std::memory_order_relaxed);
  }
}

// Only the outermost call decides. After Enter(true) and a nested Enter(false) the thread still
// counts as being in the audio call until both have been left.
void Enter(bool audioCall) {
  if (t_depth++ == 0) {
    t_audio = audioCall;
  }
}

// Must pair with an Enter on the same thread. An unmatched call would take the depth below zero,
// and Note treats any depth other than zero as inside the plug-in.
void Leave() {
  if (--t_depth == 0) {
    t_audio = false;
  }
}

// Returns the total and, if names is given, appends the functions involved, for example "malloc
// x2, free x1". Text already in the string is kept and followed by a comma.
uint64_t ForbiddenCalls(std::string* names) {
  uint64_t total = 0;
  for (int i = 0; i < FunctionCount; ++i) {
    const uint64_t n = g_forbidden[i].load();
    total += n;
    if (n > 0 && names != nullptr) {
      if (!names->empty()) {
        *names += ", ";
      }
      *names += Names[i];
      *names += " x" + std::to_string(n);
    }
  }
  return total;
}

// Signed on purpose: releasing blocks that were allocated before the last Reset, or outside a
// watched call, makes the result negative. A block taken in a watched call but freed outside one
// stays in the balance.
int64_t Outstanding() {
  return static_cast<int64_t>(g_allocations.load()) - static_cast<int64_t>(g_releases.load());
}

uint64_t Allocations() { return g_allocations.load(); }

// Clears the totals only. The depth of calls in progress is kept, so their Leave still matches.
void Reset() {
  for (auto& n : g_forbidden) {
    n.store(0);
  }
  g_allocations.store(0);
  g_releases.store(0);
}

}  // namespace RealtimeWatch

// ---------------------------------------------------------------------------
#if defined(ORVA_REALTIME_WATCH) && !defined(_WIN32)
// Natively: the host's own definitions, found before the C library's by the
// dynamic linker (the battery is linked with -rdynamic). They forward to
// glibc's internal entry points, which no one else interposes.

namespace RealtimeWatch {
bool Available() { return true; }
const char* Method() { return "allocator and pthread_mutex_lock interposed in the host"; }
// The number of function groups noted here, the enumerators Malloc to MutexLock. The aligned C
// allocators share one, as do all forms of operator new and all forms of operator delete.
int Install() { return 8; }
}  // namespace RealtimeWatch

namespace {
using RealtimeWatch::Kind;
using RealtimeWatch::Note;
using namespace RealtimeWatch;

int (*g_realMutexLock)(pthread_mutex_t*) = nullptr;

// Looks up the next definition after this one, which is the real function. It runs as a
// constructor so that the lookup is normally done before main.
__attribute__((constructor)) void FindMutexLock() {
  void* symbol = dlsym(RTLD_NEXT, "pthread_mutex_lock");
  g_realMutexLock = reinterpret_cast<int (*)(pthread_mutex_t*)>(symbol);
}

void* Aligned(size_t alignment, size_t size);
}  // namespace

extern "C" {
// Exported by glibc but declared in no public header, hence the declarations here.
void* __libc_malloc(size_t size);
void* __libc_calloc(size_t count, size_t size);
void* __libc_realloc(void* pointer, size_t size);
void __libc_free(void* pointer);
void* __libc_memalign(size_t alignment, size_t size);

// Noted before forwarding, so an attempt that fails is counted as well.
void* malloc(size_t size) noexcept {
  Note(RealtimeWatch::Malloc, Kind::Allocation);
  return __libc_malloc(size);
}
void* calloc(size_t count, size_t size) noexcept {
  Note(RealtimeWatch::Calloc, Kind::Allocation);
  return __libc_calloc(count, size);
}
void* realloc(void* pointer, size_t size) noexcept {
  // A null pointer makes realloc an allocation, whatever the size. With a block and size 0, glibc
  // frees it. Any other call swaps one block for another, so the balance must not move, though it
  // still counts as forbidden in an audio call.
  Note(RealtimeWatch::Realloc,
       pointer == nullptr ? Kind::Allocation : (size == 0 ? Kind::Release : Kind::Neutral));
  return __libc_realloc(pointer, size);
}
void free(void* pointer) noexcept {
  // Freeing null releases nothing; counting it would make Outstanding() too low.
  if (pointer != nullptr) {
    Note(RealtimeWatch::Free, Kind::Release);
  }
  __libc_free(pointer);
}
int posix_memalign(void** out, size_t alignment, size_t size) noexcept {
  Note(RealtimeWatch::AlignedAlloc, Kind::Allocation);
  void* p = __libc_memalign(alignment, size);
  // posix_memalign reports failure through its return value, and *out is left as it was.
  if (p == nullptr) {
    return ENOMEM;
  }
  *out = p;
  return 0;
}
void* aligned_alloc(size_t alignment, size_t size) noexcept {
  Note(RealtimeWatch::AlignedAlloc, Kind::Allocation);
  return __libc_memalign(alignment, size);
}
void* memalign(size_t alignment, size_t size) noexcept {
  Note(RealtimeWatch::AlignedAlloc, Kind::Allocation);
  return __libc_memalign(alignment, size);
}
int pthread_mutex_lock(pthread_mutex_t* mutex) noexcept {
  Note(RealtimeWatch::MutexLock, Kind::Lock);
  // Other constructors may lock a mutex before FindMutexLock has run, so the pointer is looked up
  // on first use if it is still null.
  if (g_realMutexLock == nullptr) {
    FindMutexLock();
  }
  return g_realMutexLock(mutex);
}
}

namespace {
// Calls glibc directly rather than the malloc above, which would note the same allocation twice. A
// size of 0 is raised to 1 because operator new must return a non-null pointer for it.
void* Plain(size_t size) {
  Note(RealtimeWatch::OperatorNew, Kind::Allocation);
  return __libc_malloc(size == 0 ? 1 : size);
}
void* Aligned(size_t alignment, size_t size) {
  Note(RealtimeWatch::OperatorNew, Kind::Allocation);
  return __libc_memalign(alignment, size == 0 ? 1 : size);
}
// Serves every form of delete: blocks from __libc_malloc and __libc_memalign both go back through
// __libc_free, so neither size nor alignment is needed.
void Release(void* pointer) {
  if (pointer != nullptr) {
    Note(RealtimeWatch::OperatorDelete, Kind::Release);
  }
  __libc_free(pointer);
}
// Kept apart from Plain and Aligned so that the nothrow forms can return the null pointer while
// the others turn it into an exception.
void* OrThrow(void* p) {
  if (p == nullptr) {
    throw std::bad_alloc();
  }
  return p;
}
}  // namespace

// All forms, plain, array, aligned and nothrow, are replaced together. If one were left to the
// library, its calls could be counted under another name, or its blocks released through a
// different path.
void* operator new(size_t size) { return OrThrow(Plain(size)); }
void* operator new[](size_t size) { return OrThrow(Plain(size)); }
void* operator new(size_t size, const std::nothrow_t&) noexcept { return Plain(size); }
void* operator new[](size_t size, const std::nothrow_t&) noexcept { return Plain(size); }
void* operator new(size_t size, std::align_val_t a) {
  return OrThrow(Aligned(static_cast<size_t>(a), size));
}
void* operator new[](size_t size, std::align_val_t a) {
  return OrThrow(Aligned(static_cast<size_t>(a), size));
}
void* operator new(size_t size, std::align_val_t a, const std::nothrow_t&) noexcept {
  return Aligned(static_cast<size_t>(a), size);
}
void* operator new[](size_t size, std::align_val_t a, const std::nothrow_t&) noexcept {
  return Aligned(static_cast<size_t>(a), size);
}
void operator delete(void* p) noexcept { Release(p); }
void operator delete[](void* p) noexcept { Release(p); }
void operator delete(void* p, size_t) noexcept { Release(p); }
void operator delete[](void* p, size_t) noexcept { Release(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { Release(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { Release(p); }
void operator delete(void* p, std::align_val_t) noexcept { Release(p); }
void operator delete[](void* p, std::align_val_t) noexcept { Release(p); }
void operator delete(void* p, size_t, std::align_val_t) noexcept { Release(p); }
void operator delete[](void* p, size_t, std::align_val_t) noexcept { Release(p); }
void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept { Release(p); }
void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept { Release(p); }

// ---------------------------------------------------------------------------
#elif defined(_WIN32)
// Under Wine: the plug-in DLL's import address table is rewritten so that its
// calls of the functions below reach these hooks, which note the call and
// forward to the function the entry held before.

namespace {
using RealtimeWatch::Kind;
using RealtimeWatch::Note;

// Each pointer is null until Install finds the matching import. The hook that uses it can be
// reached only through a patched entry, and the pointer is filled before that entry changes.
void* (*real_malloc)(size_t);
void* (*real_calloc)(size_t, size_t);
void* (*real_realloc)(void*, size_t);
void (*real_free)(void*);
void* (*real_aligned_malloc)(size_t, size_t);
void* (*real_aligned_realloc)(void*, size_t, size_t);
void (*real_aligned_free)(void*);
char* (*real_strdup)(const char*);
void (*real_lock)(int);
LPVOID(WINAPI* real_HeapAlloc)(HANDLE, DWORD, SIZE_T);
LPVOID(WINAPI* real_HeapReAlloc)(HANDLE, DWORD, LPVOID, SIZE_T);
BOOL(WINAPI* real_HeapFree)(HANDLE, DWORD, LPVOID);
HLOCAL(WINAPI* real_LocalAlloc)(UINT, SIZE_T);
HGLOBAL(WINAPI* real_GlobalAlloc)(UINT, SIZE_T);
LPVOID(WINAPI* real_VirtualAlloc)(LPVOID, SIZE_T, DWORD, DWORD);
void(WINAPI* real_EnterCriticalSection)(LPCRITICAL_SECTION);
void(WINAPI* real_AcquireSRWLockExclusive)(PSRWLOCK);
void(WINAPI* real_AcquireSRWLockShared)(PSRWLOCK);
DWORD(WINAPI* real_WaitForSingleObject)(HANDLE, DWORD);
DWORD(WINAPI* real_WaitForSingleObjectEx)(HANDLE, DWORD, BOOL);
DWORD(WINAPI* real_WaitForMultipleObjects)(DWORD, const HANDLE*, BOOL, DWORD);
void(WINAPI* real_Sleep)(DWORD);
DWORD(WINAPI* real_SleepEx)(DWORD, BOOL);

using namespace RealtimeWatch;

// The hooks forward through the saved pointer. Only the plug-in's table is changed, so calls the C
// runtime makes on its own behalf, such as from malloc to the heap functions, are not noted a
// second time.
void* hook_malloc(size_t n) {
  Note(Malloc, Kind::Allocation);
  return real_malloc(n);
}
void* hook_calloc(size_t n, size_t s) {
  Note(Calloc, Kind::Allocation);
  return real_calloc(n, s);
}
void* hook_realloc(void* p, size_t n) {
  // The same three cases as in the native realloc: null allocates, size 0 releases, anything else
  // leaves the number of blocks unchanged.
  Note(Realloc, p == nullptr ? Kind::Allocation : (n == 0 ? Kind::Release : Kind::Neutral));
  return real_realloc(p, n);
}
void hook_free(void* p) {
  if (p != nullptr) {
    Note(Free, Kind::Release);
  }
  real_free(p);
}
// The size comes first and the alignment second here, the reverse of aligned_alloc.
void* hook_aligned_malloc(size_t n, size_t a) {
  Note(AlignedMallocCrt, Kind::Allocation);
  return real_aligned_malloc(n, a);
}
void* hook_aligned_realloc(void* p, size_t n, size_t a) {
  Note(AlignedReallocCrt,
       p == nullptr ? Kind::Allocation : (n == 0 ? Kind::Release : Kind::Neutral));
  return real_aligned_realloc(p, n, a);
}
void hook_aligned_free(void* p) {
  if (p != nullptr) {
    Note(AlignedFreeCrt, Kind::Release);
  }
  real_aligned_free(p);
}
char* hook_strdup(const char* s) {
  // The copy is a heap block that the caller releases with free, so it enters the balance like
  // malloc.
  Note(StrdupCrt, Kind::Allocation);
  return real_strdup(s);
}
void hook_lock(int n) {
  Note(CrtLock, Kind::Lock);
  real_lock(n);
}
LPVOID WINAPI hook_HeapAlloc(HANDLE h, DWORD f, SIZE_T n) {
  Note(HeapAllocFunction, Kind::Allocation);
  return real_HeapAlloc(h, f, n);
}
LPVOID WINAPI hook_HeapReAlloc(HANDLE h, DWORD f, LPVOID p, SIZE_T n) {
  // Resizing replaces one block by another, so it is forbidden in an audio call but neutral for
  // the balance.
  Note(HeapReAllocFunction, Kind::Neutral);
  return real_HeapReAlloc(h, f, p, n);
}
BOOL WINAPI hook_HeapFree(HANDLE h, DWORD f, LPVOID p) {
  if (p != nullptr) {
    Note(HeapFreeFunction, Kind::Release);
  }
  return real_HeapFree(h, f, p);
}
HLOCAL WINAPI hook_LocalAlloc(UINT f, SIZE_T n) {
  // Neutral, as for GlobalAlloc and VirtualAlloc below: their matching release functions are not
  // hooked, so counting the allocation would leave Outstanding() raised for good.
  Note(LocalAllocFunction, Kind::Neutral);
  return real_LocalAlloc(f, n);
}
HGLOBAL WINAPI hook_GlobalAlloc(UINT f, SIZE_T n) {
  Note(GlobalAllocFunction, Kind::Neutral);
  return real_GlobalAlloc(f, n);
}
LPVOID WINAPI hook_VirtualAlloc(LPVOID p, SIZE_T n, DWORD t, DWORD protect) {
  Note(VirtualAllocFunction, Kind::Neutral);
  return real_VirtualAlloc(p, n, t, protect);
}
void WINAPI hook_EnterCriticalSection(LPCRITICAL_SECTION c) {
  // Noted on every call, whether or not the lock is contended, since entering it may block.
  Note(EnterCriticalSectionFunction, Kind::Lock);
  real_EnterCriticalSection(c);
}
void WINAPI hook_AcquireSRWLockExclusive(PSRWLOCK l) {
  Note(AcquireSrwExclusive, Kind::Lock);
  real_AcquireSRWLockExclusive(l);
}
void WINAPI hook_AcquireSRWLockShared(PSRWLOCK l) {
  Note(AcquireSrwShared, Kind::Lock);
  real_AcquireSRWLockShared(l);
}
DWORD WINAPI hook_WaitForSingleObject(HANDLE h, DWORD ms) {
  // The timeout is not looked at: a wait of 0 ms is noted as well.
  Note(WaitForSingleObjectFunction, Kind::Lock);
  return real_WaitForSingleObject(h, ms);
}
DWORD WINAPI hook_WaitForSingleObjectEx(HANDLE h, DWORD ms, BOOL alertable) {
  Note(WaitForSingleObjectExFunction, Kind::Lock);
  return real_WaitForSingleObjectEx(h, ms, alertable);
}
DWORD WINAPI hook_WaitForMultipleObjects(DWORD n, const HANDLE* h, BOOL all, DWORD ms) {
  Note(WaitForMultipleObjectsFunction, Kind::Lock);
  return real_WaitForMultipleObjects(n, h, all, ms);
}
void WINAPI hook_Sleep(DWORD ms) {
  Note(SleepFunction, Kind::Lock);
  real_Sleep(ms);
}
DWORD WINAPI hook_SleepEx(DWORD ms, BOOL alertable) {
  Note(SleepExFunction, Kind::Lock);
  return real_SleepEx(ms, alertable);
}

// One import to redirect: which library and function to look for, the hook to put in its place,
// and the address of the real_ pointer that keeps the old entry.
struct ImportHook {
  const char* library;  // lower case
  const char* name;
  void* replacement;
  void** original;
};

// Both pointers must deduce the same F, so a hook whose signature differs from its real_ pointer
// does not compile. After the casts to void* nothing checks this any more.
template <class F>
ImportHook Hook(const char* library, const char* name, F replacement, F* original) {
  return {library, name, reinterpret_cast<void*>(replacement), reinterpret_cast<void**>(original)};
}

// Ignores case because import tables spell library names in different ways, such as KERNEL32.dll.
bool SameLibrary(const char* a, const char* b) {
  for (; *a != '\0' && *b != '\0'; ++a, ++b) {
    // tolower needs a value in the range of unsigned char; a plain char could be negative.
    if (std::tolower(static_cast<unsigned char>(*a)) !=
        std::tolower(static_cast<unsigned char>(*b))) {
      return false;
    }
  }
  // True only if both strings ended together: "msvcrt" against "msvcrt.dll" stops at the end of
  // the first and compares it with a dot.
  return *a == *b;
}

int g_installed = 0;

}  // namespace

namespace RealtimeWatch {

bool Available() { return g_installed > 0; }
const char* Method() { return "plug-in import table patched"; }

// Walks the import table of the loaded plug-in and redirects every entry that matches a hook by
// library and name. The plug-in has to be loaded first, or there is no module and the result is 0.
// Run it once per loaded module: a second pass would save a hook as its own original, and that
// hook would then call itself without end.
int Install() {
  const ImportHook hooks[] = {
      Hook("msvcrt.dll", "malloc", &hook_malloc, &real_malloc),
      Hook("msvcrt.dll", "calloc", &hook_calloc, &real_calloc),
      Hook("msvcrt.dll", "realloc", &hook_realloc, &real_realloc),
      Hook("msvcrt.dll", "free", &hook_free, &real_free),
      Hook("msvcrt.dll", "_aligned_malloc", &hook_aligned_malloc, &real_aligned_malloc),
      Hook("msvcrt.dll", "_aligned_realloc", &hook_aligned_realloc, &real_aligned_realloc),
      Hook("msvcrt.dll", "_aligned_free", &hook_aligned_free, &real_aligned_free),
      Hook("msvcrt.dll", "_strdup", &hook_strdup, &real_strdup),
      Hook("msvcrt.dll", "_lock", &hook_lock, &real_lock),
      Hook("kernel32.dll", "HeapAlloc", &hook_HeapAlloc, &real_HeapAlloc),
      Hook("kernel32.dll", "HeapReAlloc", &hook_HeapReAlloc, &real_HeapReAlloc),
      Hook("kernel32.dll", "HeapFree", &hook_HeapFree, &real_HeapFree),
      Hook("kernel32.dll", "LocalAlloc", &hook_LocalAlloc, &real_LocalAlloc),
      Hook("kernel32.dll", "GlobalAlloc", &hook_GlobalAlloc, &real_GlobalAlloc),
      Hook("kernel32.dll", "VirtualAlloc", &hook_VirtualAlloc, &real_VirtualAlloc),
      Hook("kernel32.dll", "EnterCriticalSection", &hook_EnterCriticalSection,
           &real_EnterCriticalSection),
      Hook("kernel32.dll", "AcquireSRWLockExclusive", &hook_AcquireSRWLockExclusive,
           &real_AcquireSRWLockExclusive),
      Hook("kernel32.dll", "AcquireSRWLockShared", &hook_AcquireSRWLockShared,
           &real_AcquireSRWLockShared),
      Hook("kernel32.dll", "WaitForSingleObject", &hook_WaitForSingleObject,
           &real_WaitForSingleObject),
      Hook("kernel32.dll", "WaitForSingleObjectEx", &hook_WaitForSingleObjectEx,
           &real_WaitForSingleObjectEx),
      Hook("kernel32.dll", "WaitForMultipleObjects", &hook_WaitForMultipleObjects,
           &real_WaitForMultipleObjects),
      Hook("kernel32.dll", "Sleep", &hook_Sleep, &real_Sleep),
      Hook("kernel32.dll", "SleepEx", &hook_SleepEx, &real_SleepEx),
  };
  auto* base = static_cast<BYTE*>(Host::Module());
  if (base == nullptr) {
    return 0;
  }
  const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
  // The plug-in is already mapped, so the offsets in its headers are added to the module's base
  // address. The 64-bit layout is assumed here and for the thunks below.
  const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS64*>(base + dos->e_lfanew);
  const IMAGE_DATA_DIRECTORY& directory =
      nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
  // An image that imports nothing has no table to walk.
  if (directory.VirtualAddress == 0) {
    return 0;
  }
  int patched = 0;
  // One descriptor per imported library; an entry with a zero name closes the list.
  for (auto* d = reinterpret_cast<const IMAGE_IMPORT_DESCRIPTOR*>(base + directory.VirtualAddress);
       d->Name != 0; ++d) {
    const char* library = reinterpret_cast<const char*>(base + d->Name);
    // A descriptor has two parallel tables. The lookup table keeps the function names, while the
    // loader has overwritten the one at FirstThunk with the real addresses; names and slots
    // therefore step through them together.
    const DWORD lookup = d->OriginalFirstThunk != 0 ? d->OriginalFirstThunk : d->FirstThunk;
    auto* names = reinterpret_cast<const IMAGE_THUNK_DATA64*>(base + lookup);
    auto* slots = reinterpret_cast<IMAGE_THUNK_DATA64*>(base + d->FirstThunk);
    for (; names->u1.AddressOfData != 0; ++names, ++slots) {
      // An import by number carries no name to compare, so it is left alone.
      if (IMAGE_SNAP_BY_ORDINAL64(names->u1.Ordinal)) {
        continue;
      }
      const auto* byName =
          reinterpret_cast<const IMAGE_IMPORT_BY_NAME*>(base + names->u1.AddressOfData);
      const char* name = reinterpret_cast<const char*>(byName->Name);
      for (const ImportHook& h : hooks) {
        if (!SameLibrary(library, h.library) || std::strcmp(name, h.name) != 0) {
          continue;
        }
        DWORD old = 0;
        // The table may be read-only once the image is loaded, so the entry is made writable for
        // the change and then gets its earlier protection back.
        VirtualProtect(&slots->u1.Function, sizeof slots->u1.Function, PAGE_READWRITE, &old);
        *h.original = reinterpret_cast<void*>(slots->u1.Function);
        // The old address has to be saved before this line: from here on another thread of the
        // plug-in may enter the hook, which forwards through that pointer.
        slots->u1.Function = reinterpret_cast<ULONGLONG>(h.replacement);
        VirtualProtect(&slots->u1.Function, sizeof slots->u1.Function, old, &old);
        // Counts entries, so a function imported through two descriptors adds two.
        ++patched;
      }
    }
  }
  // Reached only after a full walk; the early returns above leave it at 0, and Available() then
  // reports false, as it does when nothing matched.
  g_installed = patched;
  return patched;
}

}  // namespace RealtimeWatch

// ---------------------------------------------------------------------------
#else
// Sanitizer builds: the sanitizer's own allocator must stay in charge.

namespace RealtimeWatch {
// No hooks are built in this configuration, so counts of zero say nothing about the plug-in.
// Callers can tell the two cases apart with this.
bool Available() { return false; }
const char* Method() { return "not in sanitizer builds (the sanitizer owns the allocator)"; }
int Install() { return 0; }
}  // namespace RealtimeWatch

#endif
