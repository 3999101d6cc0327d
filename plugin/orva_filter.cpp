// SPDX-License-Identifier: MIT
#include "plugin/orva_filter.h"

#include <new>

namespace {
constexpr std::align_val_t ObjectAlignment{alignof(CORVAFilter)};
}

CORVAFilter* CORVAFilter::Create() noexcept {
  // The non-throwing form gives null on exhaustion; DeletingDestructor must free with the same
  // alignment.
  void* memory = ::operator new(sizeof(CORVAFilter), ObjectAlignment, std::nothrow);
  if (memory == nullptr) {
    return nullptr;
  }
  return ::new (memory) CORVAFilter();
}

void* CORVAFilter::DeletingDestructor(uint32_t flags) {
  this->~CORVAFilter();
  // Bit 0 alone decides the release: flags 1 or 3 free the memory, 0 or 2 only destroy.
  if ((flags & 1u) != 0u) {
    ::operator delete(static_cast<void*>(this), ObjectAlignment);
  }
  return this;
}
