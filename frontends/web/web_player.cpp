#include "frontends/web/web_player.h"

#include <emscripten.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "platform/host/code_page_437.h"
#include "platform/host/pc_keyboard.h"

// The page's side (frontends/web/player.js): Module.talonix holds the canvas
// and the keys pressed.
EM_JS(void, talonix_web_draw, (const Byte* rgba, double frame, double virtualMs),
      { Module.talonix.draw(HEAPU8.subarray(rgba, rgba + 256000), frame, virtualMs); });
// The text screen: 720x400 RGBA without the cursor, the cursor's 9x16 cell
// with it (null: no cursor) at dot (x, y), the screen's lines, the virtual
// time (the blink's phase is counted from the clock's start).
EM_JS(void, talonix_web_text,
      (const Byte* rgba, const Byte* cursor, int x, int y, const char* lines, double virtualMs), {
        Module.talonix.text(HEAPU8.subarray(rgba, rgba + 1152000),
                            cursor ? HEAPU8.subarray(cursor, cursor + 576) : null, x, y,
                            UTF8ToString(lines), virtualMs);
      });
// The next key pressed on the page as (usage << 8 | modifiers), or -1.
EM_JS(int, talonix_web_next_key, (), { return Module.talonix.nextKey(); });
// Waits `ms` milliseconds on the page's timers, or until a key is pressed.
EM_ASYNC_JS(void, talonix_web_wait, (int ms), { await Module.talonix.wait(ms); });

