/*
 * Keeps a copy of what the window shows and draws only what differs from it. Show and ShowText
 * compare the new frame with that copy, update it, convert the changed part into pixels_ and hand
 * its box to Present, which goes through a texture or straight into the window's framebuffer, as
 * OpenDrawing settled. shown_ tells which kind of picture the buffers hold, and with it their row
 * width, so it is set before Present runs. Redraw needs no new frame: it uses the pixels or the
 * texture already filled.
 */
#include "frontends/desktop/window.h"

#include <cstdint>
#include <cstring>

#include "frontends/desktop/gpu_probe.h"
#include "frontends/desktop/text_picture.h"

namespace desk {
namespace {

constexpr int kWidth = ScreenColumns;
constexpr int kHeight = ScreenRows;

}  // namespace

// The sizes go from large to small and the first that fits wins: a usable area of 1366x768 gets
// 960x720, since 720 + 32 is 752. When none fits, the last one tried, 640x480, stays in `width`
// and `height`.
void DefaultWindowSize(int usableWidth, int usableHeight, int& width, int& height) {
  // Room for the window's title bar and frame.
  constexpr int kDecoration = 32;
  static constexpr int kSizes[][2] = {{1280, 960}, {960, 720}, {640, 480}};
  for (const auto& s : kSizes) {
    width = s[0];
    height = s[1];
    if (width <= usableWidth && height + kDecoration <= usableHeight) return;
  }
}

bool Window::Open(const std::string& title) {
  int width = 1280;
  int height = 960;
  SDL_Rect usable;
  if (SDL_GetDisplayUsableBounds(0, &usable) == 0) {
    DefaultWindowSize(usable.w, usable.h, width, height);
  }
  // Hidden until it has its size: a window that starts fullscreen asks for
  // that state before it is mapped, as window managers expect.
  window_ =
      SDL_CreateWindow(title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, width, height,
                       SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI | SDL_WINDOW_HIDDEN);
  if (!window_) return false;
  // 200 * 6 / 5 is 240, so the smallest window is 320x240, which is 4:3 with one window column per
  // picture column.
  SDL_SetWindowMinimumSize(window_, kWidth, kHeight * 6 / 5);
  // Has to be known before SetFullscreen, which picks its way by it.
  ownFullscreen_ = X11WithoutFullscreenManager(window_);
  if (fullscreen_) SetFullscreen(true);
  OpenDrawing();
  SDL_ShowWindow(window_);
  if (path_ == DrawPath::Renderer && !(pictureTexture_ && textTexture_)) return false;
  shown_ = Shown::Nothing;
  // Sized for the text screen, the larger of the two; mode 13h's picture packs its 64000 pixels at
  // the start.
  pixels_.assign(static_cast<size_t>(kTextScreenWidth) * kTextScreenHeight, 0);
  textDots_.assign(static_cast<size_t>(kTextScreenWidth) * kTextScreenHeight, 0);
  // A slide show has no use for the mouse pointer over its pictures.
  SDL_ShowCursor(SDL_DISABLE);
  SDL_RaiseWindow(window_);
  return true;
}

void Window::OpenDrawing() {
  path_ = ChooseDrawPath(LookAtGraphicsHost(window_));
  if (path_ == DrawPath::Framebuffer) {
    // The window's framebuffer in the processor's memory (on X11 a shared
    // memory image), not a texture SDL would draw with OpenGL.
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    SDL_Surface* surface = SDL_GetWindowSurface(window_);
    const Uint32 format = surface ? surface->format->format : 0;
    // Both layouts keep red, green and blue where pixels_ has them, so pixels can be copied in
    // without conversion.
    if (format == SDL_PIXELFORMAT_RGB888 || format == SDL_PIXELFORMAT_ARGB8888) return;
    // A framebuffer of another layout: SDL's software renderer converts.
    path_ = DrawPath::Renderer;
    renderer_ = SDL_CreateRenderer(window_, -1, SDL_RENDERER_SOFTWARE);
  } else {
    renderer_ = SDL_CreateRenderer(window_, -1, SDL_RENDERER_ACCELERATED);
    if (!renderer_) renderer_ = SDL_CreateRenderer(window_, -1, SDL_RENDERER_SOFTWARE);
  }
  if (renderer_) {
    pictureTexture_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888,
                                        SDL_TEXTUREACCESS_STREAMING, kWidth, kHeight);
    textTexture_ =
        SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING,
                          kTextScreenWidth, kTextScreenHeight);
  }
}

// Textures go before their renderer, and the renderer before its window. The pointers are cleared,
// so a second call, such as the destructor's, destroys nothing twice; fullscreen_ is kept for the
// next Open.
void Window::Close() {
  shown_ = Shown::Nothing;
  drawnSurface_ = nullptr;
  if (pictureTexture_) SDL_DestroyTexture(pictureTexture_);
  if (textTexture_) SDL_DestroyTexture(textTexture_);
  if (renderer_) SDL_DestroyRenderer(renderer_);
  if (window_) SDL_DestroyWindow(window_);
  pictureTexture_ = nullptr;
  textTexture_ = nullptr;
  renderer_ = nullptr;
  window_ = nullptr;
  hidden_ = false;
}

