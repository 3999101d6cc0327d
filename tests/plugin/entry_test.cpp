// SPDX-License-Identifier: MIT
// The shipped native library, loaded as the host loads it and reached only
// through DllGetClassObject. This executable replaces the global allocator so
// that a test can make any allocation fail.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>

#include "plugin/host_interface.h"

namespace {

std::atomic<int> g_failCountdown{-1};  // fail the allocation this many from now; -1 never
// Blocks handed out and not yet freed. The test framework allocates through the same operators, so
// tests compare the count before and after a call, not with zero.
std::atomic<int> g_live{0};

// Shared by all forms of new; answers null on failure. With a countdown of 2, two calls succeed (2
// to 1, 1 to 0), the third fails and leaves -1, so a countdown causes one failure and then
// switches itself off.
void* Allocate(std::size_t size, std::size_t alignment) {
  const int left = g_failCountdown.load();
  if (left >= 0) {
    g_failCountdown = left - 1;
    if (left == 0) return nullptr;
  }
  void* p = nullptr;
  // posix_memalign rejects alignments smaller than a pointer, hence the max. A size of zero
  // becomes one byte, because new must return a non-null pointer even then.
  if (posix_memalign(&p, std::max(alignment, sizeof(void*)), size == 0 ? 1 : size) != 0)
    return nullptr;
  ++g_live;
  return p;
}

// Null returns before the count is touched, since deleting a null pointer is legal and releases
// nothing.
void Free(void* p) {
  if (p == nullptr) return;
  --g_live;
  std::free(p);
}

// The ordinary forms of new may not return null, so failure becomes the exception their callers
// expect.
void* AllocateOrThrow(std::size_t size, std::size_t alignment) {
  void* p = Allocate(size, alignment);
  if (p == nullptr) throw std::bad_alloc();
  return p;
}

}  // namespace

// The plain, array, aligned and nothrow forms are all replaced together. A form left at its
// default would escape both the countdown and the live count, and could pair one allocator's block
// with another's release.
void* operator new(std::size_t n) { return AllocateOrThrow(n, alignof(std::max_align_t)); }
void* operator new[](std::size_t n) { return AllocateOrThrow(n, alignof(std::max_align_t)); }
void* operator new(std::size_t n, std::align_val_t a) {
  return AllocateOrThrow(n, static_cast<std::size_t>(a));
}
void* operator new[](std::size_t n, std::align_val_t a) {
  return AllocateOrThrow(n, static_cast<std::size_t>(a));
}
// The nothrow forms pass the null on, which is how their callers learn of the failure.
void* operator new(std::size_t n, const std::nothrow_t&) noexcept {
  return Allocate(n, alignof(std::max_align_t));
}
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept {
  return Allocate(n, alignof(std::max_align_t));
}
void* operator new(std::size_t n, std::align_val_t a, const std::nothrow_t&) noexcept {
  return Allocate(n, static_cast<std::size_t>(a));
}
void* operator new[](std::size_t n, std::align_val_t a, const std::nothrow_t&) noexcept {
  return Allocate(n, static_cast<std::size_t>(a));
}
// Size and alignment are ignored in every form below: memory from posix_memalign goes back through
// plain free, which needs neither.
void operator delete(void* p) noexcept { Free(p); }
void operator delete[](void* p) noexcept { Free(p); }
void operator delete(void* p, std::size_t) noexcept { Free(p); }
void operator delete[](void* p, std::size_t) noexcept { Free(p); }
void operator delete(void* p, std::align_val_t) noexcept { Free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { Free(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { Free(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { Free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { Free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { Free(p); }
void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept { Free(p); }
void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept { Free(p); }

namespace {

using GetClassObject = HostStatus (*)(const Guid*, const Guid*, void**);

class EntryTest : public testing::Test {
 protected:
  // Runs once for the suite, so the tests share one loaded library. RTLD_NOW resolves every
  // function at load, which makes a missing one fail here and not in the middle of a test.
  static void SetUpTestSuite() {
    library = dlopen(ORVA_PLUGIN_PATH, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library, nullptr) << dlerror();
    void* symbol = dlsym(library, "DllGetClassObject");
    ASSERT_NE(symbol, nullptr);
    // dlsym returns an object pointer; copying its bytes yields the function pointer without a
    // cast between the two kinds.
    std::memcpy(&entry, &symbol, sizeof entry);
  }

  // The entry point hands out a void*, so it must be turned back into the interface before Dispose
  // can be called through it.
  static void Dispose(void* effect) { static_cast<IVdjPluginDsp8*>(effect)->Dispose(); }

  static inline void* library = nullptr;
  static inline GetClassObject entry = nullptr;
};

TEST_F(EntryTest, AnswersOnlyTheRightPair) {
  // Any recognisable non-null address will do; it shows whether the entry point wrote to out.
  void* const sentinel = &g_live;
  struct Case {
    Guid classId, interfaceId;
  };
  Guid wrongClass = PluginClassId, wrongInterface = SoundEffectInterfaceId;
  // One flipped bit in the last byte here, and one in the first field below, catch a comparison
  // that looks at only part of an id.
  wrongClass.Data4[7] ^= 1;
  wrongInterface.Data1 ^= 0x80000000u;
  // The third case passes both valid ids in swapped order, so each must be checked in its own
  // position.
  const Case cases[] = {{wrongClass, SoundEffectInterfaceId},
                        {PluginClassId, wrongInterface},
                        {SoundEffectInterfaceId, PluginClassId},
                        {Guid{}, Guid{}}};
  for (const Case& c : cases) {
    void* out = sentinel;
    const int before = g_live;
    EXPECT_EQ(entry(&c.classId, &c.interfaceId, &out), CLASS_E_CLASSNOTAVAILABLE);
    EXPECT_EQ(out, sentinel);
    EXPECT_EQ(g_live, before) << "nothing is allocated for a declined pair";
  }
  void* out = nullptr;
  ASSERT_EQ(entry(&PluginClassId, &SoundEffectInterfaceId, &out), S_OK);
  ASSERT_NE(out, nullptr);
  Dispose(out);
}

// The effect is one allocation, the object itself: the audio path needs no
// work buffers.
TEST_F(EntryTest, DisposeFreesTheObject) {
  const int before = g_live;
  void* out = nullptr;
  ASSERT_EQ(entry(&PluginClassId, &SoundEffectInterfaceId, &out), S_OK);
  EXPECT_EQ(g_live, before + 1);
  Dispose(out);
  EXPECT_EQ(g_live, before);
}

TEST_F(EntryTest, ExhaustedMemoryAnswersOutOfMemoryAndLeavesNothing) {
  // A single round suffices because the effect is one allocation; a second allocation would need a
  // second round.
  for (int failing = 0; failing < 1; ++failing) {
    SCOPED_TRACE(testing::Message() << "allocation " << failing << " fails");
    void* const sentinel = &g_live;
    void* out = sentinel;
    const int before = g_live;
    // Armed right before the call and disarmed right after it, so that no allocation of the test
    // framework can be the one that fails.
    g_failCountdown = failing;
    const HostStatus status = entry(&PluginClassId, &SoundEffectInterfaceId, &out);
    g_failCountdown = -1;
    EXPECT_EQ(status, E_OUTOFMEMORY);
    EXPECT_EQ(out, sentinel);
    EXPECT_EQ(g_live, before) << "nothing half-built is left";
  }
}

}  // namespace
