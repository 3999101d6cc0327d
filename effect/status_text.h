// SPDX-License-Identifier: MIT
// The pass band as the text the host shows in the skin, for instance
// "Range 20Hz - 3.1KHz".
#pragma once

#include <cstddef>

// Writes the text for the band [lowEdgeHz, highEdgeHz] into `out`, at most
// `size` bytes, always zero-terminated. Each edge is shown in kilohertz with
// one decimal when it is 1000 Hz or more (judged before rounding), else in
// hertz with no decimals; numbers are the exact double rounded to nearest,
// ties to even, as the C standard's %.0f and %.1f do. The text is the same
// on every target and under every locale.
void FormatStatusText(double lowEdgeHz, double highEdgeHz, char* out, std::size_t size);
