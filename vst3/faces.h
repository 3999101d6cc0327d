// SPDX-License-Identifier: MIT
// An object of the VST3 adapter with several interfaces (the plug-in:
// component, audio processor, edit controller; the editor: its view and the
// run loop's handlers): each interface is a Face inside the object, the
// vtable pointer the host calls through and the object it belongs to, and
// every face's FUnknown slots act on the one object, counted together.
//
// Faces<Object> wants of Object a member `std::atomic<uint32_t> references`
// and, beside Object (found by argument-dependent lookup),
//   v3_result QueryInterface(Object&, const v3_tuid iid, void** object);
//   uint32_t Unref(Object&);  // one reference less; the last deletes it
#pragma once

#include <travesty/base.h>

#include <atomic>
#include <cstdint>

namespace OrvaVst3 {

template <class Object>
struct Faces {
  template <class Vtable>
  struct Face {
    const Vtable* vtable;
    Object* owner;
  };

  // The object a face of Vtable belongs to, from the pointer the host
  // passes as `self`.
  template <class Vtable>
  static Object& Owner(void* self) {
    return *static_cast<Face<Vtable>*>(self)->owner;
  }

  template <class Vtable>
  static v3_result V3_API QuerySlot(void* self, const v3_tuid iid, void** object) {
    return QueryInterface(Owner<Vtable>(self), iid, object);
  }
  template <class Vtable>
  static uint32_t V3_API RefSlot(void* self) {
    return Owner<Vtable>(self).references.fetch_add(1, std::memory_order_relaxed) + 1;
  }
  template <class Vtable>
  static uint32_t V3_API UnrefSlot(void* self) {
    return Unref(Owner<Vtable>(self));
  }

  // The FUnknown part of Vtable's table.
  template <class Vtable>
  static constexpr v3_funknown Unknown = {QuerySlot<Vtable>, RefSlot<Vtable>, UnrefSlot<Vtable>};
};

}  // namespace OrvaVst3
