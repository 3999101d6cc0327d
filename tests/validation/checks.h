// SPDX-License-Identifier: MIT
// The battery's checks; each one runs between Runner::BeginCheck and
// Runner::EndCheck and records its cases there. Input (finite output,
// subnormal cost and output, recovery from NaN and Inf) is row 6 of the
// formats' battery body, played on this build by orva_vdj_battery.
#pragma once

namespace Checks {

void Binary();          // 1
void Lifecycle();       // 2
void BlockSizes();      // 3
void SampleRates();     // 4
void Parameters();      // 5
void Invariants();      // 7
void RealtimeSafety();  // 8
void ThreadSafety();    // 9
void Moves();           // 11 (10 is the fuzzing harness)

}  // namespace Checks
