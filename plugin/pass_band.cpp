#include "pass_band.h"

#include <cmath>

#include "x87_control.h"

namespace {

constexpr double LowPassExponent = 2.718281828459045;   // e
constexpr double HighPassExponent = 4.077422742688568;  // 1.5 e

// x^exponent limited to [0, 1]. A base of 0 or less (a knob below 0) gives 0;
// pow would answer NaN for a negative base, or +inf for -inf.
double Curve(double x, double exponent) {
  if (!(x > 0.0)) {
    return 0.0;
  }
  double d = 0.0;
  {
    [[maybe_unused]] const X87DefaultControl standardPrecision;
    d = std::pow(x, exponent);
  }
  return d > 1.0 ? 1.0 : d;
}

double Edge(const FrequencyRange& range, double d) {
  return (range.topHz - range.bottomHz) * d + range.bottomHz;
}

}  // namespace

PassBand PassBandFor(float knob, const FrequencyRange& range) {
  const double c = static_cast<double>(knob);
  if (knob < 0.5f) {
    return {range.bottomHz, Edge(range, Curve(c + c, LowPassExponent))};
  }
  if (knob > 0.5f) {
    return {Edge(range, Curve((c + c) - 1.0, HighPassExponent)), range.topHz};
  }
  return {range.bottomHz, range.topHz};  // the centre, and NaN
}
