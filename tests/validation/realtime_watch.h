// SPDX-License-Identifier: MIT
// The real-time watch: sees every allocation, release and lock the plug-in
// makes, and flags those made inside ProcessBlock.
//
// Natively the host itself defines malloc, free, calloc, realloc, the
// aligned allocators, every operator new and delete, and pthread_mutex_lock
// (forwarding to the C library), and exports them, so the plug-in's calls
// reach them first. Under Wine the host rewrites the plug-in DLL's import
// table entries for the C run-time's allocation functions and KERNEL32's
// heap, lock, wait and sleep functions. Either way a thread-local note of
// the plug-in call in progress decides what a call means: inside
// ProcessBlock any of them is forbidden; inside any plug-in call the
// allocations and releases are counted, so that a cycle of create ...
// Dispose can be shown to give back all it took.
//
// Sanitizer builds own the allocator, so there the watch is not built.
#pragma once

#include <cstdint>
#include <string>

namespace RealtimeWatch {

enum class Kind { Allocation, Release, Neutral, Lock };

// Whether this build has the watch, and how it works (for the table).
bool Available();
const char* Method();

// Called by the host once the plug-in is loaded (patches the imports under
// Wine). Answers the number of import entries watched (natively: the number
// of interposed functions).
int Install();

// Around each call into the plug-in, on the calling thread.
void Enter(bool audioCall);
void Leave();

// Forbidden calls made inside ProcessBlock since the last Reset, and their
// names ("malloc x3, pthread_mutex_lock x1").
uint64_t ForbiddenCalls(std::string* names = nullptr);
// Allocations minus releases made inside plug-in calls since the last Reset.
int64_t Outstanding();
uint64_t Allocations();
void Reset();

// For the hooks: records one call of the watched function with this index.
void Note(int function, Kind kind);

}  // namespace RealtimeWatch
