// The browser front end of the player: the emulated PC paced against the
// page's clock (frontends/realtime/), mode 13h and the text screen drawn on
// a canvas as the VGA shows them (the text screen by the one renderer,
// platform/host/text_screen.h) and the page's keys fed to the BIOS keyboard
// queue.
// Built with Emscripten and Asyncify: where the pacer sleeps, the whole call
// stack of the machine is put aside and the browser runs (draws the canvas,
// delivers keys) until a timer or a key wakes the machine again.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "frontends/realtime/pacing.h"
#include "platform/emulated/emulated_pc.h"
#include "platform/host/text_screen.h"
#include "platform/vga.h"

namespace web {

// The canvas's pixels of a picture: 64000 palette indices through the 256
// DAC entries, each component widened once (WidenDacComponent), as RGBA
// bytes with full alpha.
void ConvertToRgba(const Byte* video, const Byte* dac, Byte* rgba);

// The canvas's pixels of the text screen: `screen`'s 720x400 dots through
// the DAC, as RGBA bytes with full alpha, drawn without the cursor; and the
// cursor's cell (9x16 dots) with the cursor on, the page's to blink.
void TextToRgba(TextScreen screen, const Byte* dac, std::vector<Byte>& rgba,
                std::vector<Byte>& cursorCell);

class WebPlayer : public emu::Observer, private realtime::PacingHost {
 public:
  WebPlayer();
  // The machine's configuration for a run of `rootFile` (a file of the
  // page's file system that stands for the root file), starting at
  // `startHundredths` past midnight. Real time counts from this call.
  emu::Config MakeConfig(const std::string& rootFile, uint32_t startHundredths);

  // Pacing and the canvas.
  void ClockAdvanced(const emu::Machine& m) override;
  bool WantsFrames() const override { return true; }
  void FrameEnded(const emu::Machine& m, uint64_t frame, bool changed) override;
  // In text mode the canvas shows the text screen whenever it changes, and
  // keeps it after the end, the page blinking its cursor.
  void ModeSet(const emu::Machine& m, Byte biosMode) override;
  void Exited(const emu::Machine& m, int code) override;

 private:
  // The pacer's host: the page's clock and timers. Every wait is a turn of
  // the browser (Yield), which a key pressed on the page ends early.
  realtime::Nanos Now() override;
  bool WaitsForEvents() const override { return true; }
  void WaitForEvent(int milliseconds) override;
  void SleepUntil(realtime::Nanos until) override;
  // Keys pressed on the page since the last look go to the BIOS queue.
  void LookAtEvents() override;
  uint64_t KeysGiven() const override { return keysQueued_; }
  // The canvas is always there to show a picture.
  bool CanShowPicture() const override { return true; }

  // Gives the browser its turn for `milliseconds` (0: only what is due now);
  // a key pressed meanwhile ends the wait.
  void Yield(int milliseconds);
  // The text screen to the canvas, when it changed since it was last shown,
  // and its 25 lines to the page as the canvas's text.
  void ShowText(const emu::Machine& m);
  void Draw(const emu::Machine& m, uint64_t frame);

  realtime::Pacer pacer_;
  uint64_t keysQueued_ = 0;
  realtime::Nanos lastYield_ = 0;
  bool graphics_ = false;  // mode 13h is on: the canvas shows video memory
  // What the canvas shows, held in the shown... members below: nothing to
  // compare with yet (or black), mode 13h's picture or the text screen.
  enum class Shown { Nothing, Picture, Text };
  Shown shown_ = Shown::Nothing;
  Byte shownVideo_[PictureSize] = {};
  Byte shownDac_[768] = {};
  Byte rgba_[PictureSize * 4] = {};
  TextScreen shownText_;
  std::vector<Byte> textRgba_;
  std::vector<Byte> cursorRgba_;
};

}  // namespace web
