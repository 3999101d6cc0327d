// SPDX-License-Identifier: MIT
#include "support.h"

#include "runner.h"

namespace Support {
namespace {

// One edge: digits, then either "." one digit "KHz" or "Hz" alone.
bool ParseEdge(const char*& at, double* hz) {
  // The caller's pointer is moved past the edge on success, which lets ParseStatus carry on from
  // there.
  const char* start = at;
  double whole = 0.0;
  while (*at >= '0' && *at <= '9') {
    whole = whole * 10.0 + (*at - '0');
    ++at;
  }
  // Accepts one to six digits.
  if (at == start || at - start > 6) {
    return false;
  }
  if (*at == '.') {
    // The digit is tested first, so the comparison at at + 2 never starts beyond the terminator.
    // "1.5KHz" gives (1 + 0.5) * 1000 = 1500 Hz.
    if (!(at[1] >= '0' && at[1] <= '9') || std::strncmp(at + 2, "KHz", 3) != 0) {
      return false;
    }
    *hz = (whole + (at[1] - '0') / 10.0) * 1000.0;
    at += 5;
    return true;
  }
  if (std::strncmp(at, "Hz", 2) != 0) {
    return false;
  }
  *hz = whole;
  at += 2;
  return true;
}

}  // namespace

// The outputs count only when the answer is true: lowHz may already be written when the second
// edge fails.
bool ParseStatus(const std::string& text, double* lowHz, double* highHz) {
  const char* at = text.c_str();
  if (std::strncmp(at, "Range ", 6) != 0) {
    return false;
  }
  at += 6;
  if (!ParseEdge(at, lowHz) || std::strncmp(at, " - ", 3) != 0) {
    return false;
  }
  at += 3;
  // Text left over after the second edge makes the whole status invalid.
  return ParseEdge(at, highHz) && *at == '\0';
}

bool ExpectValidStatus(Host::Effect& effect, int32_t extended, const char* context) {
  bool terminated = false;
  const std::string text = effect.StatusText(&terminated);
  bool ok =
      Runner::Expect(terminated, "status",
                     "the status text is zero-terminated within its 128 bytes", "%s", context);
  double low = 0.0, high = 0.0;
  const bool parsed = ParseStatus(text, &low, &high);
  // Expect stands left of && ok so that the case is recorded even if an earlier one failed.
  ok = Runner::Expect(parsed, "status", "the status text has one of the four formats",
                      "\"%.128s\" (%s)", text.c_str(), context) &&
       ok;
  if (parsed) {
    const double bottom = extended != 0 ? 4.0 : 20.0;
    const double top = extended != 0 ? 22000.0 : 20000.0;
    // For example, a low edge of 4 Hz passes with the extended range but fails with the normal
    // one, whose bottom is 20 Hz.
    ok = Runner::Expect(bottom <= low && low <= high && high <= top, "status",
                        "the band shown lies inside the current range",
                        "\"%s\" with the %s range (%s)", text.c_str(),
                        extended != 0 ? "extended" : "normal", context) &&
         ok;
  }
  return ok;
}

}  // namespace Support
