#include "frontends/desktop/desktop_player.h"

#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "frontends/desktop/gpu_probe.h"
#include "frontends/desktop/keyboard.h"
#include "frontends/desktop/terminal.h"

namespace desk {
namespace {

constexpr int kWidth = ScreenColumns;
constexpr int kHeight = ScreenRows;

// The VGA's frame period, 70.086 frames a second.
constexpr uint64_t kFrameNanos = VgaFrameNanos;

volatile sig_atomic_t g_breakSignals = 0;

extern "C" void OnInterrupt(int) { g_breakSignals = g_breakSignals + 1; }

}  // namespace

SDL_Rect PictureRect(int width, int height) {
  SDL_Rect r;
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

void ConvertRows(const Byte* video, const Byte* dac, Uint32* out, int top, int bottom) {
  Uint32 colour[256];
  for (int i = 0; i < 256; ++i) {
    colour[i] = 0xFF000000u | (Uint32{WidenDacComponent(dac[3 * i])} << 16) |
                (Uint32{WidenDacComponent(dac[3 * i + 1])} << 8) |
                Uint32{WidenDacComponent(dac[3 * i + 2])};
  }
  for (int i = top * kWidth; i < bottom * kWidth; ++i) out[i] = colour[video[i]];
}

void ConvertFrame(const Byte* video, const Byte* dac, Uint32* out) {
  ConvertRows(video, dac, out, 0, kHeight);
}

DirtyRect FrameDifference(const Byte* shownVideo, const Byte* shownDac, const Byte* video,
                          const Byte* dac) {
  for (int i = 0; i < 768; ++i) {
    if ((shownDac[i] ^ dac[i]) & 0x3F) return {0, 0, kWidth, kHeight};
  }
  DirtyRect r{kWidth, kHeight, 0, 0};
  for (int y = 0; y < kHeight; ++y) {
    const Byte* a = shownVideo + y * kWidth;
    const Byte* b = video + y * kWidth;
    if (std::memcmp(a, b, kWidth) == 0) continue;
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

DrawPath ChooseDrawPath(const GraphicsHost& host) {
  if (host.RenderDriverChosen) return DrawPath::Renderer;
  if (host.SoftwareGlForced || !host.GpuDevice) return DrawPath::Framebuffer;
  if (host.VideoDriver == "wayland") return DrawPath::Renderer;
  if (host.VideoDriver == "x11" && host.DirectRendering) return DrawPath::Renderer;
  return DrawPath::Framebuffer;
}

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

uint32_t LocalHundredthsSinceMidnight() {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  tm local{};
  time_t seconds = ts.tv_sec;
  localtime_r(&seconds, &local);
  const uint32_t secondOfDay =
      static_cast<uint32_t>(local.tm_hour * 3600 + local.tm_min * 60 + std::min(local.tm_sec, 59));
  return secondOfDay * 100 + static_cast<uint32_t>(ts.tv_nsec / 10'000'000);
}

void InstallBreakSignal() {
  struct sigaction sa {};
  sa.sa_handler = OnInterrupt;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = 0;  // no SA_RESTART: a sleep ends early and looks at the flag
  sigaction(SIGINT, &sa, nullptr);
}

DesktopPlayer::DesktopPlayer() : title_(BuiltInName()), pacer_(kFrameNanos) { pacer_.Start(Now()); }

DesktopPlayer::~DesktopPlayer() { Close(); }

bool DesktopPlayer::Open(std::string& error) {
  // SIGINT is the program's Ctrl-Break, not a request to quit the window.
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "nearest");
  SDL_SetHint(SDL_HINT_RENDER_VSYNC, "0");
  // A window needs X11 or Wayland. SDL would otherwise fall back to drivers
  // that show nothing and run the show unseen. SDL_VIDEODRIVER still chooses.
  if (!std::getenv("SDL_VIDEODRIVER")) {
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    SDL_SetHint(SDL_HINT_VIDEODRIVER, wayland && *wayland ? "x11,wayland" : "x11");
  }
  X11PassOverLateWakeups();
  if (SDL_Init(SDL_INIT_VIDEO) != 0) {
    error = std::string("talonix: cannot open a window: no X11 or Wayland display (") +
            SDL_GetError() + ")";
    return false;
  }
  sdlStarted_ = true;
  const std::string driver = SDL_GetCurrentVideoDriver();
  // Sleeps wake for window events where the video driver can wait for them
  // (X11, Wayland); elsewhere SDL's event wait would wake every millisecond,
  // so the pacer takes plain sleeps of at most realtime::kMaxSlice instead. A
  // SIGINT ends a plain sleep at once and an event wait by its timeout at the
  // latest, a tick away during a slide's wait.
  eventWait_ = driver == "x11" || driver == "wayland";
  SDL_StopTextInput();
  const char* term = std::getenv("TERM");
  ansi_ = isatty(STDOUT_FILENO) && !(term && std::strcmp(term, "dumb") == 0);
  return true;
}

emu::Config DesktopPlayer::MakeConfig(const Arguments& arguments) {
  emu::Config config;
  config.Directory = ".";
  if (!arguments.RootFile.empty()) {
    config.RootFile = arguments.RootFile;
    if (arguments.RootFile.has_parent_path()) config.Directory = arguments.RootFile.parent_path();
  }
  title_ = ShowName(arguments.RootFile);
  fullscreen_ = arguments.Fullscreen;
  config.StartHundredths = LocalHundredthsSinceMidnight();
  config.Watch = this;
  breaksHandled_ = g_breakSignals;  // signals before the run are not its
  pacer_.Start(Now());
  return config;
}

void DesktopPlayer::Close() {
  CloseWindow();
  std::fflush(stdout);
  if (sdlStarted_) {
    SDL_Quit();
    sdlStarted_ = false;
  }
}

DesktopPlayer::Clock::time_point DesktopPlayer::RealTimeOf(uint64_t virtualNanos) const {
  return Clock::time_point(std::chrono::duration_cast<Clock::duration>(
      std::chrono::nanoseconds(pacer_.RealTimeOf(virtualNanos))));
}

realtime::Nanos DesktopPlayer::Now() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch())
      .count();
}

void DesktopPlayer::LookAtEvents() {
  PumpEvents();
  QueueBreaksFromSignal();
}

void DesktopPlayer::WaitForEvent(int milliseconds) {
  SDL_Event e;
  if (SDL_WaitEventTimeout(&e, milliseconds)) HandleEvent(e);
}

void DesktopPlayer::SleepUntil(realtime::Nanos until) {
  // The steady clock is the monotonic clock.
  timespec ts{};
  ts.tv_sec = static_cast<time_t>(until / 1'000'000'000);
  ts.tv_nsec = static_cast<long>(until % 1'000'000'000);
  clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr);
}

void DesktopPlayer::PumpEvents() {
  SDL_Event e;
  while (SDL_PollEvent(&e)) HandleEvent(e);
}

void DesktopPlayer::QueueKey(const emu::Keystroke& key) {
  emu::Current().QueueKey(key);
  ++keysQueued_;
}

void DesktopPlayer::QueueBreaksFromSignal() {
  const int signals = g_breakSignals;
  while (breaksHandled_ < signals) {
    ++breaksHandled_;
    emu::Keystroke key;
    key.CtrlBreak = true;
    QueueKey(key);
  }
}

void DesktopPlayer::HandleEvent(const SDL_Event& e) {
  const bool open = window_ != nullptr && !closeRequested_;
  switch (e.type) {
    case SDL_KEYDOWN: {
      if (!open) break;
      const KeyResult r = TranslateKey(e.key.keysym.scancode, e.key.keysym.mod);
      if (r.Action == KeyAction::Queue) {
        QueueKey(r.Key);
      } else if (r.Action == KeyAction::ToggleFullscreen && !e.key.repeat) {
        SetFullscreen(!IsFullscreen());
      }
      break;
    }
    case SDL_WINDOWEVENT:
      switch (e.window.event) {
        case SDL_WINDOWEVENT_CLOSE:
          break;  // handled below, with SDL_QUIT
        case SDL_WINDOWEVENT_EXPOSED:
        case SDL_WINDOWEVENT_SHOWN:
        case SDL_WINDOWEVENT_SIZE_CHANGED:
        case SDL_WINDOWEVENT_RESTORED:
        case SDL_WINDOWEVENT_MAXIMIZED:
          Redraw();
          return;
        default:
          return;
      }
      [[fallthrough]];
    case SDL_QUIT:
      // Closing the window ends the show as a key does: the closing notice
      // follows and the exit code is 0.
      if (open) {
        closeRequested_ = true;
        emu::Keystroke esc;
        esc.Char = 27;
        esc.Scan = 0x01;
        QueueKey(esc);
        SDL_HideWindow(window_);
      }
      break;
    default:
      break;
  }
}

void DesktopPlayer::OpenWindow() {
  int width = 1280;
  int height = 960;
  SDL_Rect usable;
  if (SDL_GetDisplayUsableBounds(0, &usable) == 0) {
    DefaultWindowSize(usable.w, usable.h, width, height);
  }
  // Hidden until it has its size: a window that starts fullscreen asks for
  // that state before it is mapped, as window managers expect.
  window_ =
      SDL_CreateWindow(title_.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, width,
                       height, SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI | SDL_WINDOW_HIDDEN);
  if (window_) {
    SDL_SetWindowMinimumSize(window_, kWidth, kHeight * 6 / 5);
    ownFullscreen_ = X11WithoutFullscreenManager(window_);
    if (fullscreen_) SetFullscreen(true);
    OpenDrawing();
    SDL_ShowWindow(window_);
  }
  if (!texture_ && path_ == DrawPath::Renderer) {
    std::fprintf(stderr, "talonix: cannot open a window for the slides (%s)\n", SDL_GetError());
    CloseWindow();
    throw emu::ProgramEnded{kNoDisplayExitCode, false};
  }
  haveShown_ = false;
  // A slide show has no use for the mouse pointer over its pictures.
  SDL_ShowCursor(SDL_DISABLE);
  SDL_RaiseWindow(window_);
}

void DesktopPlayer::OpenDrawing() {
  GraphicsHost host;
  const char* renderDriver = std::getenv("SDL_RENDER_DRIVER");
  const char* softwareGl = std::getenv("LIBGL_ALWAYS_SOFTWARE");
  host.RenderDriverChosen = renderDriver && *renderDriver;
  host.SoftwareGlForced = softwareGl && *softwareGl && std::strcmp(softwareGl, "0") != 0;
  host.VideoDriver = SDL_GetCurrentVideoDriver();
  host.GpuDevice = GpuDeviceOpens();
  host.DirectRendering = host.VideoDriver == "x11" && X11OffersDirectRendering(window_);
  path_ = ChooseDrawPath(host);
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

void DesktopPlayer::SetFullscreen(bool on) {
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

bool DesktopPlayer::IsFullscreen() const {
  if (ownFullscreen_) return fullscreen_;
  return (SDL_GetWindowFlags(window_) & SDL_WINDOW_FULLSCREEN_DESKTOP) ==
         SDL_WINDOW_FULLSCREEN_DESKTOP;
}

std::string DesktopPlayer::DrawPathName() const {
  SDL_RendererInfo info;
  if (path_ == DrawPath::Renderer && renderer_ && SDL_GetRendererInfo(renderer_, &info) == 0) {
    return info.name;
  }
  return path_ == DrawPath::Framebuffer ? "framebuffer" : "";
}

void DesktopPlayer::CloseWindow() {
  pacer_.ForgetFrame();
  haveShown_ = false;
  drawnSurface_ = nullptr;
  if (texture_) SDL_DestroyTexture(texture_);
  if (renderer_) SDL_DestroyRenderer(renderer_);
  if (window_) SDL_DestroyWindow(window_);
  texture_ = nullptr;
  renderer_ = nullptr;
  window_ = nullptr;
  closeRequested_ = false;
}

bool DesktopPlayer::UpdatePicture(const emu::Machine& m) {
  // Other graphics modes show black: an all-zero picture and DAC.
  static const Byte kBlack[kWidth * kHeight] = {};
  const Byte* video = drawsVideoMemory_ ? m.VideoMemory() : kBlack;
  const Byte* dac = drawsVideoMemory_ ? m.Dac() : kBlack;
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

void DesktopPlayer::Redraw() {
  if (!window_ || closeRequested_) return;
  if (path_ == DrawPath::Framebuffer) {
    if (haveShown_) DrawFramebuffer(DirtyRect{0, 0, kWidth, kHeight}, true);
  } else {
    Render();
  }
}

void DesktopPlayer::Render() {
  if (!renderer_ || closeRequested_) return;
  int width = 0;
  int height = 0;
  SDL_GetRendererOutputSize(renderer_, &width, &height);
  SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
  SDL_RenderClear(renderer_);
  const SDL_Rect dest = PictureRect(width, height);
  SDL_RenderCopy(renderer_, texture_, nullptr, &dest);
  SDL_RenderPresent(renderer_);
}

void DesktopPlayer::DrawFramebuffer(DirtyRect dirty, bool whole) {
  if (closeRequested_) return;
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

void DesktopPlayer::ModeSet(const emu::Machine& m, Byte biosMode) {
  QueueBreaksFromSignal();
  const Byte mode = biosMode & 0x7F;
  if (BiosModeIsText(mode)) {
    CloseWindow();
    return;
  }
  drawsVideoMemory_ = mode == BiosModeGraphics;
  const bool opening = !window_;
  if (opening) OpenWindow();
  UpdatePicture(m);
  // Opening a window and putting the first picture on it take the host a
  // while; that is no time of the show's, which starts once it is there.
  if (opening) pacer_.Resync(m.Now(), Now());
}

void DesktopPlayer::ConsoleLine(const emu::Machine& m, std::string_view text) {
  const std::string bytes = ConsoleLineBytes(text, m.TextAttribute(), ansi_);
  std::fwrite(bytes.data(), 1, bytes.size(), stdout);
  std::fflush(stdout);
  QueueBreaksFromSignal();
}

void DesktopPlayer::ConsoleCleared(const emu::Machine& m) {
  const std::string bytes = ConsoleClearBytes(m.TextAttribute(), ansi_);
  std::fwrite(bytes.data(), 1, bytes.size(), stdout);
  std::fflush(stdout);
}

void DesktopPlayer::ClockAdvanced(const emu::Machine& m) {
  QueueBreaksFromSignal();
  pacer_.ClockAdvanced(*this, m.Now(), m.Ticks());
}

void DesktopPlayer::FrameEnded(const emu::Machine& m, uint64_t frame, bool changed) {
  QueueBreaksFromSignal();
  if (!pacer_.FrameEnded(*this, frame, changed, m.Now())) return;
  // Only a change of video memory or the DAC is drawn (the machine reports
  // text memory and mode changes as well).
  if (UpdatePicture(m)) Presented(m, frame);
}

void DesktopPlayer::Exited(const emu::Machine&, int) {
  CloseWindow();
  std::fflush(stdout);
}

}  // namespace desk
