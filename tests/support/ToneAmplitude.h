#pragma once
// The amplitude of one frequency in a recording (the Goertzel filter), to tell which of several
// test tones a recording holds and at what level.

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

namespace lumo::test {

// samples in -1..1 at rate; a sine of amplitude a at exactly frequency gives a.
inline double ToneAmplitude(const std::vector<double> &samples, double frequency, int rate) {
  if (samples.empty()) return 0;
  const double coefficient = 2 * std::cos(2 * std::numbers::pi * frequency / rate);
  double s1 = 0, s2 = 0;
  for (double x : samples) {
    const double s = x + coefficient * s1 - s2;
    s2 = s1;
    s1 = s;
  }
  const double power = s1 * s1 + s2 * s2 - coefficient * s1 * s2;
  return 2 * std::sqrt(std::max(power, 0.0)) / static_cast<double>(samples.size());
}

}  // namespace lumo::test
