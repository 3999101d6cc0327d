// SPDX-License-Identifier: MIT
// One biquad's coefficients, normalised by a0, and what a listener hears of
// them: the magnitude response.
#pragma once

#include <cmath>
#include <complex>

namespace Dsp {

struct BiquadCoefficients {
  double a0 = 1.0;  // kept for reference; the recursion uses the ratios below
  double a1 = 0.0;  // a1 / a0
  double a2 = 0.0;  // a2 / a0
  double b0 = 0.0;  // b0 / a0
  double b1 = 0.0;  // b1 / a0
  double b2 = 0.0;  // b2 / a0

  // Builds the set from the raw cookbook values, dividing by a0.
  static BiquadCoefficients Normalised(double a0, double a1, double a2, double b0, double b1,
                                       double b2) noexcept {
    BiquadCoefficients c;
    c.a0 = a0;
    c.a1 = a1 / a0;
    c.a2 = a2 / a0;
    c.b0 = b0 / a0;
    c.b1 = b1 / a0;
    c.b2 = b2 / a0;
    return c;
  }

  // |H(e^jw)| at `frequencyHz` for a filter running at `sampleRate`.
  double Magnitude(double frequencyHz, double sampleRate) const {
    const double w = 6.283185307179586 * frequencyHz / sampleRate;
    const std::complex<double> z1 = std::polar(1.0, -w);  // z^-1
    const std::complex<double> z2 = z1 * z1;              // z^-2
    const std::complex<double> num = b0 + b1 * z1 + b2 * z2;
    const std::complex<double> den = 1.0 + a1 * z1 + a2 * z2;
    return std::abs(num / den);
  }

  double MagnitudeDb(double frequencyHz, double sampleRate) const {
    return 20.0 * std::log10(Magnitude(frequencyHz, sampleRate));
  }

  bool operator==(const BiquadCoefficients&) const = default;
};

}  // namespace Dsp
