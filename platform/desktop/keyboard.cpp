#include "platform/desktop/keyboard.h"

namespace desk {
namespace {

// A key of the typewriter block: its scan code and the character codes the
// BIOS gives for it alone, with Shift and with Ctrl (-1: Ctrl+key queues
// nothing; for Ctrl+2 the BIOS queues character 0 with scan code 3).
struct TypewriterKey {
  SDL_Scancode Position;
  Byte Scan;
  char Plain;
  char Shifted;
  int Ctrl;
};

constexpr TypewriterKey kTypewriterKeys[] = {
    {SDL_SCANCODE_ESCAPE, 0x01, 27, 27, 27},
    {SDL_SCANCODE_1, 0x02, '1', '!', -1},
    {SDL_SCANCODE_2, 0x03, '2', '@', 0},
    {SDL_SCANCODE_3, 0x04, '3', '#', -1},
    {SDL_SCANCODE_4, 0x05, '4', '$', -1},
    {SDL_SCANCODE_5, 0x06, '5', '%', -1},
    {SDL_SCANCODE_6, 0x07, '6', '^', 30},
    {SDL_SCANCODE_7, 0x08, '7', '&', -1},
    {SDL_SCANCODE_8, 0x09, '8', '*', -1},
    {SDL_SCANCODE_9, 0x0A, '9', '(', -1},
    {SDL_SCANCODE_0, 0x0B, '0', ')', -1},
    {SDL_SCANCODE_MINUS, 0x0C, '-', '_', 31},
    {SDL_SCANCODE_EQUALS, 0x0D, '=', '+', -1},
    {SDL_SCANCODE_BACKSPACE, 0x0E, 8, 8, 127},
    {SDL_SCANCODE_TAB, 0x0F, 9, 0, -1},
    {SDL_SCANCODE_Q, 0x10, 'q', 'Q', 17},
    {SDL_SCANCODE_W, 0x11, 'w', 'W', 23},
    {SDL_SCANCODE_E, 0x12, 'e', 'E', 5},
    {SDL_SCANCODE_R, 0x13, 'r', 'R', 18},
    {SDL_SCANCODE_T, 0x14, 't', 'T', 20},
    {SDL_SCANCODE_Y, 0x15, 'y', 'Y', 25},
    {SDL_SCANCODE_U, 0x16, 'u', 'U', 21},
    {SDL_SCANCODE_I, 0x17, 'i', 'I', 9},
    {SDL_SCANCODE_O, 0x18, 'o', 'O', 15},
    {SDL_SCANCODE_P, 0x19, 'p', 'P', 16},
    {SDL_SCANCODE_LEFTBRACKET, 0x1A, '[', '{', 27},
    {SDL_SCANCODE_RIGHTBRACKET, 0x1B, ']', '}', 29},
    {SDL_SCANCODE_RETURN, 0x1C, 13, 13, 10},
    {SDL_SCANCODE_A, 0x1E, 'a', 'A', 1},
    {SDL_SCANCODE_S, 0x1F, 's', 'S', 19},
    {SDL_SCANCODE_D, 0x20, 'd', 'D', 4},
    {SDL_SCANCODE_F, 0x21, 'f', 'F', 6},
    {SDL_SCANCODE_G, 0x22, 'g', 'G', 7},
    {SDL_SCANCODE_H, 0x23, 'h', 'H', 8},
    {SDL_SCANCODE_J, 0x24, 'j', 'J', 10},
    {SDL_SCANCODE_K, 0x25, 'k', 'K', 11},
    {SDL_SCANCODE_L, 0x26, 'l', 'L', 12},
    {SDL_SCANCODE_SEMICOLON, 0x27, ';', ':', -1},
    {SDL_SCANCODE_APOSTROPHE, 0x28, '\'', '"', -1},
    {SDL_SCANCODE_GRAVE, 0x29, '`', '~', -1},
    {SDL_SCANCODE_BACKSLASH, 0x2B, '\\', '|', 28},
    {SDL_SCANCODE_Z, 0x2C, 'z', 'Z', 26},
    {SDL_SCANCODE_X, 0x2D, 'x', 'X', 24},
    {SDL_SCANCODE_C, 0x2E, 'c', 'C', 3},
    {SDL_SCANCODE_V, 0x2F, 'v', 'V', 22},
    {SDL_SCANCODE_B, 0x30, 'b', 'B', 2},
    {SDL_SCANCODE_N, 0x31, 'n', 'N', 14},
    {SDL_SCANCODE_M, 0x32, 'm', 'M', 13},
    {SDL_SCANCODE_COMMA, 0x33, ',', '<', -1},
    {SDL_SCANCODE_PERIOD, 0x34, '.', '>', -1},
    {SDL_SCANCODE_SLASH, 0x35, '/', '?', -1},
    {SDL_SCANCODE_SPACE, 0x39, ' ', ' ', ' '},
    {SDL_SCANCODE_NONUSBACKSLASH, 0x56, '\\', '|', -1},
};

// Keys that give character 0 and a scan code: alone, with Shift, Ctrl, Alt.
struct ExtendedKey {
  SDL_Scancode Position;
  Byte Plain, Shifted, Ctrl, Alt;
};

constexpr ExtendedKey kFunctionKeys[] = {
    {SDL_SCANCODE_F1, 59, 84, 94, 104},     {SDL_SCANCODE_F2, 60, 85, 95, 105},
    {SDL_SCANCODE_F3, 61, 86, 96, 106},     {SDL_SCANCODE_F4, 62, 87, 97, 107},
    {SDL_SCANCODE_F5, 63, 88, 98, 108},     {SDL_SCANCODE_F6, 64, 89, 99, 109},
    {SDL_SCANCODE_F7, 65, 90, 100, 110},    {SDL_SCANCODE_F8, 66, 91, 101, 111},
    {SDL_SCANCODE_F9, 67, 92, 102, 112},    {SDL_SCANCODE_F10, 68, 93, 103, 113},
    {SDL_SCANCODE_F11, 133, 135, 137, 139}, {SDL_SCANCODE_F12, 134, 136, 138, 140},
};

// The cursor block; Ctrl changes the code of six of them. Shift and Alt leave
// the code alone.
struct CursorKey {
  SDL_Scancode Position;
  SDL_Scancode KeypadPosition;
  Byte Scan;
  Byte Ctrl;
  char KeypadDigit;  // with Num Lock on
};

constexpr CursorKey kCursorKeys[] = {
    {SDL_SCANCODE_HOME, SDL_SCANCODE_KP_7, 71, 119, '7'},
    {SDL_SCANCODE_UP, SDL_SCANCODE_KP_8, 72, 72, '8'},
    {SDL_SCANCODE_PAGEUP, SDL_SCANCODE_KP_9, 73, 132, '9'},
    {SDL_SCANCODE_LEFT, SDL_SCANCODE_KP_4, 75, 115, '4'},
    {SDL_SCANCODE_RIGHT, SDL_SCANCODE_KP_6, 77, 116, '6'},
    {SDL_SCANCODE_END, SDL_SCANCODE_KP_1, 79, 117, '1'},
    {SDL_SCANCODE_DOWN, SDL_SCANCODE_KP_2, 80, 80, '2'},
    {SDL_SCANCODE_PAGEDOWN, SDL_SCANCODE_KP_3, 81, 118, '3'},
    {SDL_SCANCODE_INSERT, SDL_SCANCODE_KP_0, 82, 82, '0'},
    {SDL_SCANCODE_DELETE, SDL_SCANCODE_KP_PERIOD, 83, 83, '.'},
};

// Alt with a key of the digit row gives these scan codes instead of its own.
Byte AltDigitRowScan(Byte scan) { return static_cast<Byte>(scan - 0x02 + 0x78); }

KeyResult Queue(Byte ch, Byte scan) {
  KeyResult r;
  r.Action = KeyAction::Queue;
  r.Key.Char = ch;
  r.Key.Scan = scan;
  return r;
}

}  // namespace

KeyResult TranslateKey(SDL_Scancode scancode, Uint16 mods) {
  const bool shift = (mods & KMOD_SHIFT) != 0;
  const bool ctrl = (mods & KMOD_CTRL) != 0;
  const bool alt = (mods & KMOD_ALT) != 0;
  const bool caps = (mods & KMOD_CAPS) != 0;
  const bool numLock = (mods & KMOD_NUM) != 0;

  if (alt && (scancode == SDL_SCANCODE_RETURN || scancode == SDL_SCANCODE_KP_ENTER)) {
    KeyResult r;
    r.Action = KeyAction::ToggleFullscreen;
    return r;
  }
  if (ctrl && (scancode == SDL_SCANCODE_PAUSE || scancode == SDL_SCANCODE_SCROLLLOCK)) {
    KeyResult r = Queue(0, 0);
    r.Key.CtrlBreak = true;
    return r;
  }

  for (const TypewriterKey& k : kTypewriterKeys) {
    if (k.Position != scancode) continue;
    const bool letter = k.Plain >= 'a' && k.Plain <= 'z';
    if (alt) {
      if (k.Scan >= 0x02 && k.Scan <= 0x0D) return Queue(0, AltDigitRowScan(k.Scan));
      if (k.Position == SDL_SCANCODE_SPACE) return Queue(' ', k.Scan);
      return Queue(0, k.Scan);
    }
    if (ctrl) {
      if (k.Ctrl < 0) return {};
      return Queue(static_cast<Byte>(k.Ctrl), k.Scan);
    }
    const bool upper = letter ? (shift != caps) : shift;
    return Queue(static_cast<Byte>(upper ? k.Shifted : k.Plain), k.Scan);
  }

  for (const ExtendedKey& k : kFunctionKeys) {
    if (k.Position != scancode) continue;
    return Queue(0, alt ? k.Alt : ctrl ? k.Ctrl : shift ? k.Shifted : k.Plain);
  }

  for (const CursorKey& k : kCursorKeys) {
    if (k.Position == scancode) return Queue(0, ctrl ? k.Ctrl : k.Scan);
    if (k.KeypadPosition == scancode) {
      // Num Lock turns the keypad into digits; Shift turns it back.
      if (numLock != shift && !ctrl && !alt) return Queue(static_cast<Byte>(k.KeypadDigit), k.Scan);
      return Queue(0, ctrl ? k.Ctrl : k.Scan);
    }
  }

  switch (scancode) {
    case SDL_SCANCODE_KP_DIVIDE:
      return Queue('/', 0x35);
    case SDL_SCANCODE_KP_MULTIPLY:
      return Queue('*', 0x37);
    case SDL_SCANCODE_KP_MINUS:
      return Queue('-', 0x4A);
    case SDL_SCANCODE_KP_PLUS:
      return Queue('+', 0x4E);
    case SDL_SCANCODE_KP_ENTER:
      return Queue(ctrl ? 10 : 13, 0x1C);
    case SDL_SCANCODE_KP_5:
      if (numLock != shift && !ctrl && !alt) return Queue('5', 0x4C);
      return {};
    default:
      return {};  // modifiers, locks, Pause alone, keys a PC keyboard lacks
  }
}

}  // namespace desk
