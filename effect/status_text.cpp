// SPDX-License-Identifier: MIT
#include "effect/status_text.h"

#include <algorithm>
#include <charconv>
#include <cstring>

namespace {

// Appends one edge. std::to_chars rounds the exact binary value correctly and
// ignores the locale; the Windows C run-time's printf does neither.
char* AppendEdge(char* at, char* end, double hz) {
  const bool kilohertz = hz >= 1000.0;
  const auto result = kilohertz ? std::to_chars(at, end, hz / 1000.0, std::chars_format::fixed, 1)
                                : std::to_chars(at, end, hz, std::chars_format::fixed, 0);
  if (result.ec != std::errc{}) {
    return at;
  }
  at = result.ptr;
  const char* unit = kilohertz ? "KHz" : "Hz";
  const std::size_t length = std::strlen(unit);
  if (static_cast<std::size_t>(end - at) < length) {
    return at;
  }
  return std::copy_n(unit, length, at);
}

char* AppendText(char* at, char* end, const char* text) {
  const std::size_t length = std::strlen(text);
  if (static_cast<std::size_t>(end - at) < length) {
    return at;
  }
  return std::copy_n(text, length, at);
}

}  // namespace

void FormatStatusText(double lowEdgeHz, double highEdgeHz, char* out, std::size_t size) {
  if (out == nullptr || size == 0) {
    return;
  }
  // Edges inside the ranges give at most 23 characters; the scratch buffer
  // also holds anything longer, which is then cut at `size`.
  char text[512];
  char* const end = text + sizeof text;
  char* at = AppendText(text, end, "Range ");
  at = AppendEdge(at, end, lowEdgeHz);
  at = AppendText(at, end, " - ");
  at = AppendEdge(at, end, highEdgeHz);
  std::size_t length = static_cast<std::size_t>(at - text);
  if (length > size - 1) {
    length = size - 1;
  }
  std::copy_n(text, length, out);
  out[length] = '\0';
}
