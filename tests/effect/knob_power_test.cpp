// SPDX-License-Identifier: MIT
#include "effect/knob_power.h"

#include <gtest/gtest.h>
#include <xmmintrin.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

namespace {

using Orva::KnobPower::Power;

constexpr double E = 2.718281828459045;             // the low-pass exponent
constexpr double OneAndAHalfE = 4.077422742688568;  // the high-pass exponent

// Error in units in the last place of the exact value's binade (of the
// subnormal spacing below 2^-1022), against a long-double reference.
double UlpError(double got, long double exact) {
  int exponent = 0;
  (void)frexpl(exact, &exponent);  // exact = m 2^exponent, m in [0.5, 1)
  const long double ulp = ldexpl(1.0L, std::max(exponent - 53, -1074));
  return static_cast<double>(fabsl(static_cast<long double>(got) - exact) / ulp);
}

double FloatFromBits(uint32_t bits) {
  float f = 0.0f;
  std::memcpy(&f, &bits, sizeof f);
  return static_cast<double>(f);
}

// The bases the knob produces (floats of (0, 1)), and doubles of (0, 1)
// beyond them: uniform, spread over every binade, just below 1.
std::vector<double> Bases() {
  std::vector<double> bases;
  for (uint32_t bits = 1; bits < 0x3F800000u; bits += 8009) {
    bases.push_back(FloatFromBits(bits));
  }
  std::mt19937_64 random(23);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  std::uniform_real_distribution<double> binade(-1000.0, 0.0);
  for (int i = 0; i < 50'000; ++i) {
    bases.push_back(unit(random));
    bases.push_back(std::exp2(binade(random)));
  }
  double below = 1.0;
  for (int i = 0; i < 1000; ++i) {
    below = std::nextafter(below, 0.0);
    bases.push_back(below);
  }
  return bases;
}

// Within half an ulp and a tiny bit (the kernels carry about 10 bits more
// than a double) wherever the power is a normal double, and within 1 ulp
// where it is subnormal.
TEST(KnobPower, NearlyCorrectlyRoundedForEveryKindOfBase) {
  const std::vector<double> bases = Bases();
  for (const double exponent : {E, OneAndAHalfE, 1.0, 2.0, 0.5, 8.0}) {
    double worst = 0.0, worstSubnormal = 0.0, worstAt = 0.0;
    for (const double x : bases) {
      const long double exact = powl(static_cast<long double>(x), exponent);
      const double error = UlpError(Power(x, exponent), exact);
      if (exact < 0x1p-1022L) {
        worstSubnormal = std::max(worstSubnormal, error);
      } else if (error > worst) {
        worst = error;
        worstAt = x;
      }
    }
    EXPECT_LT(worst, 0.502) << "exponent " << exponent << ", base " << worstAt;
    EXPECT_LT(worstSubnormal, 1.0) << "exponent " << exponent;
  }
}

// Where the power is itself a double, that double comes out exactly.
TEST(KnobPower, ExactWhereThePowerIsADouble) {
  for (const double x : Bases()) {
    ASSERT_EQ(Power(x, 1.0), x);
    if (static_cast<double>(static_cast<float>(x)) == x) {
      ASSERT_EQ(Power(x, 2.0), x * x) << x;  // exact for a float
    }
  }
  for (const double x : {0x1p-1074, 0x1.8p-1060, 0x1.fffffffffffffp-1023}) {
    EXPECT_EQ(Power(x, 1.0), x) << "subnormal " << x;
  }
  EXPECT_EQ(Power(0.5, 8.0), 0x1p-8);
  EXPECT_EQ(Power(0x1p-100, 0.5), 0x1p-50);
}

TEST(KnobPower, BasesAndExponentsOutsideTheRangeGiveValuesInZeroToOne) {
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    double x, expected;
  };
  const Case bases[] = {{0.0, 0.0}, {-0.0, 0.0}, {-0.5, 0.0}, {-inf, 0.0},
                        {nan, 0.0}, {1.0, 1.0},  {1.5, 1.0},  {inf, 1.0}};
  for (const Case& c : bases) {
    EXPECT_EQ(Power(c.x, E), c.expected) << c.x;
  }
  EXPECT_EQ(Power(0x1p-600, 8.0), 0.0);  // 2^-4800
  for (const double exponent : {nan, inf, -inf, 0.0, -2.0, 9.0, 1e300, -1e300, 1e-300}) {
    for (const double x : {0x1p-1074, 1e-300, 0.001, 0.5, 0.999}) {
      const double got = Power(x, exponent);
      EXPECT_TRUE(got >= 0.0 && got <= 1.0) << x << "^" << exponent << " gives " << got;
    }
  }
}

