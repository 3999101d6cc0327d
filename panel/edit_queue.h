// SPDX-License-Identifier: MIT
// The edits a user makes on the panel, on their way from the editor's main
// (UI) thread to the audio thread, for a format whose host hears of them
// from the audio side (CLAP's output events): a ring of fixed capacity with
// one producer and one consumer, without locks, without allocation and
// without a data race.
//
// Memory ordering: the producer writes the slot, then publishes its new
// write count (release); the consumer reads the write count (acquire), then
// the slot, then publishes its new read count (release), which the producer
// reads (acquire) before it writes that slot again. A slot is only ever
// touched by one side between those two publications.
//
// Gestures stay whole. A Begin is taken only with room for a Set and the
// End after it, and a Set only with room for the End, so every Begin that
// went in has its End behind it; what a full ring refuses is a Set (the
// host that neither processes nor flushes for that long misses those
// values; the editor's own mirror of them does not).
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "panel/panel_view.h"

namespace Orva::Panel {

class EditQueue {
 public:
  static constexpr uint32_t Capacity = 512;

  // [main thread] Queues `edit`; false when the ring refuses it (above).
  bool Push(const Edit& edit) noexcept {
    const uint32_t written = written_.load(std::memory_order_relaxed);
    const uint32_t read = read_.load(std::memory_order_acquire);
    const uint32_t free = Capacity - (written - read);
    const uint32_t needed = edit.kind == Edit::Kind::Begin ? 3u
                            : edit.kind == Edit::Kind::Set ? 2u
                                                           : 1u;
    if (free < needed) {
      return false;
    }
    slots_[written % Capacity] = edit;
    written_.store(written + 1, std::memory_order_release);
    return true;
  }

  // [audio thread] The oldest queued edit, if any.
  bool Pop(Edit& edit) noexcept {
    const uint32_t read = read_.load(std::memory_order_relaxed);
    if (read == written_.load(std::memory_order_acquire)) {
      return false;
    }
    edit = slots_[read % Capacity];
    read_.store(read + 1, std::memory_order_release);
    return true;
  }

  // [either thread] Whether an edit waits.
  bool Empty() const noexcept {
    return read_.load(std::memory_order_acquire) == written_.load(std::memory_order_acquire);
  }

 private:
  static_assert((Capacity & (Capacity - 1)) == 0, "the counts wrap at a multiple of the capacity");

  // Counts of edits written and read since the start; they wrap together.
  std::atomic<uint32_t> written_{0};
  std::atomic<uint32_t> read_{0};
  Edit slots_[Capacity];
};

static_assert(std::atomic<uint32_t>::is_always_lock_free);

}  // namespace Orva::Panel
