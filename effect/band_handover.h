// SPDX-License-Identifier: MIT
// The hand-over of the band from the control side to the audio side: both
// edges and the resonance that goes with them, published together and taken
// as one snapshot, without locks and without a data race.
//
// Memory ordering, stated once for the whole effect: the control side is a
// single writer. Publish makes the sequence number odd, stores the three
// values with release order (so the odd number is visible before any of
// them), makes the number even again (release) and raises `pending`
// (release). Take clears `pending` first (acquire), then reads the number
// (acquire), the values with acquire order (so the second reading of the
// number cannot come before them), and the number again. A value written by
// a Publish that began after the first reading makes the second reading
// differ. The values are a consistent snapshot only when both readings are
// the same even number; otherwise a Publish was under way, `pending` is
// raised again and the audio side keeps what it had until its next block. A
// Publish that lands after Take has read raises `pending` afresh, so no
// change is lost. Take never waits: the audio side never spins on the
// control side. (No fences: ThreadSanitizer does not model them.)
#pragma once

#include <atomic>
#include <cstdint>

namespace Orva {

struct BandSnapshot {
  double highEdgeHz = 20000.0;  // cutoff of the low-pass stage
  double lowEdgeHz = 20.0;      // cutoff of the high-pass stage
  float resonance = 0.0f;

  bool operator==(const BandSnapshot&) const = default;
};

class BandHandover {
 public:
  // [control thread] Hands a new band to the audio side.
  void Publish(const BandSnapshot& band) noexcept {
    const uint32_t s = sequence_.load(std::memory_order_relaxed);
    sequence_.store(s + 1, std::memory_order_relaxed);
    highEdgeHz_.store(band.highEdgeHz, std::memory_order_release);
    lowEdgeHz_.store(band.lowEdgeHz, std::memory_order_release);
    resonance_.store(band.resonance, std::memory_order_release);
    sequence_.store(s + 2, std::memory_order_release);
    pending_.store(true, std::memory_order_release);
  }

  // [audio thread] Whether a band was published since the last Take that
  // answered true; if so, `band` receives it.
  bool Take(BandSnapshot& band) noexcept {
    if (!pending_.load(std::memory_order_relaxed) ||
        !pending_.exchange(false, std::memory_order_acquire)) {
      return false;
    }
    const uint32_t before = sequence_.load(std::memory_order_acquire);
    BandSnapshot read;
    read.highEdgeHz = highEdgeHz_.load(std::memory_order_acquire);
    read.lowEdgeHz = lowEdgeHz_.load(std::memory_order_acquire);
    read.resonance = resonance_.load(std::memory_order_acquire);
    const uint32_t after = sequence_.load(std::memory_order_relaxed);
    if (before != after || (before & 1u) != 0u) {
      pending_.store(true, std::memory_order_relaxed);  // torn: try again next block
      return false;
    }
    band = read;
    return true;
  }

  // [either thread] Whether a band waits to be taken.
  bool Pending() const noexcept { return pending_.load(std::memory_order_relaxed); }

 private:
  std::atomic<uint32_t> sequence_{0};
  std::atomic<double> highEdgeHz_{20000.0};
  std::atomic<double> lowEdgeHz_{20.0};
  std::atomic<float> resonance_{0.0f};
  std::atomic<bool> pending_{false};
};

static_assert(std::atomic<double>::is_always_lock_free);
static_assert(std::atomic<float>::is_always_lock_free);
static_assert(std::atomic<uint32_t>::is_always_lock_free);
static_assert(std::atomic<bool>::is_always_lock_free);

}  // namespace Orva
