/*
 * Turns a key press and its modifiers into a keystroke of character and scan code, a fullscreen
 * toggle or an empty result. Two chords are tested first, then the typewriter, function, cursor
 * and keypad tables are searched in that order, and the first entry with the key's usage decides.
 * Character 0 marks a key known by its scan code alone.
 */
#include "platform/desktop/keyboard.h"

#include "platform/host/pc_keyboard.h"

namespace desk {
namespace {

// The key tables give a key's place as its USB keyboard usage, which is what
// SDL's scancodes number.
static_assert(SDL_SCANCODE_A == 4 && SDL_SCANCODE_RETURN == 40 && SDL_SCANCODE_F1 == 58 &&
                  SDL_SCANCODE_KP_DIVIDE == 84 && SDL_SCANCODE_NONUSBACKSLASH == 100,
              "SDL scancodes are USB keyboard usages");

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

  const int usage = scancode;
  for (const PcTypewriterKey& k : PcTypewriterKeys) {
    if (k.Usage != usage) continue;
    const bool letter = k.Plain >= 'a' && k.Plain <= 'z';
    // Alt is looked at before Ctrl, so with both held the Ctrl code is not used.
    if (alt) {
      if (InDigitRow(k.Scan)) return Queue(0, AltDigitRowScan(k.Scan));
      if (k.Usage == SDL_SCANCODE_SPACE) return Queue(' ', k.Scan);
      return Queue(0, k.Scan);
    }
    if (ctrl) {
      // A negative code means no keystroke; it must be caught before the cast, which would turn -1
      // into 255.
      if (k.Ctrl < 0) return {};
      return Queue(static_cast<Byte>(k.Ctrl), k.Scan);
    }
    // Caps Lock acts on letters only and Shift undoes it: with both on, the A key gives 'a', but a
    // digit key still gives its shifted character.
    const bool upper = letter ? (shift != caps) : shift;
    return Queue(static_cast<Byte>(upper ? k.Shifted : k.Plain), k.Scan);
  }

  for (const PcFunctionKey& k : PcFunctionKeys) {
    if (k.Usage != usage) continue;
    return Queue(0, alt ? k.Alt : ctrl ? k.Ctrl : shift ? k.Shifted : k.Plain);
  }

  for (const PcCursorKey& k : PcCursorKeys) {
    // Only Ctrl changes the scan code here; Shift and Alt make no difference.
    if (k.Usage == usage) return Queue(0, ctrl ? k.Ctrl : k.Scan);
    if (k.KeypadUsage == usage) {
      // Num Lock turns the keypad into digits; Shift turns it back.
      if (numLock != shift && !ctrl && !alt) return Queue(static_cast<Byte>(k.KeypadDigit), k.Scan);
      return Queue(0, ctrl ? k.Ctrl : k.Scan);
    }
  }

  for (const PcKeypadKey& k : PcKeypadKeys) {
    if (k.Usage != usage) continue;
    // Such a key has no cursor meaning to fall back on, so without digits in force it gives
    // nothing.
    if (k.NumLockOnly) {
      if (numLock != shift && !ctrl && !alt) return Queue(static_cast<Byte>(k.Plain), k.Scan);
      return {};
    }
    return Queue(static_cast<Byte>(ctrl ? k.Ctrl : k.Plain), k.Scan);
  }
  return {};  // modifiers, locks, Pause alone, keys a PC keyboard lacks
}

}  // namespace desk
