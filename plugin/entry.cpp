// SPDX-License-Identifier: MIT
// The library's only export: the host asks it for an effect object.
#include <cstring>

#include "plugin/host_interface.h"
#include "plugin/orva_filter.h"

#if defined(_WIN32)
#define ORVA_EXPORT
#else
#define ORVA_EXPORT __attribute__((visibility("default")))
#endif

namespace {
bool SameId(const Guid* given, const Guid& expected) noexcept {
  return given != nullptr && std::memcmp(given, &expected, sizeof(Guid)) == 0;
}
}  // namespace

// [interface thread] Answers a new, independent effect for the plug-in class
// with the sound-effect interface, and CLASS_E_CLASSNOTAVAILABLE (out pointer
// untouched, nothing allocated) for any other pair. Keeps no state.
extern "C" ORVA_EXPORT HostStatus DllGetClassObject(const Guid* classId, const Guid* interfaceId,
                                                    void** out) {
  if (!SameId(classId, PluginClassId) || !SameId(interfaceId, SoundEffectInterfaceId)) {
    return CLASS_E_CLASSNOTAVAILABLE;
  }
  if (out == nullptr) {
    return E_POINTER;
  }
  CORVAFilter* effect = CORVAFilter::Create();
  if (effect == nullptr) {
    return E_OUTOFMEMORY;
  }
  *out = static_cast<IVdjPluginDsp8*>(effect);
  return S_OK;
}
