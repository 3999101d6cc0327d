// What the host shows of the effect: its name and its skin.
#include "orva_filter.h"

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

HostStatus CORVAFilter::GetSkin(SkinRecord* skin) {
  if (skin == nullptr) {
    return E_POINTER;
  }
  skin->Kind = 1;
  skin->Xml = nullptr;
  skin->Png = nullptr;
  skin->PngSize = 0;
  return S_OK;
}
