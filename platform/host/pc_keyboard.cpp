/*
 * Turns a USB key usage and the modifiers held into a keystroke of character and scan code, a
 * fullscreen toggle or a Ctrl-Break. PcKeyFor tries the special combinations first, then the
 * typewriter, function, cursor and keypad tables in turn, and the first match decides. It keeps no
 * state between calls, and a usage found nowhere gives a default PcKeyPress.
 */
#include "platform/host/pc_keyboard.h"

namespace {

// USB keyboard usages of the keys handled before the tables.
constexpr int kUsageEnter = 40;
constexpr int kUsageSpace = 44;
constexpr int kUsageScrollLock = 71;
constexpr int kUsagePause = 72;
constexpr int kUsageKeypadEnter = 88;

PcKeyPress Keystroke(Byte ch, Byte scan) {
  PcKeyPress r;
  r.What = PcKeyPress::Kind::Keystroke;
  r.Char = ch;
  r.Scan = scan;
  return r;
}

}  // namespace

PcKeyPress PcKeyFor(int usage, PcModifiers mods) {
  const bool shift = mods.Shift;
  const bool ctrl = mods.Ctrl;
  const bool alt = mods.Alt;

  if (alt && (usage == kUsageEnter || usage == kUsageKeypadEnter)) {
    PcKeyPress r;
    r.What = PcKeyPress::Kind::ToggleFullscreen;
    return r;
  }
  if (ctrl && (usage == kUsagePause || usage == kUsageScrollLock)) {
    PcKeyPress r = Keystroke(0, 0);
    r.CtrlBreak = true;
    return r;
  }

  for (const PcTypewriterKey& k : PcTypewriterKeys) {
    if (k.Usage != usage) continue;
    const bool letter = k.Plain >= 'a' && k.Plain <= 'z';
    // Alt is tested before Ctrl, so Alt wins when both are held.
    if (alt) {
      if (InDigitRow(k.Scan)) return Keystroke(0, AltDigitRowScan(k.Scan));
      if (k.Usage == kUsageSpace) return Keystroke(' ', k.Scan);
      return Keystroke(0, k.Scan);
    }
    if (ctrl) {
      // A negative Ctrl entry marks a key that yields no keystroke with Ctrl.
      if (k.Ctrl < 0) return {};
      return Keystroke(static_cast<Byte>(k.Ctrl), k.Scan);
    }
    // Caps Lock reverses Shift for letters only: with both on, 'a' stays 'a' while '1' still
    // shifts.
    const bool upper = letter ? (shift != mods.CapsLock) : shift;
    return Keystroke(static_cast<Byte>(upper ? k.Shifted : k.Plain), k.Scan);
  }

  for (const PcFunctionKey& k : PcFunctionKeys) {
    if (k.Usage != usage) continue;
    return Keystroke(0, alt ? k.Alt : ctrl ? k.Ctrl : shift ? k.Shifted : k.Plain);
  }

  const bool digits = mods.NumLock != shift && !ctrl && !alt;  // Shift turns Num Lock back
  for (const PcCursorKey& k : PcCursorKeys) {
    if (k.Usage == usage) return Keystroke(0, ctrl ? k.Ctrl : k.Scan);
    // The keypad twin gives its digit under Num Lock; the separate cursor key above never does.
    if (k.KeypadUsage == usage) {
      if (digits) return Keystroke(static_cast<Byte>(k.KeypadDigit), k.Scan);
      return Keystroke(0, ctrl ? k.Ctrl : k.Scan);
    }
  }

  for (const PcKeypadKey& k : PcKeypadKeys) {
    if (k.Usage != usage) continue;
    if (k.NumLockOnly) return digits ? Keystroke(static_cast<Byte>(k.Plain), k.Scan) : PcKeyPress{};
    return Keystroke(static_cast<Byte>(ctrl ? k.Ctrl : k.Plain), k.Scan);
  }
  return {};  // modifiers, locks, Pause alone, keys a PC keyboard lacks
}