// The tables against long double: the high parts are the values rounded to
// double, and the pairs hold them to within long double's own precision
// (2^-62 with the rounding of the sum).
TEST(KnobPower, TheTablesHoldTheirValues) {
  using namespace Orva::KnobPower::Detail;
  for (int j = 0; j <= 16; ++j) {
    const long double exact = logl(1.0L + j / 16.0L);
    const DoubleDouble& entry = LogOfSixteenths[j];
    EXPECT_EQ(entry.hi, static_cast<double>(exact)) << "log(1 + " << j << "/16)";
    EXPECT_LE(fabsl(static_cast<long double>(entry.hi) + entry.lo - exact), 0x1p-62L * exact)
        << "log(1 + " << j << "/16)";
  }
  for (int j = 0; j < 16; ++j) {
    const long double exact = exp2l(j / 16.0L);
    const DoubleDouble& entry = PowersOfTwoSixteenths[j];
    EXPECT_EQ(entry.hi, static_cast<double>(exact)) << "2^(" << j << "/16)";
    EXPECT_LE(fabsl(static_cast<long double>(entry.hi) + entry.lo - exact), 0x1p-62L * exact)
        << "2^(" << j << "/16)";
  }
  const long double ln2 = logl(2.0L);
  EXPECT_LE(fabsl(static_cast<long double>(Ln2High) + Ln2Low - ln2), 0x1p-64L);
  EXPECT_LE(fabsl(static_cast<long double>(SixteenthLn2High) + SixteenthLn2Low - ln2 / 16),
            0x1p-68L);
  // The high parts are short enough for their products to be exact.
  EXPECT_EQ(std::bit_cast<uint64_t>(Ln2High) & 0x7FFu, 0u);             // times any exponent
  EXPECT_EQ(std::bit_cast<uint64_t>(SixteenthLn2High) & 0x7FFFFu, 0u);  // times |n| < 2^19
}

// The bases are made beforehand: with denormals-are-zero on, converting a
// subnormal float knob to double would already give 0.
uint64_t HashOfPowers(const std::vector<double>& bases) {
  uint64_t hash = 0xCBF29CE484222325ull;
  for (const double x : bases) {
    for (const double exponent : {E, OneAndAHalfE}) {
      hash = (hash ^ std::bit_cast<uint64_t>(Power(x, exponent))) * 0x100000001B3ull;
      hash ^= hash >> 29;
    }
  }
  return hash;
}

void SetX87ControlWord(uint16_t word) {
#if defined(__x86_64__)
  __asm__ volatile("fldcw %0" : : "m"(word));
#else
  (void)word;
#endif
}

// The knob's powers do not follow the thread's x87 control word (24-bit,
// 53-bit and 64-bit precision) nor flush-to-zero and denormals-are-zero:
// the arithmetic is SSE2 and meets no subnormal number on the way.
TEST(KnobPower, TheSameBitsWhateverTheThreadsFloatingPointSettings) {
  std::vector<double> bases;
  for (uint32_t bits = 1; bits < 0x3F800000u; bits += 4099) {
    bases.push_back(FloatFromBits(bits));
  }
  const uint64_t reference = HashOfPowers(bases);
  for (const uint16_t word : {uint16_t{0x007F}, uint16_t{0x027F}, uint16_t{0x037F}}) {
    SetX87ControlWord(word);
    EXPECT_EQ(HashOfPowers(bases), reference) << "x87 control word " << word;
  }
  SetX87ControlWord(0x037F);
  const unsigned mxcsr = _mm_getcsr();
  _mm_setcsr(mxcsr | 0x8040u);  // flush-to-zero, denormals-are-zero
  const uint64_t flushed = HashOfPowers(bases);
  _mm_setcsr(mxcsr);
  EXPECT_EQ(flushed, reference);
}

}  // namespace
