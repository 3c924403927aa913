/*
 * Fits the picture into the window, finds what changed between two frames and turns palette
 * indices into 32-bit pixels. The changed rectangle has exclusive right and bottom edges, the form
 * in which the conversion loops take it.
 */
#include "frontends/desktop/picture.h"

#include <algorithm>
#include <cstring>

#include "platform/vga.h"

namespace desk {
namespace {

constexpr int kWidth = ScreenColumns;
constexpr int kHeight = ScreenRows;

}  // namespace

SDL_Rect PictureRect(int width, int height) {
  SDL_Rect r;
  // Compares width:height with 4:3 in 64 bits, so large sizes cannot overflow. 1920 by 1080 gives
  // 5760 > 4320: the picture is 1440 by 1080 at x = 240.
  if (static_cast<int64_t>(width) * 3 > static_cast<int64_t>(height) * 4) {
    r.h = height;
    r.w = static_cast<int>(static_cast<int64_t>(height) * 4 / 3);
  } else {
    r.w = width;
    r.h = static_cast<int>(static_cast<int64_t>(width) * 3 / 4);
  }
  r.x = (width - r.w) / 2;
  r.y = (height - r.h) / 2;
  return r;
}

void ConvertPart(const Byte* indices, int width, const Byte* dac, Uint32* out, DirtyRect part) {
  Uint32 colour[256];
  for (int i = 0; i < 256; ++i) {
    colour[i] = 0xFF000000u | (Uint32{WidenDacComponent(dac[3 * i])} << 16) |
                (Uint32{WidenDacComponent(dac[3 * i + 1])} << 8) |
                Uint32{WidenDacComponent(dac[3 * i + 2])};
  }
  // `out` has the same row width as `indices`; pixels outside the part keep their old values.
  for (int y = part.Top; y < part.Bottom; ++y) {
    const size_t row = static_cast<size_t>(y) * width;
    for (int x = part.Left; x < part.Right; ++x) out[row + x] = colour[indices[row + x]];
  }
}

void ConvertRows(const Byte* video, const Byte* dac, Uint32* out, int top, int bottom) {
  ConvertPart(video, kWidth, dac, out, DirtyRect{0, top, kWidth, bottom});
}

void ConvertFrame(const Byte* video, const Byte* dac, Uint32* out) {
  ConvertRows(video, dac, out, 0, kHeight);
}

DirtyRect FrameDifference(const Byte* shownVideo, const Byte* shownDac, const Byte* video,
                          const Byte* dac) {
  for (int i = 0; i < 768; ++i) {
    // Only the low six bits of a component count. One changed colour may affect pixels anywhere,
    // so the whole picture is returned.
    if ((shownDac[i] ^ dac[i]) & 0x3F) return {0, 0, kWidth, kHeight};
  }
  DirtyRect r{kWidth, kHeight, 0, 0};
  for (int y = 0; y < kHeight; ++y) {
    const Byte* a = shownVideo + y * kWidth;
    const Byte* b = video + y * kWidth;
    if (std::memcmp(a, b, kWidth) == 0) continue;
    // The rows are known to differ, so both scans stop without a bounds check. Differences at
    // columns 10 and 20 give left 10, right 21.
    int left = 0;
    while (a[left] == b[left]) ++left;
    int right = kWidth;
    while (a[right - 1] == b[right - 1]) --right;
    r.Left = std::min(r.Left, left);
    r.Right = std::max(r.Right, right);
    r.Top = std::min(r.Top, y);
    r.Bottom = y + 1;
  }
  return r.Empty() ? DirtyRect{} : r;
}

}  // namespace desk
