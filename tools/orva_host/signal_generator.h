// SPDX-License-Identifier: MIT
// The demo's source material, made from nothing so that the demo needs no
// download: a short house-style loop of kick, snare, hi-hats, bass and
// chords, which has something in every band for the filter to take away.
#pragma once

#include <cstdint>
#include <vector>

namespace OrvaHost {

// `seconds` of the loop at `sampleRate`, interleaved stereo, peaking at
// -2 dBFS. The same arguments give the same samples on every run.
std::vector<float> DemoLoop(int32_t sampleRate, double seconds);

}  // namespace OrvaHost
