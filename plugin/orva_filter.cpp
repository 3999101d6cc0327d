#include "orva_filter.h"

#include <new>

namespace {
constexpr std::align_val_t ObjectAlignment{alignof(CORVAFilter)};
}

CORVAFilter::CORVAFilter() noexcept
    : LeftBuffer(new (std::nothrow) float[static_cast<std::size_t>(BufferFrames)]),
      RightBuffer(new (std::nothrow) float[static_cast<std::size_t>(BufferFrames)]) {}

CORVAFilter::~CORVAFilter() {
  delete[] LeftBuffer;
  delete[] RightBuffer;
}

CORVAFilter* CORVAFilter::Create() noexcept {
  void* memory = ::operator new(sizeof(CORVAFilter), ObjectAlignment, std::nothrow);
  if (memory == nullptr) {
    return nullptr;
  }
  auto* effect = ::new (memory) CORVAFilter();
  if (effect->LeftBuffer == nullptr || effect->RightBuffer == nullptr) {
    effect->DeletingDestructor(1u);
    return nullptr;
  }
  return effect;
}

void* CORVAFilter::DeletingDestructor(uint32_t flags) {
  this->~CORVAFilter();
  if ((flags & 1u) != 0u) {
    ::operator delete(static_cast<void*>(this), ObjectAlignment);
  }
  return this;
}
