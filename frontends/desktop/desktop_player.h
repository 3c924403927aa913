// The desktop front end of the player: the emulated PC paced against real
// time, mode 13h shown in a window, the console mirrored on the terminal and
// the window's keys fed to the BIOS keyboard queue.
#pragma once

#include <SDL.h>

#include <chrono>
#include <cstdint>
#include <string>

#include "frontends/desktop/arguments.h"
#include "frontends/realtime/pacing.h"
#include "platform/emulated/emulated_pc.h"
#include "platform/vga.h"

namespace desk {

// Exit code when no window can be opened (no display). No run-time error of
// the player and no DOS error code uses it.
constexpr int kNoDisplayExitCode = 250;

// Where the 320x200 picture goes in a window of `width` x `height` pixels:
// the largest 4:3 rectangle that fits, centred (the VGA monitor showed its
// 320x200 frame on a 4:3 tube), black bars on the remaining sides.
SDL_Rect PictureRect(int width, int height);

// Converts 64000 palette indices through the 256 DAC entries to 0xAARRGGBB
// pixels with full alpha.
void ConvertFrame(const Byte* video, const Byte* dac, Uint32* out);

// The part of the picture that differs between two frames: rows [Top,
// Bottom) and columns [Left, Right). Empty when nothing differs.
struct DirtyRect {
  int Left = 0, Top = 0, Right = 0, Bottom = 0;
  bool Empty() const { return Right <= Left || Bottom <= Top; }
};

// What differs between the frame last shown (`shownVideo`, `shownDac`) and
// the current one: the whole picture when a DAC entry changed (any pixel may
// use it), else the bounding box of the changed pixels.
DirtyRect FrameDifference(const Byte* shownVideo, const Byte* shownDac, const Byte* video,
                          const Byte* dac);

// Converts rows [top, bottom) of the picture through the DAC to 0xAARRGGBB
// pixels with full alpha, `out` holding the whole 320x200 picture.
void ConvertRows(const Byte* video, const Byte* dac, Uint32* out, int top, int bottom);

// How the window is drawn. OpenGL through SDL's renderer where the host draws
// it in hardware; elsewhere (a software OpenGL such as llvmpipe draws the
// whole window on the processor, every frame) the player scales the changed
// part of the picture into the window's own framebuffer and sends only that.
enum class DrawPath { Renderer, Framebuffer };

struct GraphicsHost {
  bool RenderDriverChosen = false;  // SDL_RENDER_DRIVER names SDL's renderer
  bool SoftwareGlForced = false;    // LIBGL_ALWAYS_SOFTWARE asks for software GL
  std::string VideoDriver;          // SDL's: x11, wayland, dummy, ...
  bool GpuDevice = false;           // a DRM render node or NVIDIA device opens
  bool DirectRendering = false;     // the X server offers DRI2, DRI3 or NV-GLX
};
DrawPath ChooseDrawPath(const GraphicsHost& host);

// The window size the player opens with: 1280x960 when the display's usable
// area holds it, else the largest of 960x720 and 640x480 that fits.
void DefaultWindowSize(int usableWidth, int usableHeight, int& width, int& height);

// The time of day from the local clock, in hundredths of a second since
// midnight, as DOS would have it at start.
uint32_t LocalHundredthsSinceMidnight();

// SIGINT on the host becomes Ctrl-Break on the emulated PC. Installs the
// handler (and keeps SDL from turning the signal into a quit event).
void InstallBreakSignal();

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
  std::string DrawPathName() const;
  // The window while a graphics mode is on, else null.
  SDL_Window* Window() const { return window_; }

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
  bool CanShowPicture() const override { return window_ && !closeRequested_; }

  void PumpEvents();
  void HandleEvent(const SDL_Event& e);
  void QueueBreaksFromSignal();
  void QueueKey(const emu::Keystroke& key);
  void OpenWindow();
  void CloseWindow();
  // Desktop fullscreen on or off: the window manager's fullscreen state, or
  // where no window manager carries it out, the window sized to the screen
  // by the player and back to its earlier place and size.
  void SetFullscreen(bool on);
  bool IsFullscreen() const;
  void OpenDrawing();
  // Brings the window up to date with the machine's picture; false when
  // nothing on it had to change.
  bool UpdatePicture(const emu::Machine& m);
  // Draws the whole window again from the picture last taken (after an
  // expose or a resize).
  void Redraw();
  void Render();
  void DrawFramebuffer(DirtyRect dirty, bool whole);

  std::string title_;
  bool fullscreen_ = false;     // the window opens fullscreen (Alt+Enter switches)
  bool ownFullscreen_ = false;  // no window manager: the player sizes the window
  SDL_Rect windowed_{};         // the window's place before the player's fullscreen
  bool sdlStarted_ = false;
  bool ansi_ = false;
  bool eventWait_ = false;  // the video driver can wait for events
  SDL_Window* window_ = nullptr;
  SDL_Renderer* renderer_ = nullptr;
  SDL_Texture* texture_ = nullptr;
  DrawPath path_ = DrawPath::Renderer;
  bool haveShown_ = false;  // shownVideo_ and shownDac_ hold the window's picture
  Byte shownVideo_[PictureSize] = {};
  Byte shownDac_[768] = {};
  Uint32 pixels_[PictureSize] = {};      // the picture on the window, 0xAARRGGBB
  SDL_Surface* drawnSurface_ = nullptr;  // the framebuffer last drawn whole
  int drawnWidth_ = 0;
  int drawnHeight_ = 0;
  bool closeRequested_ = false;    // the window was closed; its key is queued
  bool drawsVideoMemory_ = false;  // mode 13h (other graphics modes show black)
  realtime::Pacer pacer_;
  uint64_t keysQueued_ = 0;
  int breaksHandled_ = 0;
};

}  // namespace desk