namespace web {
namespace {

// The browser draws and delivers events only while the machine waits; a
// machine behind real time that never sleeps still lets it in this often.
constexpr realtime::Nanos kMaxRunWithoutYield = 20 * realtime::kMillisecond;

// The 256 DAC entries as RGBA bytes, each component widened once.
using RgbaColours = Byte[256][4];
void DacToRgba(const Byte* dac, RgbaColours& colour) {
  for (int i = 0; i < 256; ++i) {
    for (int c = 0; c < 3; ++c) colour[i][c] = WidenDacComponent(dac[3 * i + c]);
    colour[i][3] = 255;
  }
}

}  // namespace

void ConvertToRgba(const Byte* video, const Byte* dac, Byte* rgba) {
  RgbaColours colour;
  DacToRgba(dac, colour);
  for (LongWord i = 0; i < PictureSize; ++i) std::memcpy(rgba + 4 * i, colour[video[i]], 4);
}

void TextToRgba(TextScreen screen, const Byte* dac, std::vector<Byte>& rgba,
                std::vector<Byte>& cursorCell) {
  std::vector<Byte> dots(static_cast<size_t>(kTextScreenWidth) * kTextScreenHeight);
  const bool cursor = screen.CursorShown;
  screen.CursorShown = false;
  DrawTextScreen(screen, dots.data());
  RgbaColours colour;
  DacToRgba(dac, colour);
  rgba.resize(dots.size() * 4);
  for (size_t i = 0; i < dots.size(); ++i) std::memcpy(&rgba[4 * i], colour[dots[i]], 4);
  cursorCell.clear();
  if (!cursor) return;
  screen.CursorShown = true;
  DrawTextCells(screen, screen.CursorRow, screen.CursorColumn, screen.CursorRow + 1,
                screen.CursorColumn + 1, dots.data());
  for (int y = 0; y < kTextCellHeight; ++y) {
    const size_t row =
        static_cast<size_t>(screen.CursorRow * kTextCellHeight + y) * kTextScreenWidth +
        screen.CursorColumn * kTextCellWidth;
    for (int x = 0; x < kTextCellWidth; ++x) {
      cursorCell.insert(cursorCell.end(), colour[dots[row + x]], colour[dots[row + x]] + 4);
    }
  }
}

WebPlayer::WebPlayer() : pacer_(static_cast<double>(VgaFrameNanos)) {}

emu::Config WebPlayer::MakeConfig(const std::string& rootFile, uint32_t startHundredths) {
  emu::Config config;
  config.Directory = "/";
  config.RootFile = rootFile;
  config.StartHundredths = startHundredths;
  config.Watch = this;
  graphics_ = false;
  shown_ = Shown::Nothing;
  pacer_.Start(Now());
  lastYield_ = Now();
  return config;
}

realtime::Nanos WebPlayer::Now() {
  return static_cast<realtime::Nanos>(emscripten_get_now() * 1e6);
}

void WebPlayer::Yield(int milliseconds) {
  talonix_web_wait(milliseconds);
  lastYield_ = Now();
}

void WebPlayer::LookAtEvents() {
  if (Now() - lastYield_ > kMaxRunWithoutYield) Yield(0);
  for (int key = talonix_web_next_key(); key >= 0; key = talonix_web_next_key()) {
    // The page's modifier bits, from bit 0: Shift, Ctrl, Alt, Caps Lock,
    // Num Lock (player.js).
    PcModifiers mods;
    mods.Shift = key & 1;
    mods.Ctrl = key & 2;
    mods.Alt = key & 4;
    mods.CapsLock = key & 8;
    mods.NumLock = key & 16;
    const PcKeyPress press = PcKeyFor(key >> 8, mods);
    // Alt+Enter is the page's (its fullscreen button does the same).
    if (press.What != PcKeyPress::Kind::Keystroke) continue;
    emu::Keystroke stroke;
    stroke.Char = press.Char;
    stroke.Scan = press.Scan;
    stroke.CtrlBreak = press.CtrlBreak;
    emu::Current().QueueKey(stroke);
    ++keysQueued_;
  }
}

void WebPlayer::WaitForEvent(int milliseconds) { Yield(std::max(milliseconds, 0)); }

void WebPlayer::SleepUntil(realtime::Nanos until) {
  // The page's timers count whole milliseconds: the last stretch is a
  // zero-length turn of the browser, repeated until the moment.
  const realtime::Nanos left = until - Now();
  Yield(static_cast<int>(std::max<realtime::Nanos>(left / realtime::kMillisecond, 0)));
}

void WebPlayer::ShowText(const emu::Machine& m) {
  const TextScreen screen = m.TextDisplay();
  if (shown_ == Shown::Text && screen == shownText_ &&
      std::memcmp(shownDac_, m.Dac(), sizeof shownDac_) == 0) {
    return;
  }
  shownText_ = screen;
  std::memcpy(shownDac_, m.Dac(), sizeof shownDac_);
  shown_ = Shown::Text;
  TextToRgba(screen, shownDac_, textRgba_, cursorRgba_);
  std::string lines;
  for (const std::string& line : m.ScreenLines()) {
    lines += Cp437ToUtf8(line);
    lines += '\n';
  }
  talonix_web_text(textRgba_.data(), cursorRgba_.empty() ? nullptr : cursorRgba_.data(),
                   screen.CursorColumn * kTextCellWidth, screen.CursorRow * kTextCellHeight,
                   lines.c_str(), static_cast<double>(m.Now()) / 1e6);
}

void WebPlayer::Draw(const emu::Machine& m, uint64_t frame) {
  if (shown_ == Shown::Picture && std::memcmp(shownVideo_, m.VideoMemory(), PictureSize) == 0 &&
      std::memcmp(shownDac_, m.Dac(), sizeof shownDac_) == 0) {
    return;
  }
  std::memcpy(shownVideo_, m.VideoMemory(), PictureSize);
  std::memcpy(shownDac_, m.Dac(), sizeof shownDac_);
  shown_ = Shown::Picture;
  ConvertToRgba(shownVideo_, shownDac_, rgba_);
  talonix_web_draw(rgba_, static_cast<double>(frame), static_cast<double>(m.Now()) / 1e6);
}

void WebPlayer::ModeSet(const emu::Machine& m, Byte biosMode) {
  const Byte mode = biosMode & 0x7F;
  graphics_ = mode == BiosModeGraphics;
  if (BiosModeIsText(mode)) {
    ShowText(m);
    return;
  }
  // Other graphics modes show black.
  if (!graphics_) {
    static const Byte kBlack[PictureSize] = {};
    ConvertToRgba(kBlack, kBlack, rgba_);
    talonix_web_draw(rgba_, static_cast<double>(m.Frame()), static_cast<double>(m.Now()) / 1e6);
    shown_ = Shown::Nothing;
    return;
  }
  shown_ = Shown::Nothing;
  Draw(m, m.Frame());
  // Putting the first picture up is no time of the show's.
  pacer_.Resync(m.Now(), Now());
}

void WebPlayer::ClockAdvanced(const emu::Machine& m) {
  pacer_.ClockAdvanced(*this, m.Now(), m.Ticks());
}

void WebPlayer::FrameEnded(const emu::Machine& m, uint64_t frame, bool changed) {
  if (!pacer_.FrameEnded(*this, frame, changed, m.Now())) return;
  if (graphics_) {
    Draw(m, frame);
  } else if (BiosModeIsText(m.BiosMode())) {
    ShowText(m);
  }
}

void WebPlayer::Exited(const emu::Machine& m, int) {
  // The last screen stays on the canvas: the text screen with its cursor
  // (the closing notice, an error line), or the picture of a show stopped by
  // a run-time error.
  if (BiosModeIsText(m.BiosMode())) ShowText(m);
}

}  // namespace web
