/*
 * Pictures and colour ramps are computed from plain formulas. Each picture function gives Draw a
 * formula for one pixel, scaled to land in 1..255. EscapeTime and EscapeBand are the two halves of
 * a fractal pixel, joined by EscapePicture.
 */
#include "kinetra/sample/drawing.h"

#include <algorithm>
#include <cmath>

namespace kinetra {

uint8_t Clamp8(double value) { return static_cast<uint8_t>(std::clamp(value, 0.0, 255.0) + 0.5); }

Rgb Mix(Rgb a, Rgb b, double t) {
  return {Clamp8(a[0] + (b[0] - a[0]) * t), Clamp8(a[1] + (b[1] - a[1]) * t),
          Clamp8(a[2] + (b[2] - a[2]) * t)};
}

void Gradient(Palette8& palette, int first, int last, const std::vector<Rgb>& stops) {
  for (int i = first; i <= last; ++i) {
    // Needs at least two stops, or size() - 2 wraps. With three stops over 0..10, entry 10 has t =
    // 2 and k held to 1, which mixes fully to the last stop.
    const double t = double(i - first) / std::max(1, last - first) * (stops.size() - 1);
    const size_t k = std::min(static_cast<size_t>(t), stops.size() - 2);
    palette[i] = Mix(stops[k], stops[k + 1], t - k);
  }
}

Indices Plasma(double phase) {
  return Draw([phase](int x, int y) {
    const double v =
        std::sin(x / 16.0 + phase) + std::sin((y / 8.0 + phase) / 2.0) +
        std::sin((x + y + phase * 30) / 16.0) +
        std::sin(std::hypot(x - 160.0 - 40 * std::cos(phase), y - 100.0 - 30 * std::sin(phase)) /
                 8.0);
    // The sum lies in -4..4 and is stretched to 0..508, then folded, so the palette is run through
    // twice.
    return static_cast<uint8_t>(1 + std::fmod((v + 4) / 8 * 254 * 2, 254.999));
  });
}

Indices Rings() {
  return Draw([](int x, int y) {
    const double a = std::hypot(x - 110.0, y - 90.0);
    const double b = std::hypot(x - 215.0, y - 115.0);
    const double v = (std::cos(a / 3.0) + std::cos(b / 3.0)) / 4 + 0.5;  // 0..1
    return static_cast<uint8_t>(1 + v * 254);
  });
}

double EscapeTime(std::complex<double> z, std::complex<double> c, int limit) {
  for (int i = 0; i < limit; ++i) {
    z = z * z + c;
    const double r = std::norm(z);
    // norm is the squared distance, hence 256 for radius 16.
    if (r > 256) return i + 1 - std::log2(std::log2(r) / 2);
  }
  return limit;
}

uint8_t EscapeBand(double iterations) {
  return static_cast<uint8_t>(1 + std::fmod(std::sqrt(iterations) * 24.0, 254.999));
}

}  // namespace kinetra
