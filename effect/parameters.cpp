// SPDX-License-Identifier: MIT
#include "effect/parameters.h"

#include <algorithm>
#include <cstring>

#include "effect/pass_band.h"
#include "effect/status_text.h"

namespace Orva {

namespace {

// Turns parameter values into the text a host shows, and reads current values out of an effect's
// controls and band. Frequency goes through the knob's curve first; it and the edge readings then
// share the status line's formatter, so their numbers match that line. Text is built in local
// buffers and copied out last, cut to size - 1 characters plus a zero. That copy needs a size of
// at least 1, because size - 1 wraps at 0; FormatParameterValue turns such calls away.
void Copy(const char* from, char* text, std::size_t size) noexcept {
  const std::size_t length = std::min(std::strlen(from), size - 1);
  std::copy_n(from, length, text);
  text[length] = '\0';
}

// The status line without its "Range " lead: the host names the parameter.
void FormatBand(const PassBand& band, char* text, std::size_t size) noexcept {
  constexpr std::size_t LeadLength = 6;  // "Range "
  char status[FilterEffect::StatusTextSize];
  FormatStatusText(band.lowEdgeHz, band.highEdgeHz, status, sizeof status);
  const char* const numbers = std::strlen(status) > LeadLength ? status + LeadLength : status;
  Copy(numbers, text, size);
}

// One edge as the status line writes it ("3.1KHz", "20Hz"), taken from the
// band text of a band whose low edge it is.
void FormatEdge(double hz, char* text, std::size_t size) noexcept {
  char band[FilterEffect::StatusTextSize];
  FormatBand({hz, hz}, band, sizeof band);
  // The first space ends the low edge, as number and unit are joined: "3.1KHz - 3.1KHz" becomes
  // "3.1KHz".
  char* const dash = std::strchr(band, ' ');
  if (dash != nullptr) {
    *dash = '\0';
  }
  Copy(band, text, size);
}

}  // namespace

const ParameterInfo* FindParameter(uint32_t id) noexcept {
  // Indexing by id works only while the table's rows stand in id order without gaps.
  return id < ParameterCount ? &Parameters[id] : nullptr;
}

bool FormatParameterValue(uint32_t id, double value, bool extended, char* text,
                          std::size_t size) noexcept {
  if (text == nullptr || size == 0) {
    return false;
  }
  const ParameterInfo* const info = FindParameter(id);
  if (info == nullptr) {
    text[0] = '\0';
    return false;
  }
  switch (info->id) {
    case ParameterId::Frequency:
      FormatBand(PassBandFor(static_cast<float>(value),
                             extended ? ExtendedFrequencyRange : NormalFrequencyRange),
                 text, size);
      break;
    case ParameterId::Resonance: {
      // Whole percent, rounded half up, of the value held to 0..1 (NaN as 0).
      const double held = value >= 0.0 ? std::min(value, 1.0) : 0.0;
      const double hundredths = held * 100.0;
      int percent = static_cast<int>(hundredths);
      // For 0.125, hundredths is 12.5 and the cast gives 12; the remainder 0.5 lifts it to 13.
      if (hundredths - percent >= 0.5) ++percent;
      char number[8];
      int length = 0;
      if (percent >= 100) number[length++] = '1';
      // The % 10 matters only at 100, where percent / 10 is 10 and the digit must be 0.
      if (percent >= 10) number[length++] = static_cast<char>('0' + (percent / 10) % 10);
      number[length++] = static_cast<char>('0' + percent % 10);
      number[length++] = '%';
      number[length] = '\0';
      Copy(number, text, size);
      break;
    }
    case ParameterId::Extended:
      Copy(IsOn(value) ? "On" : "Off", text, size);
      break;
    case ParameterId::Reset:
      // An unpressed button gives empty text but still returns true, unlike an unknown id.
      Copy(IsOn(value) ? "Press" : "", text, size);
      break;
    case ParameterId::LowEdge:
    case ParameterId::HighEdge:
      // NaN fails the comparison and reads "0Hz"; 30000 is held to 22000 and reads "22.0KHz".
      FormatEdge(value >= 0.0 ? std::min(value, EdgeReadingTopHz) : 0.0, text, size);
      break;
  }
  return true;
}

double ParameterValue(ParameterId id, const FilterEffect::Controls& controls,
                      const PassBand& band) noexcept {
  switch (id) {
    case ParameterId::Frequency:
      return controls.frequency;
    case ParameterId::Resonance:
      return controls.resonance;
    case ParameterId::Extended:
      return controls.extended ? 1.0 : 0.0;
    case ParameterId::Reset:
      return 0.0;
    case ParameterId::LowEdge:
      return band.lowEdgeHz;
    case ParameterId::HighEdge:
      return band.highEdgeHz;
  }
  return 0.0;
}

}  // namespace Orva
