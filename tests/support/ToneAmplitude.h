#pragma once
// The amplitude of one frequency in a recording (the Goertzel filter), to tell which of several
// test tones a recording holds and at what level.

#include <algorithm>
#include <cmath>
#include <cstddef>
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

// ToneAmplitude of each tenth of a second of samples.
inline std::vector<double> ToneLevels(const std::vector<double> &samples, double frequency, int rate) {
  const size_t segment = static_cast<size_t>(rate / 10);
  std::vector<double> levels;
  for (size_t at = 0; at + segment <= samples.size(); at += segment)
    levels.push_back(ToneAmplitude({samples.begin() + static_cast<std::ptrdiff_t>(at),
                                    samples.begin() + static_cast<std::ptrdiff_t>(at + segment)},
                                   frequency, rate));
  return levels;
}

// The median of ToneLevels: a tone whose clock was corrected while recording (a sample dropped or
// repeated, a rate off by a fraction of a hertz) keeps its level, where one filter over the whole
// second would see its phase jumps as a loss.
inline double ToneLevel(const std::vector<double> &samples, double frequency, int rate) {
  std::vector<double> levels = ToneLevels(samples, frequency, rate);
  if (levels.empty()) return 0;
  std::nth_element(levels.begin(), levels.begin() + static_cast<std::ptrdiff_t>(levels.size() / 2), levels.end());
  return levels[levels.size() / 2];
}

}  // namespace lumo::test
