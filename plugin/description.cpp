// SPDX-License-Identifier: MIT
// What the host shows of the effect: its name and its skin.
#include "plugin/module_resources.h"
#include "plugin/orva_filter.h"

namespace {
constexpr const char* PluginName = "ORVA Filter";
constexpr const char* PluginAuthor = "ORVA";
constexpr const char* PluginDescription = "Alternative Filter";
constexpr const char* PluginVersion = "2.0";
}  // namespace

HostStatus CORVAFilter::Describe(PluginInfoRecord* info) {
  if (info == nullptr) {
    return E_POINTER;
  }
  info->Name = PluginName;
  info->Author = PluginAuthor;
  info->Description = PluginDescription;
  info->Version = PluginVersion;
  return S_OK;
}

// Hands out the skin layout and image from the library's own resources. A
// missing or unloadable part is not an error: its pointer is null (and the
// image's size 0), and the answer is still 0.
HostStatus CORVAFilter::GetSkin(SkinRecord* skin) {
  if (skin == nullptr) {
    return E_POINTER;
  }
  namespace Resources = ModuleResources;

  const char* xml = nullptr;
  if (const Resources::Found found =
          Resources::Find(Resources::SkinXmlType, Resources::SkinXmlId)) {
    if (const Resources::Loaded loaded = Resources::Load(found)) {
      // The build ends the resource with a zero byte: the host gets no length.
      xml = static_cast<const char*>(Resources::Lock(loaded));
    }
  }

  const void* png = nullptr;
  uint32_t pngSize = 0;
  if (const Resources::Found found =
          Resources::Find(Resources::SkinPngType, Resources::SkinPngId)) {
    if (const Resources::Loaded loaded = Resources::Load(found)) {
      pngSize = Resources::Size(found);
      png = Resources::Lock(loaded);
    }
  }

  skin->Kind = 1;
  skin->Xml = xml;
  skin->Png = png;
  skin->PngSize = png != nullptr ? static_cast<int32_t>(pngSize) : 0;
  return S_OK;
}
