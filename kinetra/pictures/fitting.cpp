// Fitting a decoded picture to the 320 x 200 screen: fit, crop or stretch.
#include "kinetra/pictures/fitting.h"

#include <algorithm>
#include <utility>

namespace kinetra {
namespace {

constexpr int kWidth = ScreenColumns;
constexpr int kHeight = ScreenRows;

struct Region {
  int Left, Top, Width, Height;
};

// Which part of the picture shows where on the 320 x 200 screen.
struct Mapping {
  Region From, To;
};

// round(numerator / denominator) for positive values.
int RoundedQuotient(long numerator, long denominator) {
  return static_cast<int>((2 * numerator + denominator) / (2 * denominator));
}

Mapping MapToScreen(int width, int height, ScaleMode mode) {
  const Region whole{0, 0, width, height};
  const Region screen{0, 0, kWidth, kHeight};
  if (mode == ScaleMode::Stretch) return {whole, screen};
  if (mode == ScaleMode::Crop) {
    // The monitor shows the screen as 4:3: the largest centred part of the
    // picture of that shape fills it.
    if (static_cast<long>(width) * 3 > static_cast<long>(height) * 4) {
      const int used = std::clamp(RoundedQuotient(4L * height, 3), 1, width);
      return {{(width - used) / 2, 0, used, height}, screen};
    }
    const int used = std::clamp(RoundedQuotient(3L * width, 4), 1, height);
    return {{0, (height - used) / 2, width, used}, screen};
  }
  // Fit: the largest size with the picture's aspect that fits the screen.
  int w = kWidth;
  int h = RoundedQuotient(static_cast<long>(height) * kWidth, width);
  if (h > kHeight) {
    h = kHeight;
    w = RoundedQuotient(static_cast<long>(width) * kHeight, height);
  }
  w = std::clamp(w, 1, kWidth);
  h = std::clamp(h, 1, kHeight);
  return {whole, {(kWidth - w) / 2, (kHeight - h) / 2, w, h}};
}

// The source span [first, last) that destination cell `d` of `count` covers.
std::pair<int, int> Span(int d, int count, int source) {
  const int first = static_cast<int>(static_cast<long>(d) * source / count);
  const int last = static_cast<int>(static_cast<long>(d + 1) * source / count);
  return {first, std::max(last, first + 1)};
}

}  // namespace

// Indexed pictures are scaled by picking pixels, so that every index stays
// one of the picture's own; true-colour pictures by averaging the area each
// screen pixel covers. Borders are index 0, or black.
ScreenPicture FitToScreen(const RawImage& image, ScaleMode mode) {
  const auto [from, at] = MapToScreen(image.Width, image.Height, mode);
  ScreenPicture out;
  out.Indexed = image.Indexed;
  out.Colours = image.Palette;
  const int channels = image.Indexed ? 1 : 3;
  out.Data.assign(static_cast<size_t>(kWidth) * kHeight * channels, 0);
  for (int y = 0; y < at.Height; ++y) {
    auto [y0, y1] = Span(y, at.Height, from.Height);
    y0 += from.Top;
    y1 += from.Top;
    for (int x = 0; x < at.Width; ++x) {
      auto [x0, x1] = Span(x, at.Width, from.Width);
      x0 += from.Left;
      x1 += from.Left;
      uint8_t* to =
          out.Data.data() + (static_cast<size_t>(at.Top + y) * kWidth + at.Left + x) * channels;
      if (image.Indexed) {
        const int sx = (x0 + x1 - 1) / 2;
        const int sy = (y0 + y1 - 1) / 2;
        *to = image.Data[static_cast<size_t>(sy) * image.Width + sx];
        continue;
      }
      unsigned long sum[3] = {0, 0, 0};
      for (int sy = y0; sy < y1; ++sy) {
        const uint8_t* from8 = image.Data.data() + (static_cast<size_t>(sy) * image.Width + x0) * 3;
        for (int sx = x0; sx < x1; ++sx, from8 += 3) {
          for (int c = 0; c < 3; ++c) sum[c] += from8[c];
        }
      }
      const unsigned long n = static_cast<unsigned long>(y1 - y0) * (x1 - x0);
      for (int c = 0; c < 3; ++c) to[c] = static_cast<uint8_t>((sum[c] + n / 2) / n);
    }
  }
  return out;
}

}  // namespace kinetra
