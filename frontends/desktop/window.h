// The desktop player's window, one for the whole run once it has opened:
// opened hidden, sized and shown; desktop fullscreen on and off; the picture
// of mode 13h (320x200) or the text screen (720x400 dots) drawn the way
// draw_path.h chooses, only where it changed, nearest neighbour at 4:3
// between black bars.
#pragma once

#include <SDL.h>

#include <string>
#include <vector>

#include "frontends/desktop/draw_path.h"
#include "frontends/desktop/picture.h"
#include "platform/host/text_screen.h"
#include "platform/types.h"
#include "platform/vga.h"

namespace desk {

// The window size the player opens with: 1280x960 when the display's usable
// area holds it, else the largest of 960x720 and 640x480 that fits.
void DefaultWindowSize(int usableWidth, int usableHeight, int& width, int& height);

class Window {
 public:
  Window() = default;
  ~Window() { Close(); }
  Window(const Window&) = delete;
  Window& operator=(const Window&) = delete;

  // Whether the next window opens in desktop fullscreen. Alt+Enter's toggles
  // carry over to the windows that follow.
  void StartFullscreen(bool on) { fullscreen_ = on; }
  // Opens the window with `title`, the drawing chosen and nothing shown yet.
  // False when no window or no way to draw it could be made (SDL_GetError
  // says why; Close then puts it away).
  bool Open(const std::string& title);
  void Close();
  // Hides the window for good, once its closing was asked for: nothing is
  // drawn on it any more.
  void Hide();
  // The window, while it is open, else null.
  SDL_Window* Handle() const { return window_; }
  // Open and not hidden: pictures can be shown.
  bool Showing() const { return window_ && !hidden_; }

  // Brings the window up to date with the 320x200 picture `video` through
  // `dac`; false when nothing on it had to change.
  bool Show(const Byte* video, const Byte* dac);
  // Brings the window up to date with the text screen `screen` through
  // `dac`, redrawing only the cells that changed (the cursor's blink: one
  // cell); false when nothing on it had to change.
  bool ShowText(const TextScreen& screen, const Byte* dac);
  // Draws the whole window again from the picture last shown (after an
  // expose or a resize).
  void Redraw();

  // Desktop fullscreen on or off: the window manager's fullscreen state, or
  // where no window manager carries it out, the window sized to the screen
  // by the player and back to its earlier place and size.
  void SetFullscreen(bool on);
  bool IsFullscreen() const;

  // How the window is drawn: SDL's renderer by name, or "framebuffer".
  std::string DrawPathName() const;

 private:
  // What the window shows: nothing yet, mode 13h's picture or the text
  // screen.
  enum class Shown { Nothing, Picture, Text };

  void OpenDrawing();
  // Puts the part `dirty` of the pixels on the window (all of it when
  // `whole`), through the texture or into the framebuffer.
  void Present(DirtyRect dirty, bool whole);
  void Render();
  void DrawFramebuffer(DirtyRect dirty, bool whole);
  int SourceWidth() const { return shown_ == Shown::Text ? kTextScreenWidth : ScreenColumns; }
  int SourceHeight() const { return shown_ == Shown::Text ? kTextScreenHeight : ScreenRows; }

  bool fullscreen_ = false;     // the window is (or opens) fullscreen
  bool ownFullscreen_ = false;  // no window manager: the player sizes the window
  SDL_Rect windowed_{};         // the window's place before the player's fullscreen
  bool hidden_ = false;         // its closing was asked for
  SDL_Window* window_ = nullptr;
  SDL_Renderer* renderer_ = nullptr;
  SDL_Texture* pictureTexture_ = nullptr;  // 320x200
  SDL_Texture* textTexture_ = nullptr;     // 720x400
  DrawPath path_ = DrawPath::Renderer;
  Shown shown_ = Shown::Nothing;  // and the shown... members below hold it
  Byte shownVideo_[PictureSize] = {};
  TextScreen shownText_;
  Byte shownDac_[768] = {};
  std::vector<Byte> textDots_;  // the text screen's DAC entries, 720x400
  // The picture on the window, 0xAARRGGBB, as wide as what is shown.
  std::vector<Uint32> pixels_;
  SDL_Surface* drawnSurface_ = nullptr;  // the framebuffer last drawn whole
  int drawnWidth_ = 0;
  int drawnHeight_ = 0;
};

}  // namespace desk
