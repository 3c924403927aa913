/*
 * Turns a shown picture into palette indices at the export's size: DotsOf finds the screen's own
 * dots and ScaleDots resizes them, together in ScalePicture or apart in the GIF encoder, which
 * compares dots in between.
 */
#include "kinetra/export/picture_encoder.h"

#include <algorithm>
#include <string>
#include <vector>

namespace kinetra {

std::string FrameCount(uint64_t frames) {
  return std::to_string(frames) + (frames == 1 ? " frame" : " frames");
}

uint64_t FrameRate::MomentNanos(uint64_t frame) const {
  // 128 bits, since at the default rate the product passes 64 bits from frame 1293, some 18
  // seconds in.
  const unsigned __int128 nanos =
      static_cast<unsigned __int128>(frame) * Denominator * 1'000'000'000u / Numerator;
  return static_cast<uint64_t>(nanos);
}

// Each output pixel shows the source pixel under its centre.
void ScaleDots(const uint8_t* pixels, int columns, int rows, ExportSize size, uint8_t* out) {
  const int width = size.Width();
  const int height = size.Height();
  std::vector<int> sourceColumn(width);
  for (int x = 0; x < width; ++x) sourceColumn[x] = DotUnder(x, columns, width);
  int lastSource = -1;
  for (int y = 0; y < height; ++y) {
    const int source = DotUnder(y, rows, height);
    uint8_t* line = out + static_cast<size_t>(y) * width;
    if (source == lastSource) {
      std::copy_n(line - width, width, line);
      continue;
    }
    const uint8_t* from = pixels + static_cast<size_t>(source) * columns;
    for (int x = 0; x < width; ++x) line[x] = from[sourceColumn[x]];
    lastSource = source;
  }
}

ScreenDots DotsOf(const ShownPicture& picture, std::vector<uint8_t>& dots) {
  // The result points into picture or dots, so whichever it uses must outlive it unchanged.
  if (!picture.Text) return {picture.Pixels.data(), ScreenColumns, ScreenRows};
  dots.resize(static_cast<size_t>(kTextScreenWidth) * kTextScreenHeight);
  DrawTextScreen(picture.Screen, dots.data());
  return {dots.data(), kTextScreenWidth, kTextScreenHeight};
}

void ScalePicture(const ShownPicture& picture, ExportSize size, uint8_t* out) {
  std::vector<uint8_t> dots;
  const ScreenDots screen = DotsOf(picture, dots);
  ScaleDots(screen.Pixels, screen.Columns, screen.Rows, size, out);
}

}  // namespace kinetra
