// The desktop front end of the player: the emulated PC paced against real
// time, its screen shown in a window (window.h): mode 13h, and the text
// screen as the VGA shows it; the console mirrored on the terminal
// (terminal.h), and the window's keys (keyboard.h) and SIGINT
// (break_signal.h) fed to the BIOS keyboard queue.
#pragma once

#include <SDL.h>

#include <chrono>
#include <cstdint>
#include <string>

#include "frontends/desktop/arguments.h"
#include "frontends/desktop/window.h"
#include "frontends/realtime/pacing.h"
#include "platform/emulated/emulated_pc.h"

namespace desk {

// Exit code when no window can be opened (no display). No run-time error of
// the player and no DOS error code uses it.
constexpr int kNoDisplayExitCode = 250;

// The time of day from the local clock, in hundredths of a second since
// midnight, as DOS would have it at start.
uint32_t LocalHundredthsSinceMidnight();

// The pacing against real time is realtime::Pacer's, with this player as its
// host (the steady clock, SDL's events, SIGINT as Ctrl-Break, sleeps on the
// monotonic clock); the window, the terminal and the keys are its own.
class DesktopPlayer : public emu::Observer, private realtime::PacingHost {
 public:
  DesktopPlayer();
  ~DesktopPlayer() override;
  DesktopPlayer(const DesktopPlayer&) = delete;
  DesktopPlayer& operator=(const DesktopPlayer&) = delete;

  // Starts SDL's video. False, with one line in `error`, when there is no
  // display to open a window on.
  bool Open(std::string& error);
  // The machine's configuration for a run of the show the arguments name,
  // starting at the local time of day, watched by this player. Without a
  // root file the run's directory is the current one and the player finds
  // its root file there under its built-in name, as on DOS; with one, the
  // run's directory is the file's folder and the file stands for the root
  // file. The window's title is the show's name. Real time counts from this
  // call.
  emu::Config MakeConfig(const Arguments& arguments = {});
  // Whether the window keeps the last screen after the program ends (the
  // closing notice, an error line), until a key in the window, its closing
  // or SIGINT: where no terminal shows the console (TerminalAttached). Off
  // by default: the window closes when the program ends.
  void KeepLastScreen(bool keep) { keepLastScreen_ = keep; }
  // After the run: where the window keeps the last screen, waits for that
  // key, closing or SIGINT, the cursor blinking on as the VGA blinks it;
  // returns at once otherwise. The exit code stays the program's.
  void HoldLastScreen();
  // Closes the window and SDL.
  void Close();

  void ModeSet(const emu::Machine& m, Byte biosMode) override;
  void ConsoleLine(const emu::Machine& m, std::string_view text) override;
  void ConsoleCleared(const emu::Machine& m) override;
  void ClockAdvanced(const emu::Machine& m) override;
  void Exited(const emu::Machine& m, int code) override;
  bool WantsFrames() const override { return true; }
  void FrameEnded(const emu::Machine& m, uint64_t frame, bool changed) override;

  // How the window is drawn: SDL's renderer by name, or "framebuffer".
  std::string DrawPathName() const { return window_.DrawPathName(); }
  // The window once it has opened (with the first graphics mode, or at the
  // end to keep the last screen), until the program ends; else null.
  SDL_Window* Window() const { return window_.Handle(); }

 protected:
  using Clock = std::chrono::steady_clock;
  // The real time at which the virtual clock reads `virtualNanos`.
  Clock::time_point RealTimeOf(uint64_t virtualNanos) const;
  // Hook for measuring: a frame has just been put on the window.
  virtual void Presented(const emu::Machine&, uint64_t /*frame*/) {}

 private:
  // The pacer's host.
  realtime::Nanos Now() override;
  void LookAtEvents() override;
  uint64_t KeysGiven() const override { return keysQueued_; }
  bool WaitsForEvents() const override { return eventWait_; }
  void WaitForEvent(int milliseconds) override;
  void SleepUntil(realtime::Nanos until) override;
  bool CanShowPicture() const override { return window_.Showing(); }

  void PumpEvents();
  void HandleEvent(const SDL_Event& e);
  void QueueBreaksFromSignal();
  void QueueKey(const emu::Keystroke& key);
  // Opens the window; false, with a line on standard error, when it cannot.
  bool OpenWindow();
  void CloseWindow();
  // Brings the window up to date with the machine's screen as the VGA shows
  // it in frame `frame` (the cursor's blink); false when nothing on it had
  // to change.
  bool UpdatePicture(const emu::Machine& m, uint64_t frame);
  // The VGA's frame at real time `now`, counted on from the show's clock.
  uint64_t FrameAt(realtime::Nanos now) const;

  std::string title_;
  bool sdlStarted_ = false;
  bool ansi_ = false;
  bool eventWait_ = false;  // the video driver can wait for events
  desk::Window window_;
  realtime::Pacer pacer_;
  uint64_t keysQueued_ = 0;
  int breaksHandled_ = 0;
  bool breakFromSignal_ = false;  // a SIGINT was given to the program as Ctrl-Break
  bool keepLastScreen_ = false;
  // The program has ended and the window keeps its last screen: the text
  // screen (endText_) through endDac_, or the picture already on the window.
  bool holding_ = false;
  bool holdEnded_ = false;  // a key, the window's closing or SIGINT ends the hold
  bool endText_ = false;
  TextScreen endScreen_;
  Byte endDac_[768] = {};
};

}  // namespace desk
