// Bringing a decoded picture to the 320 x 200 screen: as it is, or fitted,
// cropped or stretched, over its background.
#include "kinetra/pictures/fitting.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <utility>

#include "kinetra/report.h"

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

// The monitor shows the 320 x 200 screen as 4:3, so a screen pixel is 5
// wide to 6 high, and a picture file's pixels are square: fit and crop keep
// the picture's shape as the viewer sees it, stretch fills the screen.
Mapping MapToScreen(int width, int height, ScaleMode mode) {
  const Region whole{0, 0, width, height};
  const Region screen{0, 0, kWidth, kHeight};
  const bool wide = static_cast<long>(width) * 3 > static_cast<long>(height) * 4;
  if (mode == ScaleMode::Stretch) return {whole, screen};
  if (mode == ScaleMode::Crop) {
    // The largest centred part of the picture of the monitor's shape fills it.
    if (wide) {
      const int used = std::clamp(RoundedQuotient(4L * height, 3), 1, width);
      return {{(width - used) / 2, 0, used, height}, screen};
    }
    const int used = std::clamp(RoundedQuotient(3L * width, 4), 1, height);
    return {{0, (height - used) / 2, width, used}, screen};
  }
  // Fit: the largest part of the screen of the picture's shape, w x h screen
  // pixels looking like 5w x 6h. A picture wider than 4:3 takes the whole
  // width (5 x 320 / width = 6 x h / height), a taller one the whole height.
  int w = kWidth;
  int h = kHeight;
  if (wide) {
    h = RoundedQuotient(800L * height, 3L * width);
  } else {
    w = RoundedQuotient(240L * width, height);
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

// Colour component `c` at opacity `a` laid over the background's `under`.
uint8_t Over(unsigned c, unsigned a, unsigned under) {
  return static_cast<uint8_t>((c * a + under * (255 - a) + 127) / 255);
}

// An indexed picture's colours, 256 entries (missing ones black), each
// laid over the background as transparent as it is; `opaque` says which
// entries are.
std::array<Rgb, 256> ColoursOver(const RawImage& image, const Rgb& background,
                                 std::array<bool, 256>& opaque) {
  std::array<Rgb, 256> colours{};
  for (size_t i = 0; i < 256; ++i) {
    const Rgb colour = i < image.Palette.size() ? image.Palette[i] : Rgb{0, 0, 0};
    const unsigned a = i < image.Opacity.size() ? image.Opacity[i] : 255;
    opaque[i] = a == 255;
    for (int c = 0; c < 3; ++c) colours[i][c] = Over(colour[c], a, background[c]);
  }
  return colours;
}

// Each screen pixel of `m.To` the mean of the picture's pixels it covers;
// add(i, sum) adds pixel i's colour (over the background) to sum.
template <typename AddPixel>
void Resample(const Mapping& m, int sourceWidth, uint8_t* rgb, const AddPixel& add) {
  const auto [from, at] = m;
  for (int y = 0; y < at.Height; ++y) {
    auto [y0, y1] = Span(y, at.Height, from.Height);
    y0 += from.Top;
    y1 += from.Top;
    uint8_t* to = rgb + (static_cast<size_t>(at.Top + y) * kWidth + at.Left) * 3;
    for (int x = 0; x < at.Width; ++x, to += 3) {
      auto [x0, x1] = Span(x, at.Width, from.Width);
      x0 += from.Left;
      x1 += from.Left;
      unsigned long sum[3] = {0, 0, 0};
      for (int sy = y0; sy < y1; ++sy) {
        const size_t row = static_cast<size_t>(sy) * sourceWidth;
        for (int sx = x0; sx < x1; ++sx) add(row + sx, sum);
      }
      const unsigned long n = static_cast<unsigned long>(y1 - y0) * (x1 - x0);
      for (int c = 0; c < 3; ++c) to[c] = static_cast<uint8_t>((sum[c] + n / 2) / n);
    }
  }
}

// A 320 x 200 picture as it is: indices stay indices.
ScreenPicture AsItIs(const RawImage& image, const Rgb& background) {
  ScreenPicture out;
  out.Indexed = image.Indexed;
  const uint8_t* data = image.Data.data();
  if (image.Indexed) {
    std::array<bool, 256> opaque{};
    const std::array<Rgb, 256> colours = ColoursOver(image, background, opaque);
    out.Data.assign(data, data + PictureSize);
    for (uint8_t index : out.Data) out.Transparent = out.Transparent || !opaque[index];
    // As many entries as the file has; a transparent one past its palette
    // shows the background.
    const size_t entries = std::max(image.Palette.size(), image.Opacity.size());
    out.Colours.assign(colours.begin(), colours.begin() + std::min<size_t>(entries, 256));
    return out;
  }
  if (!image.Alpha) {
    out.Data.assign(data, data + PictureSize * 3);
    return out;
  }
  out.Data.resize(PictureSize * 3);
  for (size_t i = 0; i < PictureSize; ++i) {
    const uint8_t a = data[i * 4 + 3];
    out.Transparent = out.Transparent || a != 255;
    for (int c = 0; c < 3; ++c) out.Data[i * 3 + c] = Over(data[i * 4 + c], a, background[c]);
  }
  return out;
}

}  // namespace

ScreenPicture FitToScreen(const RawImage& image, const PictureOptions& options,
                          const std::string& name) {
  const Rgb& background = options.Background;
  if (image.Width == kWidth && image.Height == kHeight) return AsItIs(image, background);
  if (options.Scale == ScaleMode::None) {
    throw KinetraError(name, "the picture is " + SizeText(image.Width, image.Height) +
                                 ", not 320x200, and scale = \"none\" takes no other size; "
                                 "remove it to fit the picture to the screen, or set "
                                 "scale = \"crop\" or \"stretch\"");
  }
  const Mapping mapping = MapToScreen(image.Width, image.Height, options.Scale);
  ScreenPicture out;
  out.Data.resize(PictureSize * 3);
  for (size_t i = 0; i < PictureSize; ++i) std::memcpy(&out.Data[i * 3], background.data(), 3);
  const uint8_t* data = image.Data.data();
  bool transparent = false;
  if (image.Indexed) {
    std::array<bool, 256> opaque{};
    const std::array<Rgb, 256> colours = ColoursOver(image, background, opaque);
    Resample(mapping, image.Width, out.Data.data(), [&](size_t i, unsigned long* sum) {
      const uint8_t index = data[i];
      transparent = transparent || !opaque[index];
      for (int c = 0; c < 3; ++c) sum[c] += colours[index][c];
    });
  } else if (image.Alpha) {
    Resample(mapping, image.Width, out.Data.data(), [&](size_t i, unsigned long* sum) {
      const uint8_t* p = data + i * 4;
      transparent = transparent || p[3] != 255;
      for (int c = 0; c < 3; ++c) sum[c] += Over(p[c], p[3], background[c]);
    });
  } else {
    Resample(mapping, image.Width, out.Data.data(), [&](size_t i, unsigned long* sum) {
      const uint8_t* p = data + i * 3;
      for (int c = 0; c < 3; ++c) sum[c] += p[c];
    });
  }
  out.Transparent = transparent;
  return out;
}

}  // namespace kinetra
