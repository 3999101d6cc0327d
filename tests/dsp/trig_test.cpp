// SPDX-License-Identifier: MIT
#include "dsp/trig.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <random>

#include "dsp/trig_sse2.h"

namespace {

using Dsp::Trig::SinCos;

// Error in units in the last place against a long-double reference.
double UlpError(double got, long double exact) {
  // The unit is the gap from the rounded result to the next larger double, 2^-52 at 1.0, so an
  // error of 1.1e-16 there counts as about 0.5. The difference is taken in long double to keep the
  // part of the exact value that a double would drop.
  const double rounded = static_cast<double>(exact);
  const double ulp = std::nextafter(std::fabs(rounded), INFINITY) - std::fabs(rounded);
  return static_cast<double>(std::fabs(static_cast<long double>(got) - exact)) / ulp;
}

// Every w0 a design can meet lies in (0, pi); tiny ones come from 4 Hz at
// high rates.
TEST(Trig, AccurateToWithinOneUlpOverTheDesignRange) {
  std::mt19937_64 random(11);
  std::uniform_real_distribution<double> angle(0.0, 3.141592653589793);
  double worstSin = 0, worstCos = 0;
  for (int i = 0; i < 2'000'000; ++i) {
    double x = angle(random);
    // Every fourth angle falls below about 3.2e-4. A cutoff of 4 Hz at 192000 Hz gives w0 of about
    // 1.3e-4, which lies in that range.
    if (i % 4 == 0) x *= 1e-4;
    const auto r = SinCos(x);
    worstSin = std::max(worstSin, UlpError(r.sine, sinl(static_cast<long double>(x))));
    worstCos = std::max(worstCos, UlpError(r.cosine, cosl(static_cast<long double>(x))));
  }
  EXPECT_LT(worstSin, 1.0);
  EXPECT_LT(worstCos, 1.0);
}

TEST(Trig, SpecialPointsAndOtherArguments) {
  struct Case {
    double x, sine, cosine;
  };
  // The doubles nearest pi/2 and pi miss them slightly, so the cosine and the sine there are tiny
  // but not zero.
  const Case cases[] = {{0.0, 0.0, 1.0},
                        {1.5707963267948966, 1.0, 6.123233995736766e-17},
                        {3.141592653589793, 1.2246467991473532e-16, -1.0},
                        {-0.5, -0.479425538604203, 0.8775825618903728},
                        {1e-300, 1e-300, 1.0}};
  for (const Case& c : cases) {
    const auto r = SinCos(c.x);
    EXPECT_NEAR(r.sine, c.sine, 1e-16) << c.x;
    EXPECT_NEAR(r.cosine, c.cosine, 1e-16) << c.x;
  }
  // Outside the reduced range the C library answers; non-finite stays NaN.
  EXPECT_EQ(SinCos(100.0).sine, std::sin(100.0));
  EXPECT_TRUE(std::isnan(SinCos(std::numeric_limits<double>::infinity()).sine));
  EXPECT_TRUE(std::isnan(SinCos(std::nan("")).cosine));
}

TEST(Trig, TheTwoLaneFormGivesTheScalarBits) {
  std::mt19937_64 random(12);
  std::uniform_real_distribution<double> angle(-9.0, 9.0);  // past the fast range too
  for (int i = 0; i < 1'000'000; ++i) {
    // Every third pair sets a beside a value 100000 times smaller, and other pairs can fall on
    // both sides of the fast range, so each lane must get its own right answer whatever the other
    // holds.
    const double a = angle(random), b = i % 3 == 0 ? a * 1e-5 : angle(random);
    __m128d sine, cosine;
    // _mm_set_pd takes the high lane first, so a lands in lane 0 and b in lane 1.
    Dsp::Trig::SinCos2(_mm_set_pd(b, a), sine, cosine);
    const auto sa = SinCos(a), sb = SinCos(b);
    double lanes[4];
    _mm_storeu_pd(lanes, sine);
    _mm_storeu_pd(lanes + 2, cosine);
    // Comparing bits also tells -0.0 from 0.0, which == would not.
    ASSERT_EQ(std::bit_cast<uint64_t>(lanes[0]), std::bit_cast<uint64_t>(sa.sine)) << a;
    ASSERT_EQ(std::bit_cast<uint64_t>(lanes[2]), std::bit_cast<uint64_t>(sa.cosine)) << a;
    ASSERT_EQ(std::bit_cast<uint64_t>(lanes[1]), std::bit_cast<uint64_t>(sb.sine)) << b;
    ASSERT_EQ(std::bit_cast<uint64_t>(lanes[3]), std::bit_cast<uint64_t>(sb.cosine)) << b;
  }
}

}  // namespace