void Window::Hide() {
  hidden_ = true;
  SDL_HideWindow(window_);
}

void Window::SetFullscreen(bool on) {
  fullscreen_ = on;
  if (!ownFullscreen_) {
    SDL_SetWindowFullscreen(window_, on ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0);
    return;
  }
  // Without a window manager the X server places and sizes the window as
  // asked; nothing else would.
  if (on) {
    SDL_Rect screen;
    const int display = SDL_GetWindowDisplayIndex(window_);
    if (SDL_GetDisplayBounds(display < 0 ? 0 : display, &screen) != 0) return;
    SDL_GetWindowPosition(window_, &windowed_.x, &windowed_.y);
    SDL_GetWindowSize(window_, &windowed_.w, &windowed_.h);
    SDL_SetWindowPosition(window_, screen.x, screen.y);
    SDL_SetWindowSize(window_, screen.w, screen.h);
  } else if (windowed_.w > 0) {
    // Reached only once a place was saved, as windowed_ starts with width 0.
    SDL_SetWindowSize(window_, windowed_.w, windowed_.h);
    SDL_SetWindowPosition(window_, windowed_.x, windowed_.y);
  }
}

bool Window::IsFullscreen() const {
  if (ownFullscreen_) return fullscreen_;
  // The desktop flag is more than one bit and includes the plain fullscreen bit, so the whole mask
  // is compared.
  return (SDL_GetWindowFlags(window_) & SDL_WINDOW_FULLSCREEN_DESKTOP) ==
         SDL_WINDOW_FULLSCREEN_DESKTOP;
}

std::string Window::DrawPathName() const {
  SDL_RendererInfo info;
  if (path_ == DrawPath::Renderer && renderer_ && SDL_GetRendererInfo(renderer_, &info) == 0) {
    return info.name;
  }
  return path_ == DrawPath::Framebuffer ? "framebuffer" : "";
}

bool Window::Show(const Byte* video, const Byte* dac) {
  if (!window_) return false;
  // After the text screen or a fresh Open, pixels_ does not hold this picture, so a comparison
  // with shownVideo_ could leave out parts that need drawing.
  const bool whole = shown_ != Shown::Picture;
  const DirtyRect dirty = whole ? DirtyRect{0, 0, kWidth, kHeight}
                                : FrameDifference(shownVideo_, shownDac_, video, dac);
  if (dirty.Empty()) return false;
  for (int y = dirty.Top; y < dirty.Bottom; ++y) {
    // Outside the box both frames are equal already, so copying the box alone makes shownVideo_
    // the complete current frame.
    std::memcpy(shownVideo_ + y * kWidth + dirty.Left, video + y * kWidth + dirty.Left,
                static_cast<size_t>(dirty.Right - dirty.Left));
  }
  std::memcpy(shownDac_, dac, sizeof shownDac_);
  shown_ = Shown::Picture;
  ConvertRows(shownVideo_, shownDac_, pixels_.data(), dirty.Top, dirty.Bottom);
  Present(dirty, whole);
  return true;
}

bool Window::ShowText(const TextScreen& screen, const Byte* dac) {
  if (!window_) return false;
  const bool whole = shown_ != Shown::Text;
  const DirtyRect cells = whole ? DirtyRect{0, 0, TextColumns, TextRows}
                                : TextDifference(shownText_, shownDac_, screen, dac);
  if (cells.Empty()) return false;
  shownText_ = screen;
  std::memcpy(shownDac_, dac, sizeof shownDac_);
  shown_ = Shown::Text;
  DrawTextCells(shownText_, cells.Top, cells.Left, cells.Bottom, cells.Right, textDots_.data());
  const DirtyRect dots = TextDots(cells);
  ConvertPart(textDots_.data(), kTextScreenWidth, shownDac_, pixels_.data(), dots);
  Present(dots, whole);
  return true;
}

void Window::Present(DirtyRect dirty, bool whole) {
  if (path_ == DrawPath::Framebuffer) {
    DrawFramebuffer(dirty, whole);
    return;
  }
  const int width = SourceWidth();
  const SDL_Rect part{dirty.Left, dirty.Top, dirty.Right - dirty.Left, dirty.Bottom - dirty.Top};
  // The source pointer is the box's top-left pixel, but the pitch stays that of a full row (320 *
  // 4 = 1280 bytes for mode 13h's picture), so each step down lands in the same column.
  SDL_UpdateTexture(shown_ == Shown::Text ? textTexture_ : pictureTexture_, &part,
                    pixels_.data() + static_cast<size_t>(dirty.Top) * width + dirty.Left,
                    width * static_cast<int>(sizeof(Uint32)));
  Render();
}

