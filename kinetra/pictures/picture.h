// Pictures for slides: what a picture file becomes on its way to a slide,
// and the options that say how. The steps are apart: picture_file.h reads a
// file (one reader a format, picture_format.h) and fits it to the screen
// (fitting.h); palette.h gives it its palette; png.h writes indexed PNG files.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <vector>

#include "kinetra/bytes.h"
#include "platform/vga.h"

namespace kinetra {

using Palette6 = std::array<uint8_t, 768>;  // 256 x (red, green, blue), each 0..63
using Rgb = std::array<uint8_t, 3>;         // 8 bits a component

// How a picture of another size than 320 x 200 comes to the screen. A
// picture of exactly 320 x 200 is VGA art, taken pixel for pixel in every
// mode. The monitor shows the 320 x 200 screen as 4:3, so a screen pixel is
// 5 wide to 6 high; a picture file's pixels are square.
enum class ScaleMode {
  None,     // a picture of another size is refused
  Fit,      // scaled to fit, its shape kept as the viewer sees it, the bars
            // in the background colour
  Stretch,  // scaled to 320 x 200, filling the screen whatever its shape
  Crop,     // scaled to fill the screen, its shape kept as the viewer sees it,
            // the overflow cut equally on both sides
};

struct PictureOptions {
  ScaleMode Scale = ScaleMode::Fit;
  // Laid under the picture's transparent pixels and in fit's bars.
  Rgb Background = {0, 0, 0};
  // Palette entry 0 is made black: the change between slides goes through a
  // frame of entry 0, which should show black.
  bool BlackEntry0 = true;
  // A picture quantised to 256 colours is dithered (error diffusion); off,
  // every pixel takes its nearest palette colour, which keeps flat areas and
  // hard edges clean but bands gradients.
  bool Dither = true;
};

// A picture as a slide holds it: 320 x 200 palette indices and the 6-bit
// VGA palette.
struct SlidePicture {
  Bytes Pixels = Bytes(PictureSize, 0);  // 320 x 200 palette indices
  Palette6 Palette{};
};

// A picture read and fitted to the screen, before it takes its palette:
// 320 x 200 palette indices with their 8-bit colours, or 320 x 200 RGB.
struct ScreenPicture {
  bool Indexed = false;
  std::vector<uint8_t> Data;  // 64000 indices, or 192000 RGB bytes
  std::vector<Rgb> Colours;   // indexed only; missing entries are black
  // Some of the picture's pixels were transparent, and show the background.
  bool Transparent = false;
};

// 8-bit colour component to the DAC's 6 bits, rounded to nearest, and back.
// To6Bit(To8Bit(c)) == c for every c in 0..63.
inline uint8_t To6Bit(uint8_t component8) {
  return static_cast<uint8_t>((component8 * 63 + 127) / 255);
}
inline uint8_t To8Bit(uint8_t component6) {
  return WidenDacComponent(std::min<uint8_t>(component6, 63));
}

}  // namespace kinetra
