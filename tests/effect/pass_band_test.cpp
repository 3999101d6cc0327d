// SPDX-License-Identifier: MIT
#include "effect/pass_band.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

#include "effect/knob_power.h"
#include "effect/status_text.h"

namespace {

struct BandCase {
  float knob;
  bool extended;
  double low, high;  // to two decimals
  const char* text;
};

const BandCase kBands[] = {
    {0.0f, false, 20, 20, "Range 20Hz - 20Hz"},
    {0.25f, false, 20, 3056.07, "Range 20Hz - 3.1KHz"},
    {0.5f, false, 20, 20000, "Range 20Hz - 20.0KHz"},
    {0.75f, false, 1203.50, 20000, "Range 1.2KHz - 20.0KHz"},
    {1.0f, false, 20000, 20000, "Range 20.0KHz - 20.0KHz"},
    {0.0f, true, 4, 4, "Range 4Hz - 4Hz"},
    {0.25f, true, 4, 3346.41, "Range 4Hz - 3.3KHz"},
    {0.5f, true, 4, 22000, "Range 4Hz - 22.0KHz"},
    {0.75f, true, 1306.92, 22000, "Range 1.3KHz - 22.0KHz"},
    {1.0f, true, 22000, 22000, "Range 22.0KHz - 22.0KHz"},
};

TEST(PassBand, KnobPositionsGiveTheirBandsAndTexts) {
  for (const BandCase& c : kBands) {
    SCOPED_TRACE(testing::Message() << "knob " << c.knob << (c.extended ? " extended" : " normal"));
    const Orva::PassBand band = Orva::PassBandFor(
        c.knob, c.extended ? Orva::ExtendedFrequencyRange : Orva::NormalFrequencyRange);
    EXPECT_NEAR(band.lowEdgeHz, c.low, 0.005);
    EXPECT_NEAR(band.highEdgeHz, c.high, 0.005);
    char text[128];
    FormatStatusText(band.lowEdgeHz, band.highEdgeHz, text, sizeof text);
    EXPECT_STREQ(text, c.text);
  }
}

TEST(PassBand, EdgesAreEvaluatedInTheirStatedOrder) {
  EXPECT_EQ(Orva::PassBandFor(0.25f, Orva::NormalFrequencyRange).highEdgeHz,
            (20000.0 - 20.0) * Orva::KnobPower::Power(0.5, 2.718281828459045) + 20.0);
  EXPECT_EQ(Orva::PassBandFor(0.75f, Orva::ExtendedFrequencyRange).lowEdgeHz,
            (22000.0 - 4.0) * Orva::KnobPower::Power(0.5, 4.077422742688568) + 4.0);
}

// The curve once used the C run-time's pow. Its own power (under 0.5002 ulp
// where glibc's pow is under 0.51) moves an edge by at most 2 ulps (the
// width of the range scales the power's last bit up), and no status text
// changes: measured over every float knob value of [0, 1] in both ranges
// against glibc's pow (60,523 of the 2.1e9 bands differ, no text does), and
// held here for every 4093rd.
TEST(PassBand, TheStatusTextsAreThoseOfThePowCurve) {
  long differingEdges = 0;
  for (uint32_t bits = 0; bits <= 0x3F800000u; bits += 4093) {
    float knob = 0.0f;
    std::memcpy(&knob, &bits, sizeof knob);
    const double c = static_cast<double>(knob);
    for (const Orva::FrequencyRange& range :
         {Orva::NormalFrequencyRange, Orva::ExtendedFrequencyRange}) {
      Orva::PassBand old{range.bottomHz, range.topHz};
      if (knob < 0.5f) {
        old.highEdgeHz =
            (range.topHz - range.bottomHz) * std::pow(c + c, 2.718281828459045) + range.bottomHz;
      } else if (knob > 0.5f) {
        old.lowEdgeHz =
            (range.topHz - range.bottomHz) * std::pow((c + c) - 1.0, 4.077422742688568) +
            range.bottomHz;
      }
      const Orva::PassBand band = Orva::PassBandFor(knob, range);
      if (band.lowEdgeHz != old.lowEdgeHz || band.highEdgeHz != old.highEdgeHz) {
        ++differingEdges;
        ASSERT_LE(std::fabs(band.lowEdgeHz - old.lowEdgeHz),
                  2 * (std::nextafter(old.lowEdgeHz, INFINITY) - old.lowEdgeHz));
        ASSERT_LE(std::fabs(band.highEdgeHz - old.highEdgeHz),
                  2 * (std::nextafter(old.highEdgeHz, INFINITY) - old.highEdgeHz));
      }
      char text[128], oldText[128];
      FormatStatusText(band.lowEdgeHz, band.highEdgeHz, text, sizeof text);
      FormatStatusText(old.lowEdgeHz, old.highEdgeHz, oldText, sizeof oldText);
      ASSERT_STREQ(text, oldText) << "knob " << knob << ", top " << range.topHz;
    }
  }
  RecordProperty("differing_edges", static_cast<int>(differingEdges));
}

TEST(PassBand, TheCurveIsContinuousAtTheCentre) {
  const float below = std::nextafter(0.5f, 0.0f), above = std::nextafter(0.5f, 1.0f);
  EXPECT_NEAR(Orva::PassBandFor(below, Orva::NormalFrequencyRange).highEdgeHz, 20000.0, 0.01);
  EXPECT_EQ(Orva::PassBandFor(below, Orva::NormalFrequencyRange).lowEdgeHz, 20.0);
  EXPECT_EQ(Orva::PassBandFor(above, Orva::NormalFrequencyRange).lowEdgeHz, 20.0);
  // The high-pass cutoff stays low for long: 1000 Hz only near 0.7387.
  EXPECT_LT(Orva::PassBandFor(0.738f, Orva::NormalFrequencyRange).lowEdgeHz, 1000.0);
  EXPECT_GT(Orva::PassBandFor(0.7395f, Orva::NormalFrequencyRange).lowEdgeHz, 1000.0);
}

// Values the host's slider does not send stay inside the range: below 0 acts
// as 0, above 1 as 1, NaN as the centre.
TEST(PassBand, KnobValuesOutsideTheSliderStayInTheRange) {
  const float inf = std::numeric_limits<float>::infinity();
  struct Case {
    float knob;
    float actsAs;
  };
  const Case cases[] = {{-1.0f, 0.0f},
                        {-1e30f, 0.0f},
                        {-inf, 0.0f},
                        {2.0f, 1.0f},
                        {1e30f, 1.0f},
                        {inf, 1.0f},
                        {std::numeric_limits<float>::quiet_NaN(), 0.5f},
                        {std::numeric_limits<float>::denorm_min(), 0.0f}};
  for (const Orva::FrequencyRange& range :
       {Orva::NormalFrequencyRange, Orva::ExtendedFrequencyRange}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << "knob " << c.knob << ", top " << range.topHz);
      const Orva::PassBand band = Orva::PassBandFor(c.knob, range);
      const Orva::PassBand expected = Orva::PassBandFor(c.actsAs, range);
      EXPECT_EQ(band.lowEdgeHz, expected.lowEdgeHz);
      EXPECT_EQ(band.highEdgeHz, expected.highEdgeHz);
      EXPECT_GE(band.lowEdgeHz, range.bottomHz);
      EXPECT_LE(band.highEdgeHz, range.topHz);
    }
  }
}

}  // namespace
