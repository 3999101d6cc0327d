// SPDX-License-Identifier: MIT
// Test plug-in: clears the host's out pointer when it declines identifiers
// (the host may have kept something there). Caught by check 1.
#include "bad_plugin_core.h"

extern "C" ORVA_TEST_PLUGIN_EXPORT HostStatus DllGetClassObject(const Guid* classId,
                                                                const Guid* interfaceId,
                                                                void** out) {
  if (out != nullptr) {
    *out = nullptr;
  }
  return BadPlugin::Create<BadPlugin::Effect>(classId, interfaceId, out);
}
