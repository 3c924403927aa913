#include "frontends/desktop/window.h"

#include <cstdint>
#include <cstring>

#include "frontends/desktop/gpu_probe.h"

namespace desk {
namespace {

constexpr int kWidth = ScreenColumns;
constexpr int kHeight = ScreenRows;

}  // namespace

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
  SDL_SetWindowMinimumSize(window_, kWidth, kHeight * 6 / 5);
  ownFullscreen_ = X11WithoutFullscreenManager(window_);
  if (fullscreen_) SetFullscreen(true);
  OpenDrawing();
  SDL_ShowWindow(window_);
  if (!texture_ && path_ == DrawPath::Renderer) return false;
  haveShown_ = false;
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
    if (format == SDL_PIXELFORMAT_RGB888 || format == SDL_PIXELFORMAT_ARGB8888) return;
    // A framebuffer of another layout: SDL's software renderer converts.
    path_ = DrawPath::Renderer;
    renderer_ = SDL_CreateRenderer(window_, -1, SDL_RENDERER_SOFTWARE);
  } else {
    renderer_ = SDL_CreateRenderer(window_, -1, SDL_RENDERER_ACCELERATED);
    if (!renderer_) renderer_ = SDL_CreateRenderer(window_, -1, SDL_RENDERER_SOFTWARE);
  }
  if (renderer_) {
    texture_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING,
                                 kWidth, kHeight);
  }
}

void Window::Close() {
  haveShown_ = false;
  drawnSurface_ = nullptr;
  if (texture_) SDL_DestroyTexture(texture_);
  if (renderer_) SDL_DestroyRenderer(renderer_);
  if (window_) SDL_DestroyWindow(window_);
  texture_ = nullptr;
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
    SDL_SetWindowSize(window_, windowed_.w, windowed_.h);
    SDL_SetWindowPosition(window_, windowed_.x, windowed_.y);
  }
}

bool Window::IsFullscreen() const {
  if (ownFullscreen_) return fullscreen_;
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
  const DirtyRect dirty = haveShown_ ? FrameDifference(shownVideo_, shownDac_, video, dac)
                                     : DirtyRect{0, 0, kWidth, kHeight};
  if (dirty.Empty()) return false;
  for (int y = dirty.Top; y < dirty.Bottom; ++y) {
    std::memcpy(shownVideo_ + y * kWidth + dirty.Left, video + y * kWidth + dirty.Left,
                static_cast<size_t>(dirty.Right - dirty.Left));
  }
  std::memcpy(shownDac_, dac, sizeof shownDac_);
  const bool whole = !haveShown_;
  haveShown_ = true;
  ConvertRows(shownVideo_, shownDac_, pixels_, dirty.Top, dirty.Bottom);
  if (path_ == DrawPath::Framebuffer) {
    DrawFramebuffer(dirty, whole);
    return true;
  }
  const SDL_Rect rows{0, dirty.Top, kWidth, dirty.Bottom - dirty.Top};
  SDL_UpdateTexture(texture_, &rows, pixels_ + dirty.Top * kWidth, kWidth * sizeof(Uint32));
  Render();
  return true;
}

void Window::Redraw() {
  if (!Showing()) return;
  if (path_ == DrawPath::Framebuffer) {
    if (haveShown_) DrawFramebuffer(DirtyRect{0, 0, kWidth, kHeight}, true);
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
  const SDL_Rect dest = PictureRect(width, height);
  SDL_RenderCopy(renderer_, texture_, nullptr, &dest);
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
  if (whole) {
    SDL_FillRect(surface, nullptr, 0);
    dirty = DirtyRect{0, 0, kWidth, kHeight};
  }
  // Nearest neighbour: window column x shows picture column x * 320 / w, so
  // picture column c covers window columns from ceil(c * w / 320) on.
  auto first = [](int c, int size, int count) { return (c * size + count - 1) / count; };
  const int x0 = first(dirty.Left, pic.w, kWidth);
  const int x1 = first(dirty.Right, pic.w, kWidth);
  const int y0 = first(dirty.Top, pic.h, kHeight);
  const int y1 = first(dirty.Bottom, pic.h, kHeight);
  Uint8* base = static_cast<Uint8*>(surface->pixels);
  const Uint32* previous = nullptr;
  int previousSource = -1;
  for (int y = y0; y < y1; ++y) {
    Uint32* row =
        reinterpret_cast<Uint32*>(base + static_cast<ptrdiff_t>(pic.y + y) * surface->pitch) +
        pic.x;
    const int sy = static_cast<int>(static_cast<int64_t>(y) * kHeight / pic.h);
    if (sy == previousSource) {
      std::memcpy(row + x0, previous + x0, static_cast<size_t>(x1 - x0) * sizeof(Uint32));
      continue;
    }
    const Uint32* source = pixels_ + sy * kWidth;
    // Walk the columns without a division per pixel.
    int sx = static_cast<int>(static_cast<int64_t>(x0) * kWidth / pic.w);
    int64_t next = (static_cast<int64_t>(sx) + 1) * pic.w;  // sx + 1 starts where x * 320 >= next
    for (int x = x0; x < x1; ++x) {
      while (static_cast<int64_t>(x) * kWidth >= next) {
        ++sx;
        next += pic.w;
      }
      row[x] = source[sx];
    }
    previous = row;
    previousSource = sy;
  }
  if (SDL_MUSTLOCK(surface)) SDL_UnlockSurface(surface);
  if (whole) {
    SDL_UpdateWindowSurface(window_);
  } else {
    const SDL_Rect band{pic.x + x0, pic.y + y0, x1 - x0, y1 - y0};
    SDL_UpdateWindowSurfaceRects(window_, &band, 1);
  }
}

}  // namespace desk
