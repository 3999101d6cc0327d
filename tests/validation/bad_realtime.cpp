// SPDX-License-Identifier: MIT
// Test plug-ins that are not real-time safe: each one makes one kind of
// forbidden call inside ProcessBlock. The build makes one plug-in per kind,
// choosing it with ORVA_BAD_CALL:
//   1 malloc, on the first block only (a lazily made scratch buffer)
//   2 calloc, in blocks that redesign (a table per design)
//   3 realloc, in every block (a buffer grown to the block's size)
//   4 free, on the first block (a cache from Load, given back)
//   5 operator new and delete, in blocks that redesign
//   6 operator delete, on the first block (a table from Load)
//   7 a lock: pthread_mutex_lock natively, EnterCriticalSection on Windows
//   8 HeapAlloc (Windows)
//   9 WaitForSingleObject (Windows)
//  10 Sleep (Windows)
// Caught by check 8.
#include <cstdlib>

#include "bad_plugin_core.h"

#if defined(_WIN32)
// The few KERNEL32 functions used, declared here: <windows.h> defines the
// host's status codes as macros and cannot share a file with the interface.
extern "C" {
__declspec(dllimport) void __stdcall InitializeCriticalSection(void* section);
__declspec(dllimport) void __stdcall EnterCriticalSection(void* section);
__declspec(dllimport) void __stdcall LeaveCriticalSection(void* section);
__declspec(dllimport) void __stdcall DeleteCriticalSection(void* section);
__declspec(dllimport) void* __stdcall CreateEventA(void* attributes, int manual, int initial,
                                                   const char* name);
__declspec(dllimport) int __stdcall CloseHandle(void* handle);
__declspec(dllimport) unsigned long __stdcall WaitForSingleObject(void* handle,
                                                                  unsigned long milliseconds);
__declspec(dllimport) void __stdcall Sleep(unsigned long milliseconds);
__declspec(dllimport) void* __stdcall GetProcessHeap();
__declspec(dllimport) void* __stdcall HeapAlloc(void* heap, unsigned long flags, size_t bytes);
__declspec(dllimport) int __stdcall HeapFree(void* heap, unsigned long flags, void* block);
}
#else
#include <pthread.h>
#endif

#ifndef ORVA_BAD_CALL
#error "ORVA_BAD_CALL selects the forbidden call"
#endif

class UnsafeEffect final : public BadPlugin::Effect {
 public:
  UnsafeEffect() {
#if defined(_WIN32)
    InitializeCriticalSection(Section);
    Event = CreateEventA(nullptr, 1, 1, nullptr);
#endif
  }
  ~UnsafeEffect() override {
    std::free(Scratch);
    for (void* t : Tables) {
      std::free(t);
    }
    delete[] Owned;
#if defined(_WIN32)
    DeleteCriticalSection(Section);
    CloseHandle(Event);
    if (HeapBlock != nullptr) {
      HeapFree(GetProcessHeap(), 0, HeapBlock);
    }
#endif
  }

  HostStatus Load() override {
    if (ORVA_BAD_CALL == 4) {
      Scratch = std::malloc(256);
    }
    if (ORVA_BAD_CALL == 6) {
      Owned = new double[8];
    }
    return Effect::Load();
  }

  HostStatus ProcessBlock(float* block, int32_t frames) override {
    const bool redesign = Redesign.load(std::memory_order_relaxed);
    switch (ORVA_BAD_CALL) {
      case 1:
        if (Scratch == nullptr) {
          Scratch = std::malloc(4096);
        }
        break;
      case 2:
        if (redesign && Count < 64) {
          Tables[Count++] = std::calloc(16, sizeof(double));
        }
        break;
      case 3:
        Scratch = std::realloc(Scratch, 8 * static_cast<size_t>(frames > 0 ? frames : 1));
        break;
      case 4:
        std::free(Scratch);
        Scratch = nullptr;
        break;
      case 5:
        if (redesign) {
          delete[] Owned;
          Owned = new double[8];
        }
        break;
      case 6:
        delete[] Owned;
        Owned = nullptr;
        break;
      case 7:
#if defined(_WIN32)
        EnterCriticalSection(Section);
        LeaveCriticalSection(Section);
#else
        pthread_mutex_lock(&Mutex);
        pthread_mutex_unlock(&Mutex);
#endif
        break;
#if defined(_WIN32)
      case 8:
        if (HeapBlock == nullptr) {
          HeapBlock = HeapAlloc(GetProcessHeap(), 0, 4096);
        }
        break;
      case 9:
        WaitForSingleObject(Event, 0);
        break;
      case 10:
        Sleep(0);
        break;
#endif
      default:
        break;
    }
    return Effect::ProcessBlock(block, frames);
  }

 private:
  void* Scratch = nullptr;
  void* Tables[64] = {};
  int Count = 0;
  double* Owned = nullptr;
#if defined(_WIN32)
  alignas(8) unsigned char Section[40];  // a CRITICAL_SECTION
  void* Event = nullptr;
  void* HeapBlock = nullptr;
#else
  pthread_mutex_t Mutex = PTHREAD_MUTEX_INITIALIZER;
#endif
};

ORVA_TEST_PLUGIN(UnsafeEffect)
