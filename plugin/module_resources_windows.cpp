// SPDX-License-Identifier: MIT
// The Windows side of ModuleResources: the Windows resource functions on the
// DLL's own module. <windows.h> stays in this file alone: it defines the
// host's status codes as macros.
#include <windows.h>

#include "plugin/module_resources.h"

// The linker's symbol at the start of this module's image: its HMODULE,
// whichever program loaded the DLL.
extern "C" IMAGE_DOS_HEADER __ImageBase;

namespace ModuleResources {
namespace {
HMODULE OwnModule() noexcept { return reinterpret_cast<HMODULE>(&__ImageBase); }
}  // namespace

Found Find(const char* type, int32_t id) noexcept {
  return FindResourceA(OwnModule(), MAKEINTRESOURCEA(id), type);
}

Loaded Load(Found found) noexcept {
  return LoadResource(OwnModule(), static_cast<HRSRC>(const_cast<void*>(found)));
}

uint32_t Size(Found found) noexcept {
  return SizeofResource(OwnModule(), static_cast<HRSRC>(const_cast<void*>(found)));
}

const void* Lock(Loaded loaded) noexcept {
  return LockResource(static_cast<HGLOBAL>(const_cast<void*>(loaded)));
}

}  // namespace ModuleResources
