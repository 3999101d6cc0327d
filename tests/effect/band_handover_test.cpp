// SPDX-License-Identifier: MIT
#include "effect/band_handover.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {

using Orva::BandHandover;
using Orva::BandSnapshot;

TEST(BandHandover, HandsEachPublishedBandOverOnce) {
  BandHandover handover;
  BandSnapshot band;
  EXPECT_FALSE(handover.Pending());
  EXPECT_FALSE(handover.Take(band));
  EXPECT_EQ(band, BandSnapshot{}) << "nothing taken, nothing written";

  handover.Publish({3000.0, 40.0, 0.25f});
  handover.Publish({5000.0, 50.0, 0.5f});
  EXPECT_TRUE(handover.Pending());
  ASSERT_TRUE(handover.Take(band));
  EXPECT_EQ(band, (BandSnapshot{5000.0, 50.0, 0.5f})) << "the latest band wins";
  EXPECT_FALSE(handover.Pending());
  EXPECT_FALSE(handover.Take(band));
}

// Two real threads (run under ThreadSanitizer by the native-tsan preset):
// every band the audio side takes is one that was published whole, never a
// high edge of one band with the low edge or resonance of another, and the
// last band published always arrives.
TEST(BandHandover, TheAudioSideOnlyEverSeesWholeBands) {
  BandHandover handover;
  std::atomic<bool> done{false};
  constexpr int Bands = 200000;
  std::thread control([&] {
    for (int i = 1; i <= Bands; ++i) {
      handover.Publish({1000.0 + i, 2.0 * i, static_cast<float>(i)});
    }
    done.store(true, std::memory_order_release);
  });
  int taken = 0;
  bool finished = false;
  BandSnapshot band;
  for (;;) {
    const bool wasDone = done.load(std::memory_order_acquire);
    if (handover.Take(band)) {
      ++taken;
      const double i = band.highEdgeHz - 1000.0;
      ASSERT_EQ(band.lowEdgeHz, 2.0 * i) << "torn snapshot";
      ASSERT_EQ(static_cast<double>(band.resonance), i) << "torn snapshot";
    }
    if (finished) break;
    finished = wasDone && !handover.Pending();
  }
  control.join();
  EXPECT_GT(taken, 0);
  EXPECT_EQ(band, (BandSnapshot{1000.0 + Bands, 2.0 * Bands, static_cast<float>(Bands)}));
}

}  // namespace
