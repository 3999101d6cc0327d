// SPDX-License-Identifier: MIT
// The native stand-in for the Windows resource functions, serving the skin
// files that the build embedded (see cmake/EmbedResources.cmake).
#include <atomic>
#include <cstring>

#include "plugin/module_resources.h"

extern const unsigned char EmbeddedSkinXml[];
extern const uint32_t EmbeddedSkinXmlSize;  // with the zero byte after the text
extern const unsigned char EmbeddedSkinPng[];
extern const uint32_t EmbeddedSkinPngSize;

namespace ModuleResources {
namespace {

struct Resource {
  const char* type;
  int32_t id;
  const unsigned char* data;
  // Held by address: the value is defined in another source file, so copying it here could leave
  // the table to be filled at run time.
  const uint32_t* size;
  std::atomic<bool> hidden;
};

Resource g_resources[] = {
    {SkinXmlType, SkinXmlId, EmbeddedSkinXml, &EmbeddedSkinXmlSize, false},
    {SkinPngType, SkinPngId, EmbeddedSkinPng, &EmbeddedSkinPngSize, false},
};

Resource* Lookup(const char* type, int32_t id) noexcept {
  for (Resource& r : g_resources) {
    // The null test must come before strcmp, which may not be given null.
    if (r.id == id && type != nullptr && std::strcmp(r.type, type) == 0) {
      return &r;
    }
  }
  return nullptr;
}

}  // namespace

// The handle is the table entry's own address. Hiding is tested only here, so a handle found
// earlier still loads and sizes after HideForTesting.
Found Find(const char* type, int32_t id) noexcept {
  const Resource* r = Lookup(type, id);
  return r != nullptr && !r->hidden.load(std::memory_order_relaxed) ? r : nullptr;
}

// Nothing to load: the entry's address passes through and Lock casts it back to Resource, so only
// null or a pointer from Find is valid.
Loaded Load(Found found) noexcept { return found; }

uint32_t Size(Found found) noexcept {
  return found != nullptr ? *static_cast<const Resource*>(found)->size : 0;
}

const void* Lock(Loaded loaded) noexcept {
  return loaded != nullptr ? static_cast<const Resource*>(loaded)->data : nullptr;
}

void HideForTesting(const char* type, int32_t id, bool hidden) noexcept {
  if (Resource* r = Lookup(type, id)) {
    r->hidden.store(hidden, std::memory_order_relaxed);
  }
}

}  // namespace ModuleResources
