// SPDX-License-Identifier: MIT
// The frequency knob's power x^e, in the plug-in's own double arithmetic, so
// that the knob gives the same band edges, to the bit, on every target and in
// every thread.
//
// The C run-times' pow differ in the last bits (MinGW-w64's runs on the x87
// unit and follows the calling thread's x87 control word; glibc's rounds
// otherwise), and the DLL and the native library got different edges from
// them. This one uses SSE2 double operations only, in a fixed order (the
// build pins -ffp-contract=off), so neither the x87 control word nor the C
// run-time comes into it. Every intermediate value stays a normal double for
// the bases the knob produces (x >= 2^-148), so flush-to-zero and
// denormals-are-zero change nothing there either. Round to nearest is
// assumed, as everywhere in the plug-in's arithmetic.
//
// Method: x^e = exp(e log x), with log x carried as a double-double.
//  - log: x = 2^k m, m in [1, 2); c = 1 + j/16 is the nearest sixteenth to m,
//    r = (m - c)/c (|r| <= 1/32) as a double-double, and
//    log x = k log 2 + log c + log1p(r): log 2 in two parts (k times the
//    first is exact), log c from a double-double table, and log1p(r) from
//    its Taylor series to r^12, the first two terms exact.
//  - y = e log x as a double-double (Dekker's exact product).
//  - exp: y = (16 a + j) log2/16 + t, |t| <= log2/32, with log2/16 in two
//    parts; exp(y) = 2^a 2^(j/16) (1 + expm1(t)), 2^(j/16) from a
//    double-double table and expm1(t) from its Taylor series to t^8, the
//    first two terms exact.
// Error: y is carried to about 2^-63 absolutely and exp to about 2^-64
// relatively before the final rounding, so the result is within 0.502 ulp of
// the exact power. Measured for the knob's two exponents over every float
// base in (0, 1) against a quad-precision reference: at most 0.50012 ulp, and
// about 1 result in 200,000 not the nearest double (glibc's pow: 0.5093 ulp,
// 1 in 1,200). knob_power_test.cpp holds the bound against long double.
#pragma once

#include <bit>
#include <cstdint>

