#include "platform/desktop/desktop_player.h"

#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/desktop/keyboard.h"
#include "platform/desktop/terminal.h"

namespace desk {
namespace {

using namespace std::chrono_literals;

constexpr int kWidth = 320;
constexpr int kHeight = 200;

// The VGA's mode 13h frame: 800 x 449 dot clocks at 25.175 MHz, 70.086 Hz.
constexpr double kFrameNanos = 800.0 * 449.0 * 1e9 / 25'175'000.0;

// Two moments are seen from outside the machine: a changed frame, which is
// put on the window, and a new tick count, on which the program may act (a
// slide's time ends on a tick). When the clock reaches one of them, the
// player waits for real time to catch up to within kPreciseLead. Between them
// the program may run ahead by up to kUsefulLead before a sleep is worth its
// wake-up: the short BusyWaits of a transition add up, and during a slide's
// wait the machine sleeps once a tick instead of once a frame.
constexpr auto kPreciseLead = 250us;
constexpr auto kUsefulLead = 60ms;
// Behind real time by more than this, the host was stalled (window creation,
// a stopped process, a slow screen): the backlog is dropped instead of being
// made up by running the show fast.
constexpr auto kMaxLag = 100ms;
// Events are looked at least this often while the machine runs without
// sleeping. Sleeps wake for window events where the video driver can wait for
// them (X11, Wayland); elsewhere SDL's event wait would wake every
// millisecond, so plain sleeps of at most kMaxSlice are taken instead. A
// SIGINT ends a plain sleep at once and an event wait by its timeout at the
// latest, a tick away during a slide's wait.
constexpr auto kPumpInterval = 5ms;
constexpr auto kMaxSlice = 60ms;
// The event wait counts whole milliseconds; the last stretch is slept on the
// monotonic clock.
constexpr auto kFineSleep = 2ms;

volatile sig_atomic_t g_breakSignals = 0;

extern "C" void OnInterrupt(int) { g_breakSignals = g_breakSignals + 1; }

uint64_t FrameEndNanos(uint64_t frame) {
  return static_cast<uint64_t>(static_cast<double>(frame + 1) * kFrameNanos);
}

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

void ConvertFrame(const Byte* video, const Byte* dac, Uint32* out) {
  Uint32 colour[256];
  for (int i = 0; i < 256; ++i) {
    colour[i] = 0xFF000000u | (Uint32{WidenComponent(dac[3 * i] & 0x3F)} << 16) |
                (Uint32{WidenComponent(dac[3 * i + 1] & 0x3F)} << 8) |
                Uint32{WidenComponent(dac[3 * i + 2] & 0x3F)};
  }
  for (int i = 0; i < kWidth * kHeight; ++i) out[i] = colour[video[i]];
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

DesktopPlayer::DesktopPlayer() : origin_(Clock::now()), lastPump_(origin_) {}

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
  if (SDL_Init(SDL_INIT_VIDEO) != 0) {
    error = std::string("talonix: cannot open a window: no X11 or Wayland display (") +
            SDL_GetError() + ")";
    return false;
  }
  sdlStarted_ = true;
  const std::string driver = SDL_GetCurrentVideoDriver();
  eventWait_ = driver == "x11" || driver == "wayland";
  SDL_StopTextInput();
  const char* term = std::getenv("TERM");
  ansi_ = isatty(STDOUT_FILENO) && !(term && std::strcmp(term, "dumb") == 0);
  return true;
}

emu::Config DesktopPlayer::MakeConfig() {
  emu::Config config;
  config.Directory = ".";
  config.StartHundredths = LocalHundredthsSinceMidnight();
  config.Watch = this;
  breaksHandled_ = g_breakSignals;  // signals before the run are not its
  origin_ = Clock::now();
  lastPump_ = origin_;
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
  return origin_ + std::chrono::nanoseconds(virtualNanos);
}

void DesktopPlayer::Resync(uint64_t virtualNanos) {
  const Clock::time_point now = Clock::now();
  if (RealTimeOf(virtualNanos) < now) origin_ = now - std::chrono::nanoseconds(virtualNanos);
}

void DesktopPlayer::PaceTo(uint64_t virtualNanos, bool precise) {
  QueueBreaksFromSignal();
  const Clock::time_point target = RealTimeOf(virtualNanos);
  Clock::time_point now = Clock::now();
  if (now - target > kMaxLag) origin_ += now - target;
  const Clock::duration worthSleeping =
      precise ? Clock::duration(kPreciseLead) : Clock::duration(kUsefulLead);
  if (target - now < worthSleeping) {
    if (now - lastPump_ >= kPumpInterval) PumpEvents();
    return;
  }
  const uint64_t keysBefore = keysQueued_;
  for (;;) {
    PumpEvents();
    QueueBreaksFromSignal();
    // A key goes to the program at once; the clock waits at the next advance.
    if (keysQueued_ != keysBefore) return;
    now = Clock::now();
    if (now >= target) return;
    const auto left = target - now;
    if (eventWait_ && left > 2 * kFineSleep) {
      const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(left - kFineSleep);
      SDL_Event e;
      if (SDL_WaitEventTimeout(&e, static_cast<int>(ms.count()))) HandleEvent(e);
      continue;
    }
    const Clock::time_point until = std::min(target, now + kMaxSlice);
    const auto sinceEpoch =
        std::chrono::duration_cast<std::chrono::nanoseconds>(until.time_since_epoch()).count();
    timespec ts{};
    ts.tv_sec = static_cast<time_t>(sinceEpoch / 1'000'000'000);
    ts.tv_nsec = static_cast<long>(sinceEpoch % 1'000'000'000);
    clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr);
  }
}

void DesktopPlayer::PumpEvents() {
  lastPump_ = Clock::now();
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
        const Uint32 full = SDL_GetWindowFlags(window_) & SDL_WINDOW_FULLSCREEN_DESKTOP;
        SDL_SetWindowFullscreen(
            window_, full == SDL_WINDOW_FULLSCREEN_DESKTOP ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP);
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
          Render();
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
  window_ = SDL_CreateWindow("TALONIX", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, width,
                             height, SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI);
  if (window_) {
    SDL_SetWindowMinimumSize(window_, kWidth, kHeight * 6 / 5);
    renderer_ = SDL_CreateRenderer(window_, -1, SDL_RENDERER_ACCELERATED);
    if (!renderer_) renderer_ = SDL_CreateRenderer(window_, -1, SDL_RENDERER_SOFTWARE);
  }
  if (renderer_) {
    texture_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING,
                                 kWidth, kHeight);
  }
  if (!texture_) {
    std::fprintf(stderr, "talonix: cannot open a window for the slides (%s)\n", SDL_GetError());
    CloseWindow();
    throw emu::ProgramEnded{kNoDisplayExitCode, false};
  }
  // A slide show has no use for the mouse pointer over its pictures.
  SDL_ShowCursor(SDL_DISABLE);
  SDL_RaiseWindow(window_);
}

void DesktopPlayer::CloseWindow() {
  framePending_ = false;
  if (texture_) SDL_DestroyTexture(texture_);
  if (renderer_) SDL_DestroyRenderer(renderer_);
  if (window_) SDL_DestroyWindow(window_);
  texture_ = nullptr;
  renderer_ = nullptr;
  window_ = nullptr;
  closeRequested_ = false;
}

void DesktopPlayer::UploadFrame(const emu::Machine& m) {
  static Uint32 pixels[kWidth * kHeight];
  if (drawsVideoMemory_) {
    ConvertFrame(m.VideoMemory(), m.Dac(), pixels);
  } else {
    std::fill(std::begin(pixels), std::end(pixels), 0xFF000000u);
  }
  SDL_UpdateTexture(texture_, nullptr, pixels, kWidth * sizeof(Uint32));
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

void DesktopPlayer::ModeSet(const emu::Machine& m, Byte biosMode) {
  QueueBreaksFromSignal();
  const Byte mode = biosMode & 0x7F;
  const bool textMode = mode <= 0x03 || mode == 0x07;
  if (textMode) {
    CloseWindow();
    return;
  }
  drawsVideoMemory_ = mode == 0x13;
  if (!window_) {
    OpenWindow();
    // Opening a window takes the host a while; that is no time of the show's.
    Resync(m.Now());
  }
  UploadFrame(m);
  Render();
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
  const LongWord ticks = m.Ticks();
  const bool newTick = ticks != lastTicks_;
  lastTicks_ = ticks;
  PaceTo(m.Now(), newTick);
}

void DesktopPlayer::FrameEnded(const emu::Machine& m, uint64_t frame, bool changed) {
  if (changed) framePending_ = true;
  if (!framePending_) return;
  // Shown when real time reaches the end of the frame, as the monitor would.
  const uint64_t frameEnd = std::min(FrameEndNanos(frame), m.Now());
  PaceTo(frameEnd, true);
  if (!window_ || closeRequested_) return;
  // A host that draws too slowly to show every frame shows fewer of them,
  // never slows the show: a frame more than a frame period late is skipped,
  // and the next frame that ends in time shows the picture as it then stands.
  const auto late = Clock::now() - RealTimeOf(frameEnd);
  if (late > std::chrono::nanoseconds(static_cast<int64_t>(kFrameNanos))) return;
  UploadFrame(m);
  Render();
  framePending_ = false;
  Presented(m, frame);
}

void DesktopPlayer::Exited(const emu::Machine&, int) {
  CloseWindow();
  std::fflush(stdout);
}

}  // namespace desk
