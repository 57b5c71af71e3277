// Test-side tones and their measurement: the frequency from zero crossings
// and the level as RMS, for decoders whose output is checked by ear's
// measure rather than sample by sample.
#pragma once

#include <cmath>
#include <cstdint>
#include <vector>

// A sine of `hz` at `level` on every channel (channel c at (c + 1) × hz).
inline std::vector<int16_t> MakeTone(int frames, int channels, double hz, int rate, double level) {
  std::vector<int16_t> s;
  s.reserve(static_cast<size_t>(frames) * channels);
  for (int i = 0; i < frames; i++) {
    for (int c = 0; c < channels; c++) s.push_back(static_cast<int16_t>(level * std::sin(2 * M_PI * hz * (c + 1) * i / rate)));
  }
  return s;
}

// Channel `channel` of interleaved samples, frames [first, first + count).
inline std::vector<double> ChannelOf(const std::vector<int16_t>& s, int channels, int channel, size_t first, size_t count) {
  std::vector<double> out;
  for (size_t i = first; i < first + count && (i * channels + channel) < s.size(); i++) {
    out.push_back(s[i * channels + channel]);
  }
  return out;
}

// Rising zero crossings per second.
inline double MeasureFrequency(const std::vector<double>& x, int rate) {
  int rising = 0;
  for (size_t i = 1; i < x.size(); i++) rising += x[i - 1] < 0 && x[i] >= 0;
  return rising * static_cast<double>(rate) / static_cast<double>(x.size());
}

inline double MeasureRms(const std::vector<double>& x) {
  double sum = 0;
  for (double v : x) sum += v * v;
  return x.empty() ? 0 : std::sqrt(sum / x.size());
}
