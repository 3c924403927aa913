// Pictures computed here rather than read: the sample show's and the demo
// show's. Each is 320 x 200 palette indices; index 0 is left to black, so
// the pictures draw with indices 1..255 (0 only where black is meant).
#pragma once

#include <array>
#include <complex>
#include <cstdint>
#include <vector>

#include "kinetra/pictures/picture.h"  // Rgb
#include "platform/vga.h"

namespace kinetra {

constexpr int kDrawWidth = ScreenColumns;
constexpr int kDrawHeight = ScreenRows;

using Indices = std::vector<uint8_t>;  // kDrawWidth * kDrawHeight palette indices
using Palette8 = std::array<Rgb, 256>;

// A picture whose pixel (x, y) is pixel(x, y).
template <typename Pixel>
Indices Draw(Pixel pixel) {
  Indices picture(static_cast<size_t>(kDrawWidth) * kDrawHeight);
  for (int y = 0; y < kDrawHeight; ++y) {
    for (int x = 0; x < kDrawWidth; ++x) picture[y * kDrawWidth + x] = pixel(x, y);
  }
  return picture;
}

// A component rounded and held to 0..255.
uint8_t Clamp8(double value);
// The colour t of the way from a to b.
Rgb Mix(Rgb a, Rgb b, double t);
// Entries first..last run through the colour stops evenly.
void Gradient(Palette8& palette, int first, int last, const std::vector<Rgb>& stops);

// Four sine waves summed, one of them round a centre that moves with the
// phase: two phases of one palette make an animation.
Indices Plasma(double phase);
// Two sets of rings round two centres, interfering.
Indices Rings();
// Iterations until z -> z * z + c leaves the circle of radius 16, with a
// fraction that smooths the bands; `limit` when it never does.
double EscapeTime(std::complex<double> z, std::complex<double> c, int limit);
// A band of 1..255 for an escape time, by its square root.
uint8_t EscapeBand(double iterations);
// Index 0 where `iterations(x, y)` reaches `limit`, else its band.
template <typename Iterations>
Indices EscapePicture(Iterations iterations, int limit) {
  return Draw([&](int x, int y) -> uint8_t {
    const double n = iterations(x, y);
    return n >= limit ? 0 : EscapeBand(n);
  });
}

}  // namespace kinetra
