// SPDX-License-Identifier: MIT
// The hand-over of a small value from one control thread to the audio
// thread, without locks and without a data race: the value is published
// whole and taken as one snapshot. The band (band_handover.h) and a loaded
// state (automated_effect.h) travel this way.
//
// Memory ordering, stated once for the whole effect: the control side is a
// single writer. Publish makes the sequence number odd, stores the value's
// words with release order (so the odd number is visible before any of
// them), makes the number even again (release) and raises `pending`
// (release). Take clears `pending` first (acquire), then reads the number
// (acquire), the words with acquire order (so the second reading of the
// number cannot come before them), and the number again. A word written by
// a Publish that began after the first reading makes the second reading
// differ. The words are a consistent snapshot only when both readings are
// the same even number; otherwise a Publish was under way, `pending` is
// raised again and the audio side keeps what it had until its next call. A
// Publish that lands after Take has read raises `pending` afresh, so no
// change is lost. Take never waits: the audio side never spins on the
// control side. (No fences: ThreadSanitizer does not model them.)
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

namespace Orva {

template <class Value>
class SnapshotHandover {
  static_assert(std::is_trivially_copyable_v<Value>);

 public:
  SnapshotHandover() noexcept { Store(Value{}); }

  // [control thread] Hands a new value to the audio side.
  void Publish(const Value& value) noexcept {
    const uint32_t s = sequence_.load(std::memory_order_relaxed);
    sequence_.store(s + 1, std::memory_order_relaxed);
    Store(value);
    sequence_.store(s + 2, std::memory_order_release);
    pending_.store(true, std::memory_order_release);
  }

  // [audio thread] Whether a value was published since the last Take that
  // answered true; if so, `value` receives it.
  bool Take(Value& value) noexcept {
    if (!pending_.load(std::memory_order_relaxed) ||
        !pending_.exchange(false, std::memory_order_acquire)) {
      return false;
    }
    const uint32_t before = sequence_.load(std::memory_order_acquire);
    uint64_t read[Words];
    for (std::size_t i = 0; i < Words; ++i) {
      read[i] = words_[i].load(std::memory_order_acquire);
    }
    const uint32_t after = sequence_.load(std::memory_order_relaxed);
    if (before != after || (before & 1u) != 0u) {
      pending_.store(true, std::memory_order_relaxed);  // torn: again at the next call
      return false;
    }
    std::memcpy(&value, read, sizeof value);
    return true;
  }

  // [either thread] Whether a value waits to be taken.
  bool Pending() const noexcept { return pending_.load(std::memory_order_relaxed); }

 private:
  static constexpr std::size_t Words = (sizeof(Value) + sizeof(uint64_t) - 1) / sizeof(uint64_t);

  void Store(const Value& value) noexcept {
    uint64_t words[Words] = {};
    std::memcpy(words, &value, sizeof value);
    for (std::size_t i = 0; i < Words; ++i) {
      words_[i].store(words[i], std::memory_order_release);
    }
  }

  std::atomic<uint32_t> sequence_{0};
  std::atomic<uint64_t> words_[Words];
  std::atomic<bool> pending_{false};
};

static_assert(std::atomic<uint64_t>::is_always_lock_free);
static_assert(std::atomic<uint32_t>::is_always_lock_free);
static_assert(std::atomic<bool>::is_always_lock_free);

}  // namespace Orva
