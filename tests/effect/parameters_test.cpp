// SPDX-License-Identifier: MIT
#include "effect/parameters.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace {

using Orva::FormatParameterValue;

// Checks the parameter table, the lookup by id and the text written for a value. Text cases go
// through one helper that expects success and returns the buffer as a string. Refusals and the
// one-byte buffer call the formatter directly, because the helper would count a refusal as a
// failure.
std::string Text(uint32_t id, double value, bool extended = false, std::size_t size = 64) {
  // Size must not exceed these 64 bytes; the filler makes a call that writes nothing show as a
  // wrong text.
  char text[64] = "untouched";
  EXPECT_TRUE(FormatParameterValue(id, value, extended, text, size));
  return text;
}

// Each id is the parameter's place in the table: hosts keep projects by id.
TEST(Parameters, TheTableIsIndexedByIdWithTheControlsDefaults) {
  for (uint32_t i = 0; i < Orva::ParameterCount; ++i) {
    ASSERT_EQ(static_cast<uint32_t>(Orva::Parameters[i].id), i);
    EXPECT_GE(Orva::Parameters[i].defaultValue, Orva::Parameters[i].minimum);
    EXPECT_LE(Orva::Parameters[i].defaultValue, Orva::Parameters[i].maximum);
  }
  const Orva::FilterEffect::Controls defaults;
  EXPECT_EQ(Orva::Parameters[0].defaultValue, defaults.frequency);
  EXPECT_EQ(Orva::Parameters[1].defaultValue, defaults.resonance);
  // The first id past the table and the largest uint32_t, which -1 converts to, both find nothing.
  EXPECT_EQ(Orva::FindParameter(Orva::ParameterCount), nullptr);
  EXPECT_EQ(Orva::FindParameter(0xFFFFFFFFu), nullptr);
}

struct TextCase {
  uint32_t id;
  double value;
  bool extended;
  const char* text;
};

// The Frequency text is the status line's band; the other texts as a host
// shows them, also for values a host should never send.
TEST(Parameters, TextsAreTheBandAndTheControlsOwnWords) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // At 0.25 the normal band's top is (20000 - 20) * 0.5^2.71828 + 20 = 3056.07 Hz, shown as
  // 3.1KHz. NaN reads as the centre for id 0, but as 0% and Off for ids 1 and 2.
  const TextCase cases[] = {
      {0, 0.5, false, "20Hz - 20.0KHz"},
      {0, 0.25, false, "20Hz - 3.1KHz"},
      {0, 0.5, true, "4Hz - 22.0KHz"},
      {0, 1.0, true, "22.0KHz - 22.0KHz"},
      {0, 0.0, false, "20Hz - 20Hz"},
      {0, -3.0, false, "20Hz - 20Hz"},
      {0, nan, false, "20Hz - 20.0KHz"},
      {1, 0.0, false, "0%"},
      {1, 0.355, false, "36%"},
      {1, 1.0, false, "100%"},
      {1, 7.0, false, "100%"},
      {1, nan, false, "0%"},
      {2, 0.0, false, "Off"},
      {2, 1.0, false, "On"},
      {2, nan, false, "Off"},
      {2, 0.5, false, "On"},
      {2, 0.4999, false, "Off"},
      {3, 1.0, false, "Press"},
      {3, 0.0, false, ""},
      {4, 20.0, false, "20Hz"},
      {5, 3056.07, false, "3.1KHz"},
      {5, 1e9, false, "22.0KHz"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Text(c.id, c.value, c.extended), c.text) << "id " << c.id << " value " << c.value;
  }
}

TEST(Parameters, TextIsCutToItsBufferAndUnknownIdsAreRefused) {
  // Six bytes hold five characters and the terminator, so the text ends after its first space.
  EXPECT_EQ(Text(0, 0.25, false, 6), "20Hz ");
  char one[1] = {'x'};
  EXPECT_TRUE(FormatParameterValue(0, 0.25, false, one, 1));
  EXPECT_EQ(one[0], '\0');
  char text[16] = "untouched";
  // A refused id still empties the buffer, so no stale text is left to show.
  EXPECT_FALSE(FormatParameterValue(6, 0.0, false, text, sizeof text));
  EXPECT_STREQ(text, "");
  EXPECT_FALSE(FormatParameterValue(0, 0.0, false, nullptr, 16));
}

}  // namespace
