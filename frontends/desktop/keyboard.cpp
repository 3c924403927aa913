/*
 * Turns an SDL key press into an action by repacking SDL's modifier bits as flags, looking the key
 * up by position and copying the answer over. It keeps no state and queues nothing itself; the
 * caller acts on the result.
 */
#include "frontends/desktop/keyboard.h"

#include "platform/host/pc_keyboard.h"

namespace desk {
namespace {

// The key tables give a key's place as its USB keyboard usage, which is what
// SDL's scancodes number.
static_assert(SDL_SCANCODE_A == 4 && SDL_SCANCODE_RETURN == 40 && SDL_SCANCODE_F1 == 58 &&
                  SDL_SCANCODE_KP_DIVIDE == 84 && SDL_SCANCODE_NONUSBACKSLASH == 100 &&
                  SDL_SCANCODE_PAUSE == 72 && SDL_SCANCODE_SCROLLLOCK == 71,
              "SDL scancodes are USB keyboard usages");

}  // namespace

KeyResult TranslateKey(SDL_Scancode scancode, Uint16 mods) {
  PcModifiers pc;
  // SDL's combined masks cover the left and the right key, so either one sets the flag.
  pc.Shift = (mods & KMOD_SHIFT) != 0;
  pc.Ctrl = (mods & KMOD_CTRL) != 0;
  pc.Alt = (mods & KMOD_ALT) != 0;
  pc.CapsLock = (mods & KMOD_CAPS) != 0;
  pc.NumLock = (mods & KMOD_NUM) != 0;
  const PcKeyPress press = PcKeyFor(scancode, pc);
  KeyResult r;
  switch (press.What) {
    case PcKeyPress::Kind::None:
      // The result keeps its default action, None.
      break;
    case PcKeyPress::Kind::Keystroke:
      r.Action = KeyAction::Queue;
      r.Key.Char = press.Char;
      r.Key.Scan = press.Scan;
      r.Key.CtrlBreak = press.CtrlBreak;
      break;
    case PcKeyPress::Kind::ToggleFullscreen:
      r.Action = KeyAction::ToggleFullscreen;
      break;
  }
  return r;
}

}  // namespace desk
