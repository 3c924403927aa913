#include "frontends/desktop/desktop_player.h"

#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "frontends/desktop/break_signal.h"
#include "frontends/desktop/gpu_probe.h"
#include "frontends/desktop/keyboard.h"
#include "frontends/desktop/terminal.h"

namespace desk {
namespace {

// The VGA's frame period, 70.086 frames a second.
constexpr uint64_t kFrameNanos = VgaFrameNanos;

}  // namespace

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
  window_.StartFullscreen(arguments.Fullscreen);
  config.StartHundredths = LocalHundredthsSinceMidnight();
  config.Watch = this;
  breaksHandled_ = BreakSignals();  // signals before the run are not its
  breakFromSignal_ = false;
  holding_ = false;
  holdEnded_ = false;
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
  const int signals = BreakSignals();
  while (breaksHandled_ < signals) {
    ++breaksHandled_;
    breakFromSignal_ = true;
    emu::Keystroke key;
    key.CtrlBreak = true;
    QueueKey(key);
  }
}

void DesktopPlayer::HandleEvent(const SDL_Event& e) {
  const bool open = window_.Showing();
  switch (e.type) {
    case SDL_KEYDOWN: {
      if (!open) break;
      const KeyResult r = TranslateKey(e.key.keysym.scancode, e.key.keysym.mod);
      if (r.Action == KeyAction::Queue && holding_) {
        // A key held down since it ended the show repeats: not a new key.
        if (!e.key.repeat) holdEnded_ = true;
      } else if (r.Action == KeyAction::Queue) {
        QueueKey(r.Key);
      } else if (r.Action == KeyAction::ToggleFullscreen && !e.key.repeat) {
        window_.SetFullscreen(!window_.IsFullscreen());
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
          window_.Redraw();
          return;
        default:
          return;
      }
      [[fallthrough]];
    case SDL_QUIT:
      // Closing the window ends the show as a key does: the closing notice
      // follows (on the terminal only: the window is gone) and the exit code
      // is 0. After the end it ends the hold.
      if (open && holding_) {
        holdEnded_ = true;
        window_.Hide();
      } else if (open) {
        emu::Keystroke esc;
        esc.Char = 27;
        esc.Scan = 0x01;
        QueueKey(esc);
        window_.Hide();
      }
      break;
    default:
      break;
  }
}

bool DesktopPlayer::OpenWindow() {
  if (window_.Open(title_)) return true;
  std::fprintf(stderr, "talonix: cannot open a window for the slides (%s)\n", SDL_GetError());
  CloseWindow();
  return false;
}

void DesktopPlayer::CloseWindow() {
  pacer_.ForgetFrame();
  window_.Close();
}

bool DesktopPlayer::UpdatePicture(const emu::Machine& m, uint64_t frame) {
  const Byte mode = m.BiosMode();
  if (BiosModeIsText(mode)) {
    TextScreen screen = m.TextDisplay();
    screen.CursorShown = screen.CursorShown && CursorOnInFrame(frame);
    return window_.ShowText(screen, m.Dac());
  }
  // Other graphics modes show black: an all-zero picture and DAC.
  static const Byte kBlack[PictureSize] = {};
  if (mode != BiosModeGraphics) return window_.Show(kBlack, kBlack);
  return window_.Show(m.VideoMemory(), m.Dac());
}

uint64_t DesktopPlayer::FrameAt(realtime::Nanos now) const {
  const realtime::Nanos since = now - pacer_.RealTimeOf(0);
  return since > 0 ? static_cast<uint64_t>(since) / kFrameNanos : 0;
}

void DesktopPlayer::ModeSet(const emu::Machine& m, Byte biosMode) {
  QueueBreaksFromSignal();
  // The window opens with the first graphics mode (the text screen before
  // it lasts no time on the machine's clock) and stays for the whole run:
  // text mode is drawn in it as the VGA shows it.
  const bool opening = !window_.Handle();
  if (BiosModeIsText(biosMode & 0x7F)) {
    if (!opening) UpdatePicture(m, m.Frame());
    return;
  }
  if (opening && !OpenWindow()) throw emu::ProgramEnded{kNoDisplayExitCode, false};
  UpdatePicture(m, m.Frame());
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
  // In text mode the cursor's blink changes the screen too.
  const bool blink = frame > 0 && BiosModeIsText(m.BiosMode()) &&
                     CursorOnInFrame(frame) != CursorOnInFrame(frame - 1);
  if (!pacer_.FrameEnded(*this, frame, changed || blink, m.Now())) return;
  // Only what changed on the screen is drawn (the machine also reports
  // changes of the memory the mode does not show).
  if (UpdatePicture(m, frame)) Presented(m, frame);
}

void DesktopPlayer::Exited(const emu::Machine& m, int) {
  std::fflush(stdout);
  // Where no terminal shows the console, the window keeps the last screen,
  // opened for it if the show never began (an abort line, an error before
  // the first picture). Not when the window was closed, nor after a SIGINT,
  // which asks the process to end.
  holding_ = keepLastScreen_ && !breakFromSignal_ && (window_.Showing() || !window_.Handle());
  if (holding_ && !window_.Handle()) holding_ = OpenWindow();
  if (!holding_) {
    CloseWindow();
    return;
  }
  endText_ = BiosModeIsText(m.BiosMode());
  endScreen_ = m.TextDisplay();
  std::memcpy(endDac_, m.Dac(), sizeof endDac_);
  UpdatePicture(m, m.Frame());
  // A key typed after the program's last look at the keyboard (it waits in
  // the BIOS queue, where DOS's prompt would take it) is already the key.
  holdEnded_ = m.KeysQueued() > 0;
}

void DesktopPlayer::HoldLastScreen() {
  while (holding_ && !holdEnded_ && BreakSignals() == breaksHandled_) {
    const realtime::Nanos now = Now();
    const uint64_t frame = FrameAt(now);
    // The text screen's cursor goes on blinking: the next change of its
    // phase ends the wait, as an event does. A picture waits for events.
    realtime::Nanos until = now + 250 * realtime::kMillisecond;
    if (endText_) {
      TextScreen screen = endScreen_;
      screen.CursorShown = screen.CursorShown && CursorOnInFrame(frame);
      window_.ShowText(screen, endDac_);
      until = pacer_.RealTimeOf(pacer_.FrameEndNanos(frame | 7));
    }
    if (eventWait_) {
      WaitForEvent(
          static_cast<int>(std::max<realtime::Nanos>(until - now, 0) / realtime::kMillisecond) + 1);
    } else {
      SleepUntil(std::min(until, now + realtime::kMaxSlice));
    }
    PumpEvents();
  }
  holding_ = false;
}

}  // namespace desk
