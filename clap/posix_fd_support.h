// SPDX-License-Identifier: MIT
// The posix-fd-support extension, as the CLAP 1.1 ABI defines it (the
// headers we build against leave it out): a plug-in hands the host a file
// descriptor to watch in its main loop, and the host calls the plug-in back
// on the main thread while the descriptor is ready. The editor hands over
// its X connection this way. Declared as the CLAP headers declare their
// extensions: C records of function pointers with the ABI's calling
// convention, fixed-width types, each operation tagged with its thread.
#pragma once

#include <clap/host.h>
#include <clap/plugin.h>

#include <cstddef>
#include <cstdint>

static CLAP_CONSTEXPR const char ClapExtPosixFdSupport[] = "clap.posix-fd-support";

// What the host watches a descriptor for, and what it found.
enum : uint32_t {
  ClapPosixFdRead = 1u << 0,
  ClapPosixFdWrite = 1u << 1,
  ClapPosixFdError = 1u << 2,
};
using ClapPosixFdFlags = uint32_t;

extern "C" {

struct ClapPluginPosixFdSupport {
  // [main-thread] `fd` is ready as `flags` say; called for as long as it
  // stays so (level-triggered).
  void(CLAP_ABI* on_fd)(const clap_plugin_t* plugin, int32_t fd, ClapPosixFdFlags flags);
};

struct ClapHostPosixFdSupport {
  // [main-thread] Watches `fd` for `flags`; false if the host cannot.
  bool(CLAP_ABI* register_fd)(const clap_host_t* host, int32_t fd, ClapPosixFdFlags flags);
  // [main-thread] Watches a registered `fd` for other `flags`.
  bool(CLAP_ABI* modify_fd)(const clap_host_t* host, int32_t fd, ClapPosixFdFlags flags);
  // [main-thread] Stops watching `fd`.
  bool(CLAP_ABI* unregister_fd)(const clap_host_t* host, int32_t fd);
};

}  // extern "C"

static_assert(sizeof(int32_t) == sizeof(int), "the ABI's descriptor is a C int");
static_assert(sizeof(ClapPluginPosixFdSupport) == sizeof(void*));
static_assert(offsetof(ClapPluginPosixFdSupport, on_fd) == 0);
static_assert(sizeof(ClapHostPosixFdSupport) == 3 * sizeof(void*));
static_assert(offsetof(ClapHostPosixFdSupport, register_fd) == 0);
static_assert(offsetof(ClapHostPosixFdSupport, modify_fd) == sizeof(void*));
static_assert(offsetof(ClapHostPosixFdSupport, unregister_fd) == 2 * sizeof(void*));