namespace Orva::KnobPower {

namespace Detail {

struct DoubleDouble {
  double hi;
  double lo;
};

// a + b = s + error exactly (Knuth), whatever their sizes.
inline DoubleDouble TwoSum(double a, double b) noexcept {
  const double s = a + b;
  const double bVirtual = s - a;
  const double aVirtual = s - bVirtual;
  return {s, (a - aVirtual) + (b - bVirtual)};
}

// a * b = p + error exactly (Dekker), for |a|, |b| far from overflow.
inline DoubleDouble TwoProduct(double a, double b) noexcept {
  constexpr double Splitter = 134217729.0;  // 2^27 + 1
  const double ca = Splitter * a;
  const double aHigh = ca - (ca - a);
  const double aLow = a - aHigh;
  const double cb = Splitter * b;
  const double bHigh = cb - (cb - b);
  const double bLow = b - bHigh;
  const double p = a * b;
  return {p, ((aHigh * bHigh - p) + aHigh * bLow + aLow * bHigh) + aLow * bLow};
}

inline double FromBits(uint64_t bits) noexcept { return std::bit_cast<double>(bits); }

// 2^n for -1022 <= n <= 1023.
inline double PowerOfTwo(int32_t n) noexcept {
  return FromBits(static_cast<uint64_t>(n + 1023) << 52);
}

// log 2 = Ln2High + Ln2Low; Ln2High has 42 significant bits, so k * Ln2High
// is exact for every exponent k of a double.
inline constexpr double Ln2High = 0x1.62e42fefa3800p-1;
inline constexpr double Ln2Low = 0x1.ef35793c76730p-45;

// log(1 + j/16) for j = 0..16, as high and low parts.
inline constexpr DoubleDouble LogOfSixteenths[17] = {
    {0x0.0p+0, 0x0.0p+0},
    {0x1.f0a30c01162a6p-5, 0x1.85f325c5bbacdp-59},
    {0x1.e27076e2af2e6p-4, -0x1.61578001e0162p-60},
    {0x1.5ff3070a793d4p-3, -0x1.bc60efafc6f6ep-58},
    {0x1.c8ff7c79a9a22p-3, -0x1.4f689f8434012p-57},
    {0x1.1675cababa60ep-2, 0x1.ce63eab883717p-61},
    {0x1.4618bc21c5ec2p-2, 0x1.f42decdeccf1dp-56},
    {0x1.739d7f6bbd007p-2, -0x1.8c76ceb014b04p-56},
    {0x1.9f323ecbf984cp-2, -0x1.a92e513217f5cp-59},
    {0x1.c8ff7c79a9a22p-2, -0x1.4f689f8434012p-56},
    {0x1.f128f5faf06edp-2, -0x1.328df13bb38c3p-56},
    {0x1.0be72e4252a83p-1, -0x1.259da11330801p-55},
    {0x1.1e85f5e7040d0p-1, 0x1.ef62cd2f9f1e3p-56},
    {0x1.307d7334f10bep-1, 0x1.fb590a1f566dap-57},
    {0x1.41d8fe84672aep-1, 0x1.9192f30bd1806p-55},
    {0x1.52a2d265bc5abp-1, -0x1.1883750ea4d0ap-57},
    {0x1.62e42fefa39efp-1, 0x1.abc9e3b39803fp-56},
};

// 2^(j/16) for j = 0..15, as high and low parts.
inline constexpr DoubleDouble PowersOfTwoSixteenths[16] = {
    {0x1.0000000000000p+0, 0x0.0p+0},
    {0x1.0b5586cf9890fp+0, 0x1.8a62e4adc610bp-54},
    {0x1.172b83c7d517bp+0, -0x1.19041b9d78a76p-55},
    {0x1.2387a6e756238p+0, 0x1.9b07eb6c70573p-54},
    {0x1.306fe0a31b715p+0, 0x1.6f46ad23182e4p-55},
    {0x1.3dea64c123422p+0, 0x1.ada0911f09ebcp-55},
    {0x1.4bfdad5362a27p+0, 0x1.d4397afec42e2p-56},
    {0x1.5ab07dd485429p+0, 0x1.6324c054647adp-54},
    {0x1.6a09e667f3bcdp+0, -0x1.bdd3413b26456p-54},
    {0x1.7a11473eb0187p+0, -0x1.41577ee04992fp-55},
    {0x1.8ace5422aa0dbp+0, 0x1.6e9f156864b27p-54},
    {0x1.9c49182a3f090p+0, 0x1.c7c46b071f2bep-56},
    {0x1.ae89f995ad3adp+0, 0x1.7a1cd345dcc81p-54},
    {0x1.c199bdd85529cp+0, 0x1.11065895048ddp-55},
    {0x1.d5818dcfba487p+0, 0x1.2ed02d75b3707p-55},
    {0x1.ea4afa2a490dap+0, -0x1.e9c23179c2893p-54},
};

// log2/16 = SixteenthLn2High + SixteenthLn2Low; the high part has 34
// significant bits, so n * SixteenthLn2High is exact for |n| < 2^19.
inline constexpr double SixteenthLn2High = 0x1.62e42fef80000p-5;
inline constexpr double SixteenthLn2Low = 0x1.1cf79abc9e3b4p-40;
inline constexpr double SixteenOverLn2 = 0x1.71547652b82fep+4;
// Adding and subtracting 1.5 * 2^52 rounds a double to the nearest integer.
inline constexpr double RoundingShift = 6755399441055744.0;

// 1/3, 1/4, ..., 1/12: the series of log1p from its cubic term on.
inline constexpr double LogSeries[10] = {1.0 / 3, 1.0 / 4, 1.0 / 5,  1.0 / 6,  1.0 / 7,
                                         1.0 / 8, 1.0 / 9, 1.0 / 10, 1.0 / 11, 1.0 / 12};
// 1/3!, ..., 1/8!: the series of expm1 from its cubic term on.
inline constexpr double ExpSeries[6] = {1.0 / 6,   1.0 / 24,   1.0 / 120,
                                        1.0 / 720, 1.0 / 5040, 1.0 / 40320};

// Below this y, exp(y) is under half the smallest subnormal and rounds to 0.
inline constexpr double ExpUnderflow = -745.2;

// log x as a double-double, for 0 < x < 1 (x may be subnormal).
inline DoubleDouble Log(double x) noexcept {
  uint64_t bits = std::bit_cast<uint64_t>(x);
  int32_t k = static_cast<int32_t>(bits >> 52) - 1023;
  constexpr uint64_t Mantissa = (uint64_t{1} << 52) - 1;
  if (k == -1023) {  // subnormal: bring the leading one up to bit 52
    const int shift = std::countl_zero(bits) - 11;
    bits <<= shift;
    k = -1022 - shift;
  }
  const uint64_t mantissa = bits & Mantissa;
  const double m = FromBits(mantissa | (uint64_t{1023} << 52));  // [1, 2)
  // The nearest sixteenth, 0..16 (ties up; any choice near m would do).
  const auto j = static_cast<int32_t>((mantissa + (uint64_t{1} << 47)) >> 48);
  const double c = 1.0 + static_cast<double>(j) * 0.0625;
  // r = (m - c)/c: m - c is exact (both in [1, 2], |m - c| <= 1/32), and so
  // is the remainder u - rh * c of the rounded quotient.
  const double u = m - c;
  const double rh = u / c;
  const DoubleDouble back = TwoProduct(rh, c);
  const double rl = ((u - back.hi) - back.lo) / c;

  // log1p(rh + rl) = rh - rh^2/2 + rh^3 (1/3 - rh/4 + ... - rh^9/12)
  //                  + rl (1 - rh) + O(2^-68), rh^2 exact.
  const DoubleDouble square = TwoProduct(rh, rh);
  const DoubleDouble leading = TwoSum(rh, -0.5 * square.hi);
  double series = LogSeries[9];
  for (int i = 8; i >= 0; --i) {
    series = LogSeries[i] - rh * series;
  }
  const double tail = ((rl - rh * rl) - 0.5 * square.lo) + (square.hi * rh) * series;

  const double kd = static_cast<double>(k);
  const DoubleDouble& logC = LogOfSixteenths[j];
  const DoubleDouble big = TwoSum(kd * Ln2High, logC.hi);
  const DoubleDouble sum = TwoSum(big.hi, leading.hi);
  const double low = ((big.lo + sum.lo) + (kd * Ln2Low + logC.lo)) + (leading.lo + tail);
  return {sum.hi, low};
}

// exp(y.hi + y.lo) for ExpUnderflow <= y.hi <= 0, |y.lo| tiny beside y.hi.
inline double Exp(DoubleDouble y) noexcept {
  const double nd = (y.hi * SixteenOverLn2 + RoundingShift) - RoundingShift;
  const auto n = static_cast<int32_t>(nd);
  // y.hi - n * SixteenthLn2High is exact: the product is, and it lies within
  // a factor of two of y.hi whenever n is not 0.
  const double reduced = y.hi - nd * SixteenthLn2High;
  const DoubleDouble t = TwoSum(reduced, y.lo - nd * SixteenthLn2Low);

  // expm1(t.hi + t.lo) = th + th^2/2 + th^3 (1/3! + th/4! + ... + th^5/8!)
  //                     + tl (1 + th) + O(2^-68), th^2 exact.
  const double th = t.hi;
  const DoubleDouble square = TwoProduct(th, th);
  const DoubleDouble leading = TwoSum(th, 0.5 * square.hi);
  double series = ExpSeries[5];
  for (int i = 4; i >= 0; --i) {
    series = ExpSeries[i] + th * series;
  }
  const double tail = ((t.lo + th * t.lo) + 0.5 * square.lo) + (square.hi * th) * series;
  const double pl = leading.lo + tail;

  // 2^(j/16) (1 + p), the product's leading part exact.
  const DoubleDouble& table = PowersOfTwoSixteenths[n & 15];
  const DoubleDouble product = TwoProduct(table.hi, leading.hi);
  const DoubleDouble sum = TwoSum(table.hi, product.hi);
  const double low = product.lo + ((table.hi * pl + table.lo) + table.lo * leading.hi);
  const double mantissa = sum.hi + (sum.lo + low);

  const int32_t a = n >> 4;  // floor(n / 16)
  if (a >= -1022) {
    return mantissa * PowerOfTwo(a);
  }
  // A subnormal result, rounded once more in the last multiplication.
  return (mantissa * PowerOfTwo(a + 1000)) * PowerOfTwo(-1000);
}

}  // namespace Detail

// x^exponent, held to [0, 1]: a base of 0 or less (and NaN) gives 0, a base
// of 1 or more gives 1. For exponents in (0, 8] the result is within 0.502
// ulp of the exact power wherever that is a normal double, and within 1 ulp
// where it is subnormal. Any other exponent still gives a value in [0, 1].
inline double Power(double x, double exponent) noexcept {
  if (!(x > 0.0)) {
    return 0.0;
  }
  if (!(x < 1.0)) {
    return 1.0;
  }
  const Detail::DoubleDouble logX = Detail::Log(x);
  const Detail::DoubleDouble product = Detail::TwoProduct(exponent, logX.hi);
  const Detail::DoubleDouble y = Detail::TwoSum(product.hi, product.lo + exponent * logX.lo);
  if (!(y.hi >= Detail::ExpUnderflow)) {
    return 0.0;
  }
  if (!(y.hi <= 0.0)) {
    return 1.0;
  }
  const double power = Detail::Exp(y);
  return power > 1.0 ? 1.0 : power;
}

}  // namespace Orva::KnobPower
