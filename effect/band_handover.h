// SPDX-License-Identifier: MIT
// The hand-over of the band from the control side to the audio side: both
// edges and the resonance that goes with them, published together and taken
// as one snapshot (snapshot_handover.h: no lock, no data race).
#pragma once

#include "effect/snapshot_handover.h"

namespace Orva {

struct BandSnapshot {
  double highEdgeHz = 20000.0;  // cutoff of the low-pass stage
  double lowEdgeHz = 20.0;      // cutoff of the high-pass stage
  float resonance = 0.0f;

  bool operator==(const BandSnapshot&) const = default;
};

using BandHandover = SnapshotHandover<BandSnapshot>;

}  // namespace Orva