void Window::Redraw() {
  if (!Showing()) return;
  if (path_ == DrawPath::Framebuffer) {
    if (shown_ != Shown::Nothing) {
      DrawFramebuffer(DirtyRect{0, 0, SourceWidth(), SourceHeight()}, true);
    }
  } else {
    Render();
  }
}

void Window::Render() {
  if (!renderer_ || hidden_) return;
  int width = 0;
  int height = 0;
  SDL_GetRendererOutputSize(renderer_, &width, &height);
  SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
  SDL_RenderClear(renderer_);
  // SDL does not promise to keep the back buffer after a present, so bars and picture are drawn in
  // full each time, even when one cell changed.
  if (shown_ != Shown::Nothing) {
    const SDL_Rect dest = PictureRect(width, height);
    SDL_RenderCopy(renderer_, shown_ == Shown::Text ? textTexture_ : pictureTexture_, nullptr,
                   &dest);
  }
  SDL_RenderPresent(renderer_);
}

void Window::DrawFramebuffer(DirtyRect dirty, bool whole) {
  if (hidden_) return;
  SDL_Surface* surface = SDL_GetWindowSurface(window_);  // new after a resize
  if (!surface || surface->format->BytesPerPixel != 4) return;
  const SDL_Rect pic = PictureRect(surface->w, surface->h);
  if (pic.w <= 0 || pic.h <= 0) return;
  // A framebuffer made anew (the window's size changed) is drawn whole.
  if (surface != drawnSurface_ || surface->w != drawnWidth_ || surface->h != drawnHeight_) {
    whole = true;
    drawnSurface_ = surface;
    drawnWidth_ = surface->w;
    drawnHeight_ = surface->h;
  }
  if (SDL_MUSTLOCK(surface) && SDL_LockSurface(surface) != 0) return;
  const int width = SourceWidth();
  const int height = SourceHeight();
  if (whole) {
    SDL_FillRect(surface, nullptr, 0);
    dirty = DirtyRect{0, 0, width, height};
  }
  // Nearest neighbour: window column x shows picture column x * 320 / w (x *
  // 720 / w for the text screen's dots), so picture column c covers window
  // columns from ceil(c * w / 320) on.
  auto first = [](int c, int size, int count) {
    // Rounds up, and serves for the exclusive edges as well. At w = 1000, picture column 1 starts
    // at (1000 + 319) / 320 = 4, since window column 3 still gives 960 / 1000 = 0; column 320
    // gives 1000, the end.
    return static_cast<int>((int64_t{c} * size + count - 1) / count);
  };
  const int x0 = first(dirty.Left, pic.w, width);
  const int x1 = first(dirty.Right, pic.w, width);
  const int y0 = first(dirty.Top, pic.h, height);
  const int y1 = first(dirty.Bottom, pic.h, height);
  Uint8* base = static_cast<Uint8*>(surface->pixels);
  const Uint32* previous = nullptr;
  int previousSource = -1;
  for (int y = y0; y < y1; ++y) {
    Uint32* row =
        reinterpret_cast<Uint32*>(base + static_cast<ptrdiff_t>(pic.y + y) * surface->pitch) +
        pic.x;
    const int sy = static_cast<int>(static_cast<int64_t>(y) * height / pic.h);
    // In an enlarged picture, neighbouring window rows show the same source row; the one before is
    // already scaled, so its span is copied.
    if (sy == previousSource) {
      std::memcpy(row + x0, previous + x0, static_cast<size_t>(x1 - x0) * sizeof(Uint32));
      continue;
    }
    const Uint32* source = pixels_.data() + static_cast<size_t>(sy) * width;
    // Walk the columns without a division per pixel.
    int sx = static_cast<int>(static_cast<int64_t>(x0) * width / pic.w);
    int64_t next = (static_cast<int64_t>(sx) + 1) * pic.w;  // sx + 1 starts where x * 320 >= next
    for (int x = x0; x < x1; ++x) {
      // A loop and not a single step, because a window narrower than the picture passes several
      // source columns at once. At w = 1000, next is 2000 while sx is 1; x = 7 gives 2240, so sx
      // becomes 2.
      while (static_cast<int64_t>(x) * width >= next) {
        ++sx;
        next += pic.w;
      }
      row[x] = source[sx];
    }
    previous = row;
    previousSource = sy;
  }
  if (SDL_MUSTLOCK(surface)) SDL_UnlockSurface(surface);
  // The fill touched the bars too, so then the whole surface goes out; otherwise only the changed
  // band, moved by the bars' offset.
  if (whole) {
    SDL_UpdateWindowSurface(window_);
  } else {
    const SDL_Rect band{pic.x + x0, pic.y + y0, x1 - x0, y1 - y0};
    SDL_UpdateWindowSurfaceRects(window_, &band, 1);
  }
}

}  // namespace desk
