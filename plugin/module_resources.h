// SPDX-License-Identifier: MIT
// The resources the library carries in its own module (not the host
// program's): the skin layout and the skin image. On Windows these are the
// four Windows resource functions on the DLL's own module; the native build
// has a small stand-in that serves the same files, embedded at build time,
// so GetSkin takes the same path on both targets.
#pragma once

#include <cstdint>

namespace ModuleResources {

using Found = const void*;   // FindResourceA's answer
using Loaded = const void*;  // LoadResource's answer

inline constexpr const char* SkinXmlType = "XML";
inline constexpr int32_t SkinXmlId = 103;
inline constexpr const char* SkinPngType = "PNG";
inline constexpr int32_t SkinPngId = 101;

// Each answers null (or 0) on failure, as its Windows counterpart does.
Found Find(const char* type, int32_t id) noexcept;  // FindResourceA
Loaded Load(Found found) noexcept;                  // LoadResource
uint32_t Size(Found found) noexcept;                // SizeofResource
const void* Lock(Loaded loaded) noexcept;           // LockResource

#if !defined(_WIN32)
// Native stand-in only: makes a resource unfindable, so tests can take the
// paths of a library built without it.
void HideForTesting(const char* type, int32_t id, bool hidden) noexcept;
#endif

}  // namespace ModuleResources
